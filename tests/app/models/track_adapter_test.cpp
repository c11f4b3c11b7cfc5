/*
 * Checks the conversion of a track to a platform media item and back, and the filter that decides
 * which artwork text becomes a URI. The way back is lossy by design of the item: artists travel as
 * one joined text, so ids are lost and names are split again. The last test covers the shared
 * placeholder track and how it is recognised.
 */
#include "app/core/adapters/track_adapter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <stdexcept>

#include "app/core/constants/sentinel_values.h"
#include "tests/app/models/model_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using testing::artist;
using testing::artwork;
using testing::track;

TEST(TrackAdapter, ATrackBecomesAMediaItemAndBack) {
  const bridge::AlbumSummary album("p::al", "Album", {}, std::nullopt, std::nullopt, 2001u,
                                   std::nullopt);
  // Sets the optional parts and pads the artwork link with spaces, so the checks can tell what is
  // trimmed, what is passed on unchanged and what is lost.
  const auto source = bridge::Track(
      "p::1", "Song", bridge::SharedList<bridge::ArtistSummary>({artist("A", "p::a"), artist("B")}),
      album, 1234u, artwork("  https://img.example/x.jpg  ", "low", std::nullopt), "https://stream",
      true, bridge::Lyrics("words", std::nullopt, std::nullopt));
  const platform::MediaItem item = trackToMediaItem(source);
  EXPECT_EQ(item.id, "p::1");
  EXPECT_EQ(item.title, "Song");
  EXPECT_EQ(item.artist, "A, B");
  EXPECT_EQ(item.album, "Album");
  EXPECT_EQ(item.duration, 1234ms);
  EXPECT_EQ(item.artUri, QUrl("https://img.example/x.jpg"));
  EXPECT_EQ(item.playable, true);
  // The four extras are present even when a value is missing: the high variant is a key with a
  // null value. The thumbnail text keeps its outer spaces, although artUri above was trimmed.
  EXPECT_EQ(item.extras.size(), 4);
  EXPECT_EQ(item.extras.value("isExplicit"), QVariant(true));
  EXPECT_EQ(item.extras.value("thumbnailUrl"), QVariant("  https://img.example/x.jpg  "));
  EXPECT_EQ(item.extras.value("thumbnailUrlLow"), QVariant("low"));
  EXPECT_TRUE(item.extras.contains("thumbnailUrlHigh"));
  EXPECT_TRUE(item.extras.value("thumbnailUrlHigh").isNull());

  const bridge::Track back = mediaItemToTrack(item);
  EXPECT_EQ(back.id(), "p::1");
  EXPECT_EQ(back.artists()->size(), 2);
  EXPECT_EQ(back.artists()->at(0), artist("A"));  // ids are not carried
  ASSERT_TRUE(back.album());
  EXPECT_EQ(back.album()->id(), "");
  EXPECT_EQ(back.album()->title(), "Album");
  EXPECT_EQ(back.durationMs(), 1234u);
  // The thumbnail is rebuilt from artUri alone, so the link comes back trimmed and the low variant
  // is gone even though the extras still hold it.
  EXPECT_EQ(back.thumbnail(), artwork("https://img.example/x.jpg"));
  EXPECT_TRUE(back.isExplicit());
  EXPECT_FALSE(back.url() || back.lyrics());
}

TEST(TrackAdapter, MissingPartsTakeTheirStandIns) {
  const platform::MediaItem item = trackToMediaItem(track("p::1", "T"));
  EXPECT_EQ(item.artist, "Unknown Artist");
  EXPECT_EQ(item.album, "");
  EXPECT_EQ(item.duration, std::nullopt);
  EXPECT_EQ(item.artUri, std::nullopt);
  EXPECT_EQ(item.extras.value("thumbnailUrl"), QVariant(""));

  const bridge::Track back = mediaItemToTrack(item);
  ASSERT_EQ(back.artists()->size(), 1);
  EXPECT_EQ(back.artists()->front().name(), "Unknown Artist");
  ASSERT_TRUE(back.album());
  EXPECT_EQ(back.album()->title(), "");
  EXPECT_EQ(back.durationMs(), std::nullopt);
  EXPECT_FALSE(back.isExplicit());
}

TEST(TrackAdapter, ArtistTextsSplitAtEverySeparator) {
  platform::MediaItem item;
  // Splitting at the commas gives four pieces, and the blank one is dropped, leaving three
  // artists. The 1999us below is cut to 1 ms, not rounded to 2.
  item.artist = "Simon, Garfunkel, , X";
  item.album = "";
  item.duration = 1999us;
  const bridge::Track back = mediaItemToTrack(item);
  ASSERT_EQ(back.artists()->size(), 3);
  EXPECT_EQ(back.artists()->at(1).name(), "Garfunkel");
  EXPECT_EQ(back.artists()->at(2).name(), "X");
  EXPECT_EQ(back.durationMs(), 1u);
}

TEST(TrackAdapter, AnExplicitFlagThatIsNoBooleanFails) {
  platform::MediaItem item;
  // A null value counts as not explicit, but the text "true" is rejected instead of being
  // converted.
  item.extras.insert("isExplicit", QVariant());
  EXPECT_FALSE(mediaItemToTrack(item).isExplicit());
  item.extras.insert("isExplicit", "true");
  EXPECT_THROW(mediaItemToTrack(item), std::invalid_argument);
}

TEST(TrackAdapter, OnlyLoadableArtworkIsHandedOn) {
  // The filter looks at the disk, so one file is really written and the other only named. The
  // space in the file name brings percent-encoding into play.
  corvane::testing::TempDir dir;
  const QString file = QString::fromStdString((dir / "cover art.jpg").string());
  corvane::testing::write_file(dir / "cover art.jpg", "x");
  const QString missing = QString::fromStdString((dir / "gone.jpg").string());
  const QUrl fileUrl = QUrl::fromLocalFile(file);

  struct Case {
    QString text;
    std::optional<QUrl> uri;
  };
  const Case cases[] = {
      {file, fileUrl},
      {"  " + file + " ", fileUrl},
      {missing, std::nullopt},
      {fileUrl.toString(QUrl::FullyEncoded), fileUrl},
      {QUrl::fromLocalFile(missing).toString(), std::nullopt},
      {"C:\\music\\none.jpg", std::nullopt},
      {"HTTPS://Host.example/a.png", QUrl("https://host.example/a.png")},
      {"ftp://host.example/a.png", std::nullopt},
      {"https:///a.png", std::nullopt},
      {"cover.jpg", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(_safeArtUri(c.text), c.uri) << c.text.toStdString();

  // A file's artwork comes back as the file URI's text, not as the path.
  const bridge::Track back =
      mediaItemToTrack(trackToMediaItem(track("p::1", "T", {}, {}, artwork(file))));
  EXPECT_EQ(back.thumbnail().url(), fileUrl.toString(QUrl::FullyEncoded));
  EXPECT_TRUE(back.thumbnail().url().startsWith("file:///"));
}

TEST(SentinelValues, TrackNullIsOneSharedTrack) {
  const bridge::Track& a = trackNull();
  // The addresses are compared to show that repeated calls return the same object and not equal
  // copies.
  EXPECT_EQ(&a, &trackNull());
  EXPECT_EQ(a, trackNull());
  EXPECT_TRUE(isTrackNull(a));
  EXPECT_TRUE(a.artists()->isEmpty());
  EXPECT_EQ(a.thumbnail(), artwork());
  EXPECT_FALSE(a.album() || a.durationMs() || a.url() || a.lyrics() || a.isExplicit());
  // Recognition needs both the id and the title to be "Null", with that capital. It does not
  // depend on the shared object, so a separately built track with both texts also counts.
  EXPECT_FALSE(isTrackNull(track("Null", "Real title")));
  EXPECT_FALSE(isTrackNull(track("null", "Null")));
  EXPECT_TRUE(isTrackNull(track("Null", "Null")));
}

}  // namespace
}  // namespace corvane::app

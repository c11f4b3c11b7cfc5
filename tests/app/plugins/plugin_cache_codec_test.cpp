/*
 * Checks the codec that turns plug-in sections, chart items and chart lists into JSON text for the
 * cache and back. Sample builders create models with optional parts both filled and empty; the
 * tests encode them, await the asynchronous decode and encode again, expecting identical text. A
 * last group feeds in damaged texts and expects the whole decode to fail, with an exception type
 * that tells the kind of damage.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <limits>

#include "app/services/cache/plugin_cache_codec.h"
#include "tests/app/plugins/plugin_test_support.h"

namespace corvane::app::plugins {
namespace {

using namespace bridge;
using testing::await;
using testing::LogCapture;

Artwork art(const char* url) {
  return Artwork(QString::fromUtf8(url), QStringLiteral("low"), std::nullopt,
                 ImageLayout::circular);
}

// Fills the track's own optional parts. The quotes in the title force the encoder to escape, and
// the caller chooses the duration so that it can sit at the limit of its type.
Track fullTrack(quint64 duration) {
  const ArtistSummary artist(QStringLiteral("ar1"), QStringLiteral("Artist"), art("a.jpg"),
                             QStringLiteral("sub"), std::nullopt);
  const AlbumSummary album(QStringLiteral("al1"), QStringLiteral("Album"),
                           SharedList<ArtistSummary>({artist}), std::nullopt, std::nullopt, 2024u,
                           QStringLiteral("https://al"));
  return Track(QStringLiteral("p::t1"), QStringLiteral("Title \"quoted\""),
               SharedList<ArtistSummary>({artist}), album, duration, art("t.jpg"),
               QStringLiteral("https://t"), true,
               Lyrics(QStringLiteral("la"), std::nullopt, QStringLiteral("(c)")));
}

// The counterpart of fullTrack: no artists, no optional parts and an artwork with a null address.
Track bareTrack() {
  return Track(QStringLiteral("p::t2"), QStringLiteral("Bare"), SharedList<ArtistSummary>(),
               std::nullopt, std::nullopt,
               Artwork(QString(), std::nullopt, std::nullopt, ImageLayout::square), std::nullopt,
               false, std::nullopt);
}

QList<Section> sampleSections() {
  // Covers the four item kinds, with the track both full and bare. The tests pick items by
  // position, 0 and 1 for the tracks and 4 for the playlist, so keep the order. The largest
  // quint64, 18446744073709551615, cannot pass through a double, which holds 53 bits of precision,
  // without being rounded.
  const QList<MediaItem> items = {
      MediaItem_Track(fullTrack(std::numeric_limits<quint64>::max())),
      MediaItem_Track(bareTrack()),
      MediaItem_Album(AlbumSummary(QStringLiteral("al"), QStringLiteral("A"),
                                   SharedList<ArtistSummary>(), art("x"), QStringLiteral("s"),
                                   std::nullopt, std::nullopt)),
      MediaItem_Artist(ArtistSummary(QStringLiteral("ar"), QStringLiteral("N"), std::nullopt,
                                     std::nullopt, std::nullopt)),
      MediaItem_Playlist(PlaylistSummary(QStringLiteral("pl"), QStringLiteral("P"),
                                         QStringLiteral("me"), art("p"), std::nullopt)),
  };
  // The second section has no items and no optional texts, so an empty list has to survive as
  // well.
  return {Section(QStringLiteral("s1"), QStringLiteral("For you"), QStringLiteral("picked"),
                  CardType::vlist, SharedList<MediaItem>(items), QStringLiteral("more")),
          Section(QStringLiteral("s2"), QStringLiteral("Empty"), std::nullopt, CardType::news,
                  SharedList<MediaItem>(), std::nullopt)};
}

TEST(PluginCacheCodec, SectionsSurviveEncodingAndDecoding) {
  const auto sections = sampleSections();
  const QString json = encodeSectionsCache(sections);
  const auto decoded = await(decodeSectionsCacheAsync(json));
  ASSERT_EQ(decoded.size(), 2);
  // Comparing texts covers every written field at once. It cannot show a field that the encoder
  // leaves out, which is why single values are checked below.
  EXPECT_EQ(encodeSectionsCache(decoded), json);
  EXPECT_EQ(decoded[0].cardType(), CardType::vlist);
  ASSERT_EQ(decoded[0].items()->size(), 5);
  const Track& big = decoded[0].items()->at(0).as<MediaItem_Track>().field0();
  EXPECT_EQ(big.durationMs(), std::numeric_limits<quint64>::max());
  EXPECT_EQ(big.title(), QStringLiteral("Title \"quoted\""));
  EXPECT_EQ(big.album()->year(), 2024u);
  EXPECT_TRUE(decoded[0].items()->at(4).is<MediaItem_Playlist>());

  // A track without its optional parts writes them as null and reads them back as none.
  const QJsonObject bare = QJsonDocument::fromJson(json.toUtf8())
                               .array()[0]
                               .toObject()[QStringLiteral("items")]
                               .toArray()[1]
                               .toObject()[QStringLiteral("data")]
                               .toObject();
  // The key must be present with a null value; leaving it out would not do.
  for (const char* key : {"album", "duration_ms", "url", "lyrics"}) {
    EXPECT_TRUE(bare.contains(QLatin1String(key)) && bare[QLatin1String(key)].isNull()) << key;
  }
  // A default QJsonValue is null, not undefined, so this too fails if the key is absent.
  EXPECT_EQ(bare[QStringLiteral("duration_ms")], QJsonValue());
  const Track& back = decoded[0].items()->at(1).as<MediaItem_Track>().field0();
  EXPECT_FALSE(back.album() || back.durationMs() || back.url() || back.lyrics());
}

TEST(PluginCacheCodec, ChartsSurviveEncodingAndDecoding) {
  // Between them the two items have each optional number once set and once empty: the first lacks
  // the change, the second the peak rank and the weeks.
  const QList<ChartItem> items = {
      ChartItem(MediaItem_Track(bareTrack()), 1, Trend::newEntry, std::nullopt, 1u, 3u),
      ChartItem(MediaItem_Artist(ArtistSummary(QStringLiteral("a"), QStringLiteral("A"),
                                               std::nullopt, std::nullopt, std::nullopt)),
                2, Trend::reEntry, 4u, std::nullopt, std::nullopt)};
  const QString json = encodeChartItemsCache(items);
  const auto decoded = await(decodeChartItemsCacheAsync(json));
  EXPECT_EQ(encodeChartItemsCache(decoded), json);
  EXPECT_EQ(decoded[0].trend(), Trend::newEntry);
  EXPECT_FALSE(decoded[0].change());

  // One chart with description and artwork, one with neither.
  const QList<ChartSummary> charts = {
      ChartSummary(QStringLiteral("c1"), QStringLiteral("Top"), QStringLiteral("d"), art("c")),
      ChartSummary(QStringLiteral("c2"), QStringLiteral("New"), std::nullopt, std::nullopt)};
  const QString listJson = encodeChartListCache(charts);
  EXPECT_EQ(encodeChartListCache(await(decodeChartListCacheAsync(listJson))), listJson);
}

TEST(PluginCacheCodec, MalformedTextsFailTheWholeDecode) {
  // A valid chart item with places for the type, rank and trend, so that each case below damages a
  // single value.
  const QString item = QStringLiteral(
      R"({"item": {"type": "%1", "data": {"id": "a", "name": "A", "thumbnail": null, "subtitle": null, "url": null}},
          "rank": %2, "trend": "%3", "change": null, "peak_rank": null, "weeks_on_chart": null})");
  const auto chart = [&](const char* type, const char* rank, const char* trend) {
    return QStringLiteral("[") +
           item.arg(QLatin1String(type), QLatin1String(rank), QLatin1String(trend)) +
           QStringLiteral("]");
  };
  // The undamaged text decodes, which ties the failures below to the value that was changed.
  EXPECT_EQ(await(decodeChartItemsCacheAsync(chart("artist", "3", "up"))).size(), 1);

  LogCapture log;
  // Caught by hand rather than with EXPECT_THROW because the message is checked too.
  try {
    await(decodeChartItemsCacheAsync(chart("song", "3", "up")));
    ADD_FAILURE() << "decoded an unknown type";
  } catch (const CacheFormatError& e) {
    EXPECT_STREQ(e.what(), "Unknown MediaItem type: song");
  }
  // Checked before the other failures, as those could add lines to the same capture.
  EXPECT_TRUE(log.lines().size() == 1 &&
              log.lines()[0].startsWith(
                  QStringLiteral("PluginCacheCodec: Failed to decode chart items cache: ")))
      << log.lines().join('\n').toStdString();
  // A value of the wrong JSON shape is a type error, here a fractional rank. An unknown trend name
  // is an argument error instead.
  EXPECT_THROW(await(decodeChartItemsCacheAsync(chart("artist", "3.5", "up"))), CacheTypeError);
  EXPECT_THROW(await(decodeChartItemsCacheAsync(chart("artist", "3", "sideways"))),
               CacheArgumentError);
  // An object where the list of charts should be.
  EXPECT_THROW(await(decodeChartListCacheAsync(QStringLiteral("{\"id\": \"x\"}"))), CacheTypeError);
  // Well formed apart from the card type: "wall" is no known name, so it fails like the unknown
  // trend.
  EXPECT_THROW(
      await(decodeSectionsCacheAsync(QStringLiteral("[{\"id\": \"s\", \"title\": \"t\", "
                                                    "\"subtitle\": null, \"card_type\": \"wall\", "
                                                    "\"items\": [], \"more_link\": null}]"))),
      CacheArgumentError);
  // The list itself is fine, but its element is a number instead of an object.
  EXPECT_THROW(await(decodeSectionsCacheAsync(QStringLiteral("[1]"))), CacheTypeError);
}

}  // namespace
}  // namespace corvane::app::plugins

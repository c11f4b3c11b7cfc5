/*
 * Feeds older JSON shapes to the document converter and checks the current-format rows that come
 * out. Three shapes are covered: one playlist with its tracks, a full backup whose tracks name the
 * playlists they belong to, and a single track. Most tests stop at the converted document,
 * comparing sections as compact JSON, so field order and explicit nulls count too. The last one
 * carries a converted document on to the DAO, where its ban on replacement takes effect.
 */
#include "app/services/db/dao/backup_dao.h"
#include "tests/app/backup/backup_test_support.h"

namespace corvane::app::backup {
namespace {

using namespace testing;

// Joins one field of every row in row order, so a single comparison covers the values, their order
// and their number. An empty section gives an empty string.
QString ids(const BackupDocument& d, const QString& section, const QString& key) {
  QStringList out;
  for (const auto& row : d.rows(section)) out << row[key].toString();
  return out.join(u',');
}

TEST(LegacyDocumentTest, OldPlaylistFileWithTextItemsConvertsLikeObjects) {
  const QString asObjects =
      R"({"playlistName":"Old","mediaItems":[{"id":"a1","title":"First","artist":"X"},{"id":"a2","title":"Second"}]})";
  // The same two items as JSON text inside strings, each of which has to be parsed a second time.
  // The null "tracks" must count as absent; otherwise it would hide the items under "mediaItems".
  const QString asTexts =
      R"({"playlistName":"Old","tracks":null,"mediaItems":["{\"id\":\"a1\",\"title\":\"First\",\"artist\":\"X\"}","{\"id\":\"a2\",\"title\":\"Second\"}"]})";
  const BackupDocument a = doc(asObjects);
  EXPECT_EQ(a.data(), doc(asTexts).data());
  EXPECT_EQ(a.kind(), "playlist");
  EXPECT_FALSE(a.allowsReplacement());
  EXPECT_TRUE(a.warnings().isEmpty());
  EXPECT_EQ(a.rows("playlists").front().toJson(),
            R"({"name":"Old","type":"userPlaylist","entries":["a1","a2"]})");
  EXPECT_EQ(a.rows("tracks").front().toJson(),
            R"({"mediaId":"a1","title":"First","artists":[{"name":"X"}],"album":null,"thumbnail":{"url":""},"durationMs":null,"genre":null,"language":null,"isExplicit":false})");
}

TEST(LegacyDocumentTest, OlderTrackFieldsAreConverted) {
  // The artist text is split at commas, trimmed, and its blank part dropped, which leaves three
  // names. Durations are seconds: 215.4 becomes 215400 ms, while the text "215" is not accepted as
  // a number and gives null. The second t1 adds neither a track nor an entry, and the title seen
  // first is kept.
  const BackupDocument d = doc(
      R"({"playlistName":"P","tracks":[{"id":"t1","title":"A","artist":" One , ,Two,Three ","album":"Alb","artURL":"http://art","duration":215.4,"isExplicit":true},{"id":"t2","title":"B","duration":"215"},{"id":"t1","title":"Other title"}]})");
  ASSERT_EQ(d.trackCount(), 2);
  const JsonValue& first = d.rows("tracks")[0];
  EXPECT_EQ(first["title"].toString(), "A");
  EXPECT_EQ(first["artists"].toJson(), R"([{"name":"One"},{"name":"Two"},{"name":"Three"}])");
  EXPECT_EQ(first["album"].toJson(), R"({"title":"Alb"})");
  EXPECT_EQ(first["thumbnail"].toJson(), R"({"url":"http://art"})");
  EXPECT_EQ(first["durationMs"].toInteger(), 215400);
  EXPECT_TRUE(first["isExplicit"].toBool());
  EXPECT_TRUE(d.rows("tracks")[1]["durationMs"].isNull());
  EXPECT_EQ(ids(d, "playlists", "name"), "P");
  EXPECT_EQ(d.rows("playlists")[0]["entries"].toJson(), R"(["t1","t2"])");

  // A length no track can have is left unknown rather than turned into a wrong number.
  const BackupDocument absurd = doc(
      R"({"playlistName":"P","tracks":[{"id":"t1","title":"A","duration":2155555555555555555555555555555555}]})");
  ASSERT_EQ(absurd.trackCount(), 1);
  EXPECT_TRUE(absurd.rows("tracks")[0]["durationMs"].isNull());
}

TEST(LegacyDocumentTest, OldFullBackupKeepsPlaylistsAndTheirTracksOnly) {
  // Membership is gathered from the tracks, across repeated records of one id. The first m1 puts
  // it in Road and in Night, which the playlist list lacks and which is therefore appended; the
  // second m1 adds Empty, but no second track. The _DOWNLOADS playlist is dropped, yet its track
  // m2 is kept.
  const BackupDocument d = doc(R"({
    "playlists":[{"playlistName":"Road"},"{\"playlistName\":\"Empty\"}",{"playlistName":"_DOWNLOADS"}],
    "media_items":[
      {"id":"m1","title":"One","mediaInPlaylists":[{"playlistName":"Road"},{"playlistName":"Night"}]},
      {"id":"m2","title":"Two","durationMs":1000,"artists":[{"name":"N"}],"mediaInPlaylists":[{"playlistName":"_DOWNLOADS"}]},
      {"id":"m1","title":"Again","mediaInPlaylists":[{"playlistName":"Road"},{"playlistName":"Empty"}]}],
    "history":[1,2,3],"settings":{"x":1}})");
  EXPECT_EQ(d.kind(), "backup");
  EXPECT_EQ(d.warnings(), QStringList{"Legacy backup: only playlists and their tracks can be recovered. Original per-playlist order may be unavailable."});
  EXPECT_EQ(ids(d, "tracks", "mediaId"), "m1,m2");
  EXPECT_EQ(ids(d, "playlists", "name"), "Road,Empty,Night");
  EXPECT_EQ(d.rows("playlists")[1]["entries"].toJson(), R"(["m1"])");
  EXPECT_FALSE(d.has("history"));
  EXPECT_FALSE(d.has("settings"));
  EXPECT_EQ(d.rows("tracks")[1]["artists"].toJson(), R"([{"name":"N"}])");
}

TEST(LegacyDocumentTest, ServiceIdsBecomePluginScopedMediaIds) {
  // The three ways an id can arrive: an id with a known source gets that source's plugin prefix, a
  // ready "mediaId" is taken unchanged, and an id without a source stays bare.
  const BackupDocument d = doc(
      R"({"playlistName":"P","tracks":[{"id":"abc","source":"saavn","title":"A"},{"mediaId":"content-resolver.x::1","title":"B"},{"id":"plain","title":"C"}]})");
  EXPECT_EQ(ids(d, "tracks", "mediaId"),
            "content-resolver.corvanefactory.jisaavn::abc,content-resolver.x::1,plain");
}

TEST(LegacyDocumentTest, OldTrackFileBecomesImported) {
  // A lone track has no playlist name of its own, so the conversion supplies "Imported" and makes
  // the track its one entry.
  const BackupDocument d = doc(R"({"id":"x9","title":"Solo"})");
  EXPECT_EQ(d.kind(), "track");
  EXPECT_EQ(d.rows("playlists").front().toJson(),
            R"({"name":"Imported","type":"userPlaylist","entries":["x9"]})");
}

TEST(LegacyDocumentTest, Rejections) {
  struct Case {
    QString text;
    QString message;
  };
  // Each text breaks one rule, and the exact message shows which check stopped it. A wrong
  // container type is a section error, while a number or unparsable text inside a list is a record
  // error. Ids must be text, so 7 counts as no id. In the last case the device playlist is dropped
  // first, which leaves zero playlists where exactly one is required.
  const std::vector<Case> cases = {
      {R"({"hello":1})", "This JSON is not a Corvane backup, playlist, or track."},
      {R"({"format":"other","version":3})", "This JSON is not a Corvane backup, playlist, or track."},
      {R"({"playlists":{},"media_items":[]})", "Invalid legacy section."},
      {R"({"playlists":[5],"media_items":[]})", "Invalid legacy record."},
      {R"({"playlists":["{not json"],"media_items":[]})", "Invalid legacy record."},
      {R"({"playlists":[{"playlistName":" "}],"media_items":[]})", "Missing or empty playlistName."},
      {R"({"playlists":[],"media_items":[{"id":"a","title":"t","mediaInPlaylists":"x"}]})",
       "Invalid legacy section."},
      {R"({"playlistName":"P","tracks":[{"title":"no id"}]})", "Legacy track has no usable ID."},
      {R"({"playlistName":"P","tracks":[{"id":7,"title":"number id"}]})",
       "Legacy track has no usable ID."},
      {R"({"playlistName":"P","tracks":[{"id":"a"}]})", "Missing or empty title."},
      {R"({"playlistName":"_LOCAL_MUSIC","tracks":[{"id":"a","title":"t"}]})",
       "A playlist document must contain exactly one playlist."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { doc(c.text); }), c.message) << c.text.toStdString();
  }
}

TEST(LegacyDocumentTest, AConvertedDocumentRefusesReplaceButMerges) {
  app();
  corvane::testing::TempDir dir;
  auto database =
      db::store::Database::open(db::testing::folderOf(dir), "dbv3", db::globalDbSchemas());
  BackupDAO dao(db::DbFuture::ready(database), false);
  const BackupDocument d = doc(R"({"playlistName":"Old","tracks":[{"id":"a1","title":"First"}]})");
  // The refusal has to come before anything is written, hence the count of zero playlists. The
  // same document then goes in as a new copy, which shows that the mode was refused and not the
  // content.
  EXPECT_EQ(failure([&] {
              await(dao.apply(d, {true, false, false, BackupImportMode::replace}));
            }),
            "Legacy files support new-copy or merge import only.");
  EXPECT_EQ(db::playlistDBs(database).count(), 0);
  const auto counters = await(dao.apply(d, {true, false, false, BackupImportMode::newCopy}));
  EXPECT_EQ(counters.value("addedEntries"), 1);
  // There is no fixture teardown here, so the database is closed by hand before the temporary
  // folder goes away.
  database->close();
}

}  // namespace
}  // namespace corvane::app::backup

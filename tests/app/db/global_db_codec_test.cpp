/*
 * Checks the stored byte layout of the database records, and the equality, hash, JSON and expiry
 * helpers of a few record types. encode turns an object into bytes using the type's own size
 * estimate and serializer, and decodeTrack or decodePlaylist turns them back; both sides must use
 * the same offset tables, because the bytes carry no property names. A record opens with its
 * static size S in two little-endian bytes, followed by fixed slots. Texts, objects and lists sit
 * behind S in blocks, and their slots hold a three-byte position counted from the record's start.
 * Several tests patch single bytes to show how old or damaged data reads.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include "app/services/db/global_db.h"

namespace corvane::app::db {
namespace {

using store::OffsetMap;
using store::OffsetTable;
using store::RecordReader;
using store::RecordWriter;

// The layout a fresh database gives a type: slots in property order from byte 2.
template <class T>
OffsetTable freshLayout() {
  // The table gets one entry more than there are properties: the last is the end of the slots, the
  // static size S. ArtworkDB, with slots of 1, 3, 3 and 3 bytes, gives 2, 3, 6, 9 and 12.
  OffsetTable table;
  uint32_t at = 2;
  for (const auto& p : store::propertyInfos<T>()) {
    table.push_back(at);
    at += store::slotSize(p.type);
  }
  table.push_back(at);
  return table;
}

// An embedded object is laid out by its own type's table, looked up by type name. All four are
// supplied together because the types nest: a playlist can hold a remote playlist, which holds an
// album, which holds artists with artwork.
OffsetMap embeddedLayouts() {
  OffsetMap map;
  map.set("ArtworkDB", freshLayout<ArtworkDB>());
  map.set("ArtistSummaryDB", freshLayout<ArtistSummaryDB>());
  map.set("AlbumSummaryDB", freshLayout<AlbumSummaryDB>());
  map.set("RemotePlaylistSummaryDB", freshLayout<RemotePlaylistSummaryDB>());
  return map;
}

// Sizes the buffer from the estimate, serializes from position 0 with the dynamic part starting at
// S (table.back()), and returns just the bytes the writer reports as used. Every test that encodes
// a record therefore also checks that the estimate was large enough.
template <class T, class Serialize>
QByteArray encode(const T& record, Serialize serializeFn,
                  qsizetype (*estimate)(const T&, const OffsetTable&, const OffsetMap&)) {
  const auto table = freshLayout<T>();
  const auto all = embeddedLayouts();
  std::vector<uint8_t> buffer(size_t(estimate(record, table, all)));
  // Taken before the writer gets the buffer, so the check below compares with the estimate itself.
  const size_t estimated = buffer.size();
  RecordWriter writer(buffer, 0, table.back());
  serializeFn(record, writer, table, all);
  EXPECT_LE(writer.length(), estimated) << "the estimate is an upper bound";
  return QByteArray(reinterpret_cast<const char*>(buffer.data()), writer.length());
}

QByteArray encodeTrack(const TrackDB& t) {
  return encode(t, &_trackDBSerialize, &_trackDBEstimateSize);
}
QByteArray encodePlaylist(const PlaylistDB& p) {
  return encode(p, &_playlistDBSerialize, &_playlistDBEstimateSize);
}

// The reader is handed a pointer into bytes, so the array has to stay alive until decoding is
// done. A temporary passed within one expression is fine, since it lives until that expression
// ends.
RecordReader readerOf(const QByteArray& bytes) {
  return RecordReader(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
}

// The id is not part of the record's bytes, so the caller supplies it.
TrackDB decodeTrack(const QByteArray& bytes, qint64 id = 1) {
  return _trackDBDeserialize(id, readerOf(bytes), freshLayout<TrackDB>(), embeddedLayouts());
}

// A test can pass another table to read a record whose slots were placed differently from a fresh
// database.
PlaylistDB decodePlaylist(const QByteArray& bytes,
                          const OffsetTable& table = freshLayout<PlaylistDB>()) {
  return _playlistDBDeserialize(3, readerOf(bytes), table, embeddedLayouts());
}

// Spaces in the text just group the bytes by slot for the reader.
QByteArray hex(const char* text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// Traces the bytes: 20 00 is S = 32, the empty durationMs is the smallest 64-bit integer, and a
// false isExplicit is 01, which leaves 00 for null. mediaId's slot holds 0x20 = 32, where the
// block 010000 6d (length 1, "m") starts. That block takes 4 bytes, so title's slot holds 0x24 =
// 36.
TEST(RecordCodec, MinimalTrackHoldsOnlyItsRequiredTextsInTheDynamicPart) {
  TrackDB t;
  t.mediaId = "m";
  t.title = "t";
  // S = 32: album@2, artists@5, durationMs@8, genre@16, isExplicit@19, language@20,
  // mediaId@23, thumbnail@26, title@29.
  EXPECT_EQ(encodeTrack(t).toHex(' '),
            hex("20 00  000000 000000  0000000000000080  000000 01 000000  200000 000000 240000"
                "  010000 6d  010000 74")
                .toHex(' '));
  const TrackDB back = decodeTrack(encodeTrack(t), 77);
  EXPECT_EQ(back.id, 77);
  EXPECT_EQ(back.mediaId, "m");
  EXPECT_FALSE(back.album || back.artists || back.durationMs || back.genre || back.language ||
               back.thumbnail);
}

TEST(RecordCodec, EmptyTextIsABlockOfLengthZeroAndAbsentTextIsSlotZero) {
  TrackDB t;
  t.genre = QString("");
  t.mediaId = "";
  const QByteArray bytes = encodeTrack(t);
  // genre@16 points at a block of length 0 at 32; language@20 stays 0; mediaId@23 at 35.
  EXPECT_EQ(bytes.mid(16, 3), hex("200000"));
  // Position 0 can stand for "absent" because every record begins with its size there, so no block
  // can start at 0. This keeps an empty text distinct from a missing one.
  EXPECT_EQ(bytes.mid(20, 3), hex("000000"));
  EXPECT_EQ(bytes.mid(32, 3), hex("000000"));
  const TrackDB back = decodeTrack(bytes);
  ASSERT_TRUE(back.genre);
  EXPECT_TRUE(back.genre->isEmpty());
  EXPECT_FALSE(back.language);
  EXPECT_EQ(back.title, "");  // absent required text reads as the empty text
}

TEST(RecordCodec, EmbeddedObjectsAreRecordsOfTheirOwnInsideABlock) {
  TrackDB t;
  t.mediaId = "m";
  t.title = "t";
  // The artwork record takes 12 static bytes plus a url block of 3 + 1, which gives L = 16. With
  // the three length bytes in front, the whole block is 19 bytes long.
  t.thumbnail = ArtworkDB{ImageLayoutDB::banner, "u", std::nullopt, std::nullopt};
  const QByteArray bytes = encodeTrack(t);
  // thumbnail@26 points at 36 (after mediaId's block); the block is L = 16, then an ArtworkDB
  // record: S = 12, layout 3, url pointing at 12 within it.
  EXPECT_EQ(bytes.mid(26, 3), hex("240000"));
  EXPECT_EQ(bytes.mid(36, 19).toHex(' '),
            hex("100000  0c00 03 0c0000 000000 000000 010000 75").toHex(' '));
  EXPECT_EQ(decodeTrack(bytes).thumbnail, t.thumbnail);
}

TEST(RecordCodec, ListsHoldACountEntriesOfLengthPlusOneAndTheElements) {
  TrackDB t;
  t.mediaId = "m";
  t.title = "t";
  ArtistSummaryDB a;
  a.name = "A";
  t.artists = QList<ArtistSummaryDB>{a, ArtistSummaryDB{}};
  const QByteArray bytes = encodeTrack(t);
  // artists@5 points at 32: count 2, entries (21+1, 17+1), then the two ArtistSummaryDB records
  // (S = 17; the first with its name block).
  EXPECT_EQ(bytes.mid(5, 3), hex("200000"));
  // Lengths are stored plus one so that 0 stays free to mark an element without a record. The name
  // block adds 3 + 1 bytes to the first record's 17, hence 21 + 1 = 0x16; the second is 17 + 1 =
  // 0x12.
  EXPECT_EQ(bytes.mid(32, 9), hex("020000 160000 120000"));
  EXPECT_EQ(bytes.mid(41, 2), hex("1100"));
  EXPECT_EQ(decodeTrack(bytes).artists, t.artists);

  // An entry of 0 reads as an element with every field empty.
  QByteArray holed = bytes;
  // The second entry lies at 32 + 3 (count) + 3 (first entry) = 38. Clearing the last entry leaves
  // the position of the element before it unchanged.
  holed.replace(38, 3, hex("000000"));
  const auto artists = decodeTrack(holed).artists;
  ASSERT_TRUE(artists);
  ASSERT_EQ(artists->size(), 2);
  EXPECT_EQ((*artists)[0].name, "A");
  EXPECT_EQ((*artists)[1], ArtistSummaryDB{});

  // An empty list is stored as a list; an absent one as slot 0.
  t.artists = QList<ArtistSummaryDB>{};
  ASSERT_TRUE(decodeTrack(encodeTrack(t)).artists);
  EXPECT_TRUE(decodeTrack(encodeTrack(t)).artists->isEmpty());
}

// Goes several levels deep, from playlist to remote playlist to album to artist to artwork, so
// positions must be counted from the start of the innermost record and not from the outer one.
TEST(RecordCodec, NestedEmbeddedObjectsRoundTrip) {
  AlbumSummaryDB album;
  album.name = "Älbum";
  album.year = "1999";
  album.thumbnail = ArtworkDB{ImageLayoutDB::portrait, "https://x/ä.jpg", "hi", std::nullopt};
  ArtistSummaryDB artist;
  artist.mediaId = "p::1";
  artist.thumbnail = ArtworkDB{ImageLayoutDB::circular, "c", std::nullopt, "lo"};
  album.artists = QList<ArtistSummaryDB>{artist, artist};
  // The name has 6 UTF-16 units but 8 UTF-8 bytes, so a length or estimate counted in QString
  // units would be too short here.
  PlaylistDB p(
      "Mix \U0001F3B6",
      {.album = album,
       .description = "",
       .isPinned = true,
       .remotePlaylist = RemotePlaylistSummaryDB{album, {}, "r", "R", "s", std::nullopt, "u"},
       .sortOrder = -4,
       .type = PlaylistTypeDB::remotePlaylist});
  const PlaylistDB back = decodePlaylist(encodePlaylist(p));
  EXPECT_EQ(back.album, p.album);
  EXPECT_EQ(back.remotePlaylist, p.remotePlaylist);
  EXPECT_EQ(back.name, p.name);
  EXPECT_EQ(back.description, QString(""));
  EXPECT_TRUE(back.isPinned);
  EXPECT_EQ(back.sortOrder, -4);
  EXPECT_EQ(back.type, PlaylistTypeDB::remotePlaylist);
  EXPECT_EQ(back.createdAt, p.createdAt);
}

TEST(RecordCodec, RecordsWrittenBeforeAPropertyExistedReadItsDefault) {
  // A playlist written when only album, artists, createdAt, description and name existed: those
  // kept their slots and the later properties were placed after its S = 22.
  const OffsetTable table = {2, 5, 8, 16, 22, 19, 23, 26, 34, 37, 40, 41, 49, 57};
  // 1600 is S = 22 and 40420f is 1000000 microseconds. name's slot at 19 holds 22, where the block
  // of length 2 with "ol" starts. A slot at or beyond 22 does not exist in this record, even
  // though text bytes lie there, so the reader must compare positions with the record's own S.
  const QByteArray old = hex("1600 000000 000000 40420f0000000000 000000 160000 020000 6f6c");
  const PlaylistDB p = decodePlaylist(old, table);
  EXPECT_EQ(p.name, "ol");
  EXPECT_EQ(p.createdAt, DateTime::fromMicrosecondsSinceEpoch(1000000));
  EXPECT_FALSE(p.isPinned);
  EXPECT_EQ(p.sortOrder, 0);
  EXPECT_EQ(p.type, PlaylistTypeDB::userPlaylist);
  EXPECT_EQ(p.updatedAt, DateTime::epoch());
  EXPECT_FALSE(p.subtitle || p.thumbnail || p.remotePlaylist);
  // Read as a single property, typeIndex at 41 yields no value at all instead of a default.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      _playlistDBDeserializeProp(readerOf(old), 11, table[11], embeddedLayouts())));
}

TEST(RecordCodec, StoredBytesThatNameNoValueReadAsTheDefault) {
  PlaylistDB p("x", {.type = PlaylistTypeDB::artist});
  const QByteArray bytes = encodePlaylist(p);
  const auto table = freshLayout<PlaylistDB>();
  // type@table[10], typeIndex@table[11] (the derived index agrees), isPinned@table[4].
  EXPECT_EQ(quint8(bytes[table[10]]), 2);
  EXPECT_EQ(bytes.mid(table[11], 8), hex("0200000000000000"));
  EXPECT_EQ(quint8(bytes[table[4]]), 1);

  // Each case overwrites one byte of the same valid record and gives the type and pin state
  // expected from it.
  struct Case {
    uint32_t pos;
    quint8 byte;
    PlaylistTypeDB type;
    bool pinned;
  };
  // A type byte of 7 names no kind and falls back to userPlaylist, while 3 is a real kind and is
  // taken from this byte although typeIndex still says 2. For isPinned, 0 is null, 1 is false and
  // 2 is true; 5 is none of these and reads as false.
  const Case cases[] = {
      {table[10], 7, PlaylistTypeDB::userPlaylist, false},
      {table[10], 3, PlaylistTypeDB::remotePlaylist, false},
      {table[4], 0, PlaylistTypeDB::artist, false},
      {table[4], 2, PlaylistTypeDB::artist, true},
      {table[4], 5, PlaylistTypeDB::artist, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    QByteArray patched = bytes;
    patched[c.pos] = char(c.byte);
    const PlaylistDB back = decodePlaylist(patched);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.isPinned, c.pinned);
  }

  TrackDB t;
  t.thumbnail = ArtworkDB{};
  QByteArray track = encodeTrack(t);
  track[40] = 9;  // the artwork's layout byte: its block is at 35, its record from 38
  EXPECT_EQ(decodeTrack(track).thumbnail->layout, ImageLayoutDB::square);

  // The null marker cannot be a value: it reads back empty, or 0 where a value is required.
  PlaylistDB q("y", {.sortOrder = INT64_MIN});
  // INT64_MIN is the stored form of "no number", so it cannot survive a round trip. The required
  // sortOrder becomes 0, and the optional durationMs below becomes absent.
  EXPECT_EQ(decodePlaylist(encodePlaylist(q)).sortOrder, 0);
  TrackDB d;
  d.durationMs = INT64_MIN;
  EXPECT_FALSE(decodeTrack(encodeTrack(d)).durationMs);
}

TEST(RecordCodec, TimesKeepTheirInstantAndReadBackInLocalTime) {
  // A moment before 1970 in a zone of its own: the stored microseconds are negative and the zone
  // is not stored.
  const QDateTime inTokyo(QDate(1969, 7, 20), QTime(20, 17, 40), QTimeZone("Asia/Tokyo"));
  PlaylistDB p("moon", {.createdat = DateTime::fromQDateTime(inTokyo),
                        .updatedat = DateTime::fromMicrosecondsSinceEpoch(-1)});
  const QByteArray bytes = encodePlaylist(p);
  const auto table = freshLayout<PlaylistDB>();
  EXPECT_EQ(bytes.mid(table[12], 8), hex("ffffffffffffffff"));
  const PlaylistDB back = decodePlaylist(bytes);
  EXPECT_EQ(back.updatedAt.microsecondsSinceEpoch(), -1);
  EXPECT_LT(back.createdAt.microsecondsSinceEpoch(), 0);
  // QDateTime compares instants, so this holds in whatever zone the test runs; the next check
  // covers the form of the time.
  EXPECT_EQ(back.createdAt.toLocalTime(), inTokyo);
  EXPECT_EQ(back.createdAt.toLocalTime().timeSpec(), Qt::LocalTime);
}

TEST(RecordCodec, ReadingFailsForAnUnknownPropertyAndForTextThatIsNotUtf8) {
  TrackDB t;
  t.mediaId = "m";
  t.title = "t";
  const QByteArray bytes = encodeTrack(t);
  try {
    // TrackDB's properties have the indexes 0 to 8. Index 9 is the table's closing entry for S,
    // not a property.
    _trackDBDeserializeProp(readerOf(bytes), 9, 0, embeddedLayouts());
    ADD_FAILURE();
  } catch (const store::DatabaseError& e) {
    EXPECT_EQ(e.message(), "Unknown property with id 9");
  }
  const auto title =
      _trackDBDeserializeProp(readerOf(bytes), 8, freshLayout<TrackDB>()[8], embeddedLayouts());
  EXPECT_EQ(std::get<QString>(title), "t");

  // In turn: a byte that never occurs in UTF-8, a two-byte character cut short, an encoded
  // surrogate, and an overlong form of "/".
  for (const char* bad : {"ff", "c3", "eda080", "c0af"}) {
    SCOPED_TRACE(bad);
    QByteArray broken = bytes.left(36) + hex("000000");
    const QByteArray b = hex(bad);
    // title's block starts at 36, and its low length byte is set to the size of the bad text. The
    // length is therefore right, and the text alone causes the failure.
    broken[36] = char(b.size());
    broken += b;
    EXPECT_THROW(decodeTrack(broken), store::RecordFormatError);
  }
  // A leading byte-order mark is a character of the text.
  QByteArray bom = bytes.left(36) + hex("030000 efbbbf");
  EXPECT_EQ(decodeTrack(bom).title, QString(QChar(0xFEFF)));
  // Damaged positions fail instead of reading past the record.
  QByteArray damaged = bytes;
  // The low byte of title's slot changes from 36 to 127, but the record is 40 bytes long.
  damaged[29] = char(0x7f);
  EXPECT_THROW(decodeTrack(damaged), store::RecordFormatError);
}

TEST(RecordCodec, PluginStorageKeepsItsStoredCompositeKey) {
  PluginStorageEntity e(
      {.key = "a/b", .pluginId = "p", .updatedAt = DateTime::epoch(), .value = "v"});
  EXPECT_EQ(e.compositeKey, "p/a/b");
  // The constructor joins plugin id and key to "p/a/b". Setting another text here proves that
  // reading takes the stored key and does not build it again.
  e.compositeKey = "stored";
  const auto back = _pluginStorageEntityDeserialize(
      5, readerOf(encode(e, &_pluginStorageEntitySerialize, &_pluginStorageEntityEstimateSize)),
      freshLayout<PluginStorageEntity>(), embeddedLayouts());
  EXPECT_EQ(back.compositeKey, "stored");
  EXPECT_EQ(back.key, "a/b");
}

TEST(GlobalDbRecords, SettingsEqualityHashAndJsonForms) {
  AppSettingsStrDB a, b;
  a.settingName = b.settingName = "k";
  a.settingValue = b.settingValue = "v";
  // a and b differ in settingValue2 and lastUpdated and still count as equal, so the hash has to
  // leave out the same fields.
  a.settingValue2 = "3600";
  b.lastUpdated = DateTime::fromMicrosecondsSinceEpoch(1500);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  b.settingValue = "w";
  EXPECT_NE(a, b);
  EXPECT_EQ(a.toJson(),
            R"({"settingName":"k","settingValue":"v","settingValue2":"3600","lastUpdated":null})");
  // JSON times are whole milliseconds: 1500 microseconds become 1.
  EXPECT_EQ(b.toJson(),
            R"({"settingName":"k","settingValue":"w","settingValue2":null,"lastUpdated":1})");

  AppSettingsBoolDB x, y;
  x.settingName = y.settingName = "k";
  x.settingValue = true;
  EXPECT_NE(x, y);
  EXPECT_NE(x.hashCode(), y.hashCode());
  EXPECT_EQ(x.toJson(), R"({"settingName":"k","settingValue":true})");

  SearchHistoryDB s;
  s.query = "q\"";
  s.lastSearched = DateTime::fromMicrosecondsSinceEpoch(500);
  EXPECT_EQ(s.toJson(), R"({"query":"q\"","lastSearched":0})");
  // Milliseconds are rounded down, not towards zero: -500 microseconds become -1, whereas 500
  // above became 0.
  s.lastSearched = DateTime::fromMicrosecondsSinceEpoch(-500);
  EXPECT_EQ(s.toJson(), R"({"query":"q\"","lastSearched":-1})");
}

// A cached answer is good up to and including its time to live.
TEST(CacheEntryDB, ExpiresOnlyOnceItsTimeToLiveHasPassed) {
  const DateTime now = DateTime::now();
  CacheEntryDB c;
  // An entry whose ttl was not set does not expire.
  EXPECT_FALSE(c.isExpired(now));
  c.ttl = now;
  EXPECT_FALSE(c.isExpired(now));
  c.ttl = now.addMicroseconds(-1);
  EXPECT_TRUE(c.isExpired(now));
}

}  // namespace
}  // namespace corvane::app::db

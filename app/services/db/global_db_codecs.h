/*
 * Ties the record structs to the store. RecordTraits lists each type's stored properties by name
 * and member, and the generic codecs work from those lists, so a field added to a struct is not
 * stored until it is listed there. The detail templates handle what the traits leave out, the id
 * and the links, and the macros wrap both in functions named after the type. The query classes and
 * accessors give typed entry to the collections; they pass property names as text, which has to
 * match the traits.
 */
#pragma once

// Codecs, query operations and collection accessors of the schema in global_db.h.

#include <array>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "app/services/db/global_db.h"
#include "app/services/db/store/collection.h"
#include "app/services/db/store/record_codec.h"
#include "app/services/db/store/schema.h"

namespace corvane::app::db::store {

// The names stand in the order of the enumerators, because memberName uses the value as an index:
// banner is 3. A new layout has to be added in both places.
template <>
struct EnumTraits<ImageLayoutDB> {
  static constexpr std::array<std::string_view, 5> names{"square", "portrait", "landscape",
                                                         "banner", "circular"};
  static constexpr std::size_t count = names.size();
};

// The order is that of PlaylistTypeDB, whose number is also stored as typeIndex. Reordering the
// enumeration would change what the index values already in a database mean.
template <>
struct EnumTraits<PlaylistTypeDB> {
  static constexpr std::array<std::string_view, 4> names{"userPlaylist", "album", "artist",
                                                         "remotePlaylist"};
  static constexpr std::size_t count = names.size();
};

// The properties are listed alphabetically, from layout to urlLow, and their numbers follow that
// order. A name inserted between two others shifts the numbers of those after it.
template <>
struct RecordTraits<ArtworkDB> {
  static constexpr std::string_view name = "ArtworkDB";
  using Props =
      std::tuple<Prop<"layout", &ArtworkDB::layout>, Prop<"url", &ArtworkDB::url>,
                 Prop<"urlHigh", &ArtworkDB::urlHigh>, Prop<"urlLow", &ArtworkDB::urlLow>>;
};

// The thumbnail is itself a record with traits, so a collection that holds artists has to list
// ArtworkDB among its embedded schemas as well.
template <>
struct RecordTraits<ArtistSummaryDB> {
  static constexpr std::string_view name = "ArtistSummaryDB";
  using Props =
      std::tuple<Prop<"mediaId", &ArtistSummaryDB::mediaId>, Prop<"name", &ArtistSummaryDB::name>,
                 Prop<"subtitle", &ArtistSummaryDB::subtitle>,
                 Prop<"thumbnail", &ArtistSummaryDB::thumbnail>,
                 Prop<"url", &ArtistSummaryDB::url>>;
};

// artists is an optional list, so an album without a list and one with an empty list are different
// values and compare unequal.
template <>
struct RecordTraits<AlbumSummaryDB> {
  static constexpr std::string_view name = "AlbumSummaryDB";
  using Props =
      std::tuple<Prop<"artists", &AlbumSummaryDB::artists>,
                 Prop<"mediaId", &AlbumSummaryDB::mediaId>, Prop<"name", &AlbumSummaryDB::name>,
                 Prop<"thumbnail", &AlbumSummaryDB::thumbnail>, Prop<"url", &AlbumSummaryDB::url>,
                 Prop<"year", &AlbumSummaryDB::year>>;
};

// The deepest of the embedded types: a remote playlist can hold an album, the album artists, and
// an artist artwork. Encoding one passes through the traits of all four.
template <>
struct RecordTraits<RemotePlaylistSummaryDB> {
  static constexpr std::string_view name = "RemotePlaylistSummaryDB";
  using Props = std::tuple<Prop<"album", &RemotePlaylistSummaryDB::album>,
                           Prop<"artists", &RemotePlaylistSummaryDB::artists>,
                           Prop<"mediaId", &RemotePlaylistSummaryDB::mediaId>,
                           Prop<"name", &RemotePlaylistSummaryDB::name>,
                           Prop<"subtitle", &RemotePlaylistSummaryDB::subtitle>,
                           Prop<"thumbnail", &RemotePlaylistSummaryDB::thumbnail>,
                           Prop<"url", &RemotePlaylistSummaryDB::url>>;
};

// The id is not listed here or for the other collections. It is the record's key, kept apart from
// the encoded properties and put back by deserializeRecord.
template <>
struct RecordTraits<TrackDB> {
  static constexpr std::string_view name = "TrackDB";
  using Props = std::tuple<Prop<"album", &TrackDB::album>, Prop<"artists", &TrackDB::artists>,
                           Prop<"durationMs", &TrackDB::durationMs>, Prop<"genre", &TrackDB::genre>,
                           Prop<"isExplicit", &TrackDB::isExplicit>,
                           Prop<"language", &TrackDB::language>, Prop<"mediaId", &TrackDB::mediaId>,
                           Prop<"thumbnail", &TrackDB::thumbnail>, Prop<"title", &TrackDB::title>>;
};

// Both names are used again as text by the indexes 3011 and 3012 and by the query class, so a
// rename has to reach all of them.
template <>
struct RecordTraits<SearchHistoryDB> {
  static constexpr std::string_view name = "SearchHistoryDB";
  using Props = std::tuple<Prop<"lastSearched", &SearchHistoryDB::lastSearched>,
                           Prop<"query", &SearchHistoryDB::query>>;
};

// The playlist and track links are not properties; linksOf names them. playlistId is stored as a
// number beside the playlist link, and nothing in these codecs keeps the two equal.
template <>
struct RecordTraits<PlaylistEntryDB> {
  static constexpr std::string_view name = "PlaylistEntryDB";
  using Props = std::tuple<Prop<"addedAt", &PlaylistEntryDB::addedAt>,
                           Prop<"playlistId", &PlaylistEntryDB::playlistId>,
                           Prop<"position", &PlaylistEntryDB::position>>;
};

// The property is spelled mediaID here, unlike mediaId in tracks and downloads. The index and the
// query of this collection use the same spelling.
template <>
struct RecordTraits<LyricsDB> {
  static constexpr std::string_view name = "LyricsDB";
  using Props =
      std::tuple<Prop<"album", &LyricsDB::album>, Prop<"artist", &LyricsDB::artist>,
                 Prop<"duration", &LyricsDB::duration>, Prop<"mediaID", &LyricsDB::mediaID>,
                 Prop<"offset", &LyricsDB::offset>, Prop<"plainLyrics", &LyricsDB::plainLyrics>,
                 Prop<"source", &LyricsDB::source>, Prop<"sourceId", &LyricsDB::sourceId>,
                 Prop<"syncedLyrics", &LyricsDB::syncedLyrics>, Prop<"title", &LyricsDB::title>,
                 Prop<"url", &LyricsDB::url>>;
};

// typeIndex is taken from a member function, not from a field, so it is worked out from type
// whenever a record is written and cannot drift from it. entries is absent because it is a
// backlink, found through the entries that point here.
template <>
struct RecordTraits<PlaylistDB> {
  static constexpr std::string_view name = "PlaylistDB";
  using Props = std::tuple<
      Prop<"album", &PlaylistDB::album>, Prop<"artists", &PlaylistDB::artists>,
      Prop<"createdAt", &PlaylistDB::createdAt>, Prop<"description", &PlaylistDB::description>,
      Prop<"isPinned", &PlaylistDB::isPinned>, Prop<"name", &PlaylistDB::name>,
      Prop<"remotePlaylist", &PlaylistDB::remotePlaylist>,
      Prop<"sortOrder", &PlaylistDB::sortOrder>, Prop<"subtitle", &PlaylistDB::subtitle>,
      Prop<"thumbnail", &PlaylistDB::thumbnail>, Prop<"type", &PlaylistDB::type>,
      Derived<"typeIndex", &PlaylistDB::typeIndex>, Prop<"updatedAt", &PlaylistDB::updatedAt>>;
};

// type and time are named again by the two indexes of this collection.
template <>
struct RecordTraits<NotificationsDB> {
  static constexpr std::string_view name = "NotificationsDB";
  using Props =
      std::tuple<Prop<"body", &NotificationsDB::body>, Prop<"payload", &NotificationsDB::payload>,
                 Prop<"time", &NotificationsDB::time>, Prop<"title", &NotificationsDB::title>,
                 Prop<"type", &NotificationsDB::type>, Prop<"url", &NotificationsDB::url>>;
};

// The track is a link, which leaves the time as the one stored property.
template <>
struct RecordTraits<PlaybackHistoryDB> {
  static constexpr std::string_view name = "PlaybackHistoryDB";
  using Props = std::tuple<Prop<"playedAt", &PlaybackHistoryDB::playedAt>>;
};

// hashCode has no field behind it: the function supplies the value for writing, and reading a
// record leaves it aside. It comes first because the list is alphabetical.
template <>
struct RecordTraits<AppSettingsBoolDB> {
  static constexpr std::string_view name = "AppSettingsBoolDB";
  using Props = std::tuple<Derived<"hashCode", &AppSettingsBoolDB::hashCode>,
                           Prop<"settingName", &AppSettingsBoolDB::settingName>,
                           Prop<"settingValue", &AppSettingsBoolDB::settingValue>>;
};

// Stores lastUpdated and settingValue2 too, although equality and hashCode leave them out. Two
// records that compare equal can therefore still differ in what is stored.
template <>
struct RecordTraits<AppSettingsStrDB> {
  static constexpr std::string_view name = "AppSettingsStrDB";
  using Props = std::tuple<Derived<"hashCode", &AppSettingsStrDB::hashCode>,
                           Prop<"lastUpdated", &AppSettingsStrDB::lastUpdated>,
                           Prop<"settingName", &AppSettingsStrDB::settingName>,
                           Prop<"settingValue", &AppSettingsStrDB::settingValue>,
                           Prop<"settingValue2", &AppSettingsStrDB::settingValue2>>;
};

template <>
struct RecordTraits<DownloadDB> {
  static constexpr std::string_view name = "DownloadDB";
  using Props =
      std::tuple<Prop<"fileName", &DownloadDB::fileName>, Prop<"filePath", &DownloadDB::filePath>,
                 Prop<"lastDownloaded", &DownloadDB::lastDownloaded>,
                 Prop<"mediaId", &DownloadDB::mediaId>>;
};

template <>
struct RecordTraits<CacheEntryDB> {
  static constexpr std::string_view name = "CacheEntryDB";
  using Props = std::tuple<Prop<"blob", &CacheEntryDB::blob>, Prop<"key", &CacheEntryDB::key>,
                           Prop<"lastUpdated", &CacheEntryDB::lastUpdated>,
                           Prop<"ttl", &CacheEntryDB::ttl>, Prop<"value", &CacheEntryDB::value>>;
};

// compositeKey is stored although it repeats pluginId and key, because lookups and an index use it
// as one value. The constructor is what joins the parts, so code that changes either field
// afterwards has to rebuild it.
template <>
struct RecordTraits<PluginStorageEntity> {
  static constexpr std::string_view name = "PluginStorageEntity";
  using Props = std::tuple<Prop<"compositeKey", &PluginStorageEntity::compositeKey>,
                           Prop<"key", &PluginStorageEntity::key>,
                           Prop<"pluginId", &PluginStorageEntity::pluginId>,
                           Prop<"updatedAt", &PluginStorageEntity::updatedAt>,
                           Prop<"value", &PluginStorageEntity::value>>;
};

}  // namespace corvane::app::db::store

namespace corvane::app::db {

// --- links of each collection, in the order get-links returns and attach binds them ----------

namespace detail {

using NamedLinks = std::vector<std::pair<std::string_view, store::LinkBase*>>;

// The fallback for types without links; a non-template overload below is preferred for its own
// type. Such an overload has to stand before getLinks and attach, since argument-dependent lookup
// does not search this namespace for the record types. One declared later would be passed over
// without an error, and the record's links would stay unbound.
template <class T>
NamedLinks linksOf(T&) {
  return {};
}
// The pointers lead into the record passed in, so they hold only while it lives at that address. A
// copy needs its own list.
inline NamedLinks linksOf(PlaybackHistoryDB& r) { return {{"track", &r.track}}; }
// A backlink is listed like a forward link, so attach binds it by the same route.
inline NamedLinks linksOf(PlaylistDB& r) { return {{"entries", &r.entries}}; }
// The names match the links 4001 and 4002 of the schema. attach finds each binding by name, so a
// differing name would not lead to the right link.
inline NamedLinks linksOf(PlaylistEntryDB& r) {
  return {{"playlist", &r.playlist}, {"track", &r.track}};
}

// The encoded properties do not contain the id, so it is set from the key after decoding. Links
// are not bound here; that is the work of attach. Types whose default constructor reads the clock,
// such as PlaylistDB, get the current time first and the stored times over it.
template <class T>
T deserializeRecord(qint64 id, const store::RecordReader& reader, const store::OffsetTable& offsets,
                    const store::OffsetMap& all) {
  T record;
  store::deserializeInto(record, reader, offsets, all);
  record.id = id;
  return record;
}

template <class T>
std::vector<store::LinkBase*> getLinks(T& record) {
  std::vector<store::LinkBase*> out;
  // Drops the names but keeps the order, so a position in the result is the same position in
  // linksOf.
  for (auto& [name, link] : linksOf(record)) out.push_back(link);
  return out;
}

// Connects a record in memory to its row: the id first, then each link through a binding made from
// its name and that id. For an entry with id 7, both playlist and track are bound to row 7. A type
// without links just receives its id.
template <class T>
void attach(const store::CollectionHandle& collection, qint64 id, T& record) {
  record.id = id;
  for (auto& [name, link] : linksOf(record)) link->attach(collection.linkBinding(name, id));
}

}  // namespace detail

// The codec operations of every type, named after it.
#define CORVANE_DB_EMBEDDED_CODECS(lower, Type)                                                  \
  inline qsizetype _##lower##EstimateSize(const Type& object, const store::OffsetTable& offsets, \
                                          const store::OffsetMap& all) {                         \
    return store::estimateSize(object, offsets, all);                                            \
  }                                                                                              \
  inline void _##lower##Serialize(const Type& object, store::RecordWriter& writer,               \
                                  const store::OffsetTable& offsets,                             \
                                  const store::OffsetMap& all) {                                 \
    store::serialize(object, writer, offsets, all);                                              \
  }                                                                                              \
  inline store::PropValue _##lower##DeserializeProp(const store::RecordReader& reader, int id,   \
                                                    uint32_t pos, const store::OffsetMap& all) { \
    return store::deserializeProp<Type>(reader, id, pos, all);                                   \
  }

// Adds to the embedded codecs what a top-level record has besides its properties: an id, handed in
// at decoding, and links. For trackDB and TrackDB it yields _trackDBEstimateSize,
// _trackDBDeserialize, _trackDBGetId and so on.
#define CORVANE_DB_COLLECTION_CODECS(lower, Type)                                    \
  CORVANE_DB_EMBEDDED_CODECS(lower, Type)                                            \
  inline Type _##lower##Deserialize(qint64 id, const store::RecordReader& reader,    \
                                    const store::OffsetTable& offsets,               \
                                    const store::OffsetMap& all) {                   \
    return detail::deserializeRecord<Type>(id, reader, offsets, all);                \
  }                                                                                  \
  inline qint64 _##lower##GetId(const Type& object) { return object.id; }            \
  inline std::vector<store::LinkBase*> _##lower##GetLinks(Type& object) {            \
    return detail::getLinks(object);                                                 \
  }                                                                                  \
  inline void _##lower##Attach(const store::CollectionHandle& collection, qint64 id, \
                               Type& object) {                                       \
    detail::attach(collection, id, object);                                          \
  }

// An embedded value is part of its owner's record, so it is decoded without an id and has nothing
// to attach. The braces start it from its default values.
#define CORVANE_DB_EMBEDDED_DESERIALIZE(lower, Type)                   \
  inline Type _##lower##Deserialize(const store::RecordReader& reader, \
                                    const store::OffsetTable& offsets, \
                                    const store::OffsetMap& all) {     \
    Type object{};                                                     \
    store::deserializeInto(object, reader, offsets, all);              \
    return object;                                                     \
  }

// Each type is expanded once, as a second expansion would define the same functions again. The
// embedded types take two macros, while the collection macro already includes the embedded codecs.
// All three are undefined afterwards, so they do not reach the code that includes this header.
CORVANE_DB_EMBEDDED_CODECS(artworkDB, ArtworkDB)
CORVANE_DB_EMBEDDED_DESERIALIZE(artworkDB, ArtworkDB)
CORVANE_DB_EMBEDDED_CODECS(artistSummaryDB, ArtistSummaryDB)
CORVANE_DB_EMBEDDED_DESERIALIZE(artistSummaryDB, ArtistSummaryDB)
CORVANE_DB_EMBEDDED_CODECS(albumSummaryDB, AlbumSummaryDB)
CORVANE_DB_EMBEDDED_DESERIALIZE(albumSummaryDB, AlbumSummaryDB)
CORVANE_DB_EMBEDDED_CODECS(remotePlaylistSummaryDB, RemotePlaylistSummaryDB)
CORVANE_DB_EMBEDDED_DESERIALIZE(remotePlaylistSummaryDB, RemotePlaylistSummaryDB)
CORVANE_DB_COLLECTION_CODECS(trackDB, TrackDB)
CORVANE_DB_COLLECTION_CODECS(searchHistoryDB, SearchHistoryDB)
CORVANE_DB_COLLECTION_CODECS(playlistEntryDB, PlaylistEntryDB)
CORVANE_DB_COLLECTION_CODECS(lyricsDB, LyricsDB)
CORVANE_DB_COLLECTION_CODECS(playlistDB, PlaylistDB)
CORVANE_DB_COLLECTION_CODECS(notificationsDB, NotificationsDB)
CORVANE_DB_COLLECTION_CODECS(playbackHistoryDB, PlaybackHistoryDB)
CORVANE_DB_COLLECTION_CODECS(appSettingsBoolDB, AppSettingsBoolDB)
CORVANE_DB_COLLECTION_CODECS(appSettingsStrDB, AppSettingsStrDB)
CORVANE_DB_COLLECTION_CODECS(downloadDB, DownloadDB)
CORVANE_DB_COLLECTION_CODECS(cacheEntryDB, CacheEntryDB)
CORVANE_DB_COLLECTION_CODECS(pluginStorageEntity, PluginStorageEntity)

#undef CORVANE_DB_EMBEDDED_CODECS
#undef CORVANE_DB_COLLECTION_CODECS
#undef CORVANE_DB_EMBEDDED_DESERIALIZE

// The twelve collection schemas, in the order the database is opened with.
const store::SchemaList& globalDbSchemas();

// --- query operations ----------------------------------------------------------------------

class TrackDBQuery : public store::QueryBase<TrackDB, TrackDBQuery> {
 public:
  using QueryBase::QueryBase;
  // The condition returns the query itself, so calls can be chained. The text is the property's
  // name as RecordTraits spells it.
  TrackDBQuery& mediaIdEqualTo(const QString& v) { return equalTo("mediaId", v); }
  // Any of the media ids, one condition per id.
  TrackDBQuery& mediaIdEqualToAny(const QStringList& v) { return anyEqualTo("mediaId", v); }
  // Finds the text anywhere in the title. Case counts unless the caller passes false.
  TrackDBQuery& titleContains(const QString& v, bool caseSensitive = true) {
    return contains("title", v, caseSensitive);
  }
};

// The class passes itself to its base, so the conditions of the base return this type and the
// named methods below stay available along a chain.
class SearchHistoryDBQuery : public store::QueryBase<SearchHistoryDB, SearchHistoryDBQuery> {
 public:
  using QueryBase::QueryBase;
  SearchHistoryDBQuery& queryEqualTo(const QString& v) { return equalTo("query", v); }
  // Matches a part of the stored query, where queryEqualTo wants the whole. Neither passes a case
  // flag, so the default of the base applies.
  SearchHistoryDBQuery& queryContains(const QString& v) { return contains("query", v); }
  // Puts the latest search first.
  SearchHistoryDBQuery& sortByLastSearchedDesc() { return sortByDesc("lastSearched"); }
};

class PlaylistEntryDBQuery : public store::QueryBase<PlaylistEntryDB, PlaylistEntryDBQuery> {
 public:
  using QueryBase::QueryBase;
  // Sets no order; playlistIdEqualToAnyPosition adds the sort by position.
  PlaylistEntryDBQuery& playlistIdEqualTo(qint64 v) { return equalTo("playlistId", v); }
  // Through the index "playlistId_position": one playlist, every position, in index order.
  PlaylistEntryDBQuery& playlistIdEqualToAnyPosition(qint64 v) {
    // The position is sorted on but not restricted: entries at 2, 0 and 1 come out as 0, 1, 2.
    return equalTo("playlistId", v).sortBy("position");
  }
  // Entries whose `track` link points at that track row.
  PlaylistEntryDBQuery& track(qint64 trackId) { return linkedTo("track", trackId); }
  // Goes by the link and not by the playlistId number, so it can find other entries than
  // playlistIdEqualTo where the two differ.
  PlaylistEntryDBQuery& playlist(qint64 playlistId) { return linkedTo("playlist", playlistId); }
};

class LyricsDBQuery : public store::QueryBase<LyricsDB, LyricsDBQuery> {
 public:
  using QueryBase::QueryBase;
  // May match several rows: the index of this collection pairs mediaID with sourceId, so one
  // medium can have lyrics from more than one source.
  LyricsDBQuery& mediaIDEqualTo(const QString& v) { return equalTo("mediaID", v); }
};

class PlaylistDBQuery : public store::QueryBase<PlaylistDB, PlaylistDBQuery> {
 public:
  using QueryBase::QueryBase;
  // With the default, "Rock" does not find "rock"; passing false makes them match.
  PlaylistDBQuery& nameEqualTo(const QString& v, bool caseSensitive = true) {
    return equalTo("name", v, caseSensitive);
  }
  // Takes the number of a PlaylistTypeDB: artist is 2, so 2 selects the artist playlists. The
  // condition is on typeIndex and not on type, because that is the property with an index.
  PlaylistDBQuery& typeIndexEqualTo(qint64 v) { return equalTo("typeIndex", v); }
};

// Adds no conditions; it exists because a collection is declared with a query class beside its
// record type.
class NotificationsDBQuery : public store::QueryBase<NotificationsDB, NotificationsDBQuery> {
 public:
  using QueryBase::QueryBase;
};

class PlaybackHistoryDBQuery : public store::QueryBase<PlaybackHistoryDB, PlaybackHistoryDBQuery> {
 public:
  using QueryBase::QueryBase;
  PlaybackHistoryDBQuery& sortByPlayedAtDesc() { return sortByDesc("playedAt"); }
  PlaybackHistoryDBQuery& playedAtLessThan(DateTime v) { return lessThan("playedAt", v); }
  // Has to go by the link, since a history record stores no track id as a property.
  PlaybackHistoryDBQuery& track(qint64 trackId) { return linkedTo("track", trackId); }
};

class AppSettingsBoolDBQuery : public store::QueryBase<AppSettingsBoolDB, AppSettingsBoolDBQuery> {
 public:
  using QueryBase::QueryBase;
  // Searches the true-or-false settings alone. The text settings are a separate collection, so a
  // name stored there is not found here.
  AppSettingsBoolDBQuery& settingNameEqualTo(const QString& v) { return equalTo("settingName", v); }
};

class AppSettingsStrDBQuery : public store::QueryBase<AppSettingsStrDB, AppSettingsStrDBQuery> {
 public:
  using QueryBase::QueryBase;
  AppSettingsStrDBQuery& settingNameEqualTo(const QString& v) { return equalTo("settingName", v); }
};

class DownloadDBQuery : public store::QueryBase<DownloadDB, DownloadDBQuery> {
 public:
  using QueryBase::QueryBase;
  // A download has no link to its track, so the media id is the value that leads from one to the
  // other.
  DownloadDBQuery& mediaIdEqualTo(const QString& v) { return equalTo("mediaId", v); }
};

class CacheEntryDBQuery : public store::QueryBase<CacheEntryDB, CacheEntryDBQuery> {
 public:
  using QueryBase::QueryBase;
  CacheEntryDBQuery& keyEqualTo(const QString& v) { return equalTo("key", v); }
  // Reaches a group of keys with a common beginning: "a/" finds "a/1" and "a/2" but not "b/1".
  CacheEntryDBQuery& keyStartsWith(const QString& v) { return startsWith("key", v); }
  // An entry without a ttl never expires; this condition keeps such entries out of a query by ttl.
  CacheEntryDBQuery& ttlIsNotNull() { return isNotNull("ttl"); }
  CacheEntryDBQuery& ttlLessThan(DateTime v) { return lessThan("ttl", v); }
  CacheEntryDBQuery& sortByKey() { return sortBy("key"); }
};

class PluginStorageEntityQuery
    : public store::QueryBase<PluginStorageEntity, PluginStorageEntityQuery> {
 public:
  using QueryBase::QueryBase;
  // The caller has to join the parts as the constructor of PluginStorageEntity does: plug-in "p"
  // and key "k" are looked up as "p/k".
  PluginStorageEntityQuery& compositeKeyEqualTo(const QString& v) {
    return equalTo("compositeKey", v);
  }
  // Selects the entries of one plug-in through their own property, so no match on the beginning of
  // compositeKey is needed.
  PluginStorageEntityQuery& pluginIdEqualTo(const QString& v) { return equalTo("pluginId", v); }
};

// --- collection accessors ------------------------------------------------------------------

using TrackDBs = store::Collection<TrackDB, TrackDBQuery>;
using SearchHistoryDBs = store::Collection<SearchHistoryDB, SearchHistoryDBQuery>;
using PlaylistEntryDBs = store::Collection<PlaylistEntryDB, PlaylistEntryDBQuery>;
using LyricsDBs = store::Collection<LyricsDB, LyricsDBQuery>;
using PlaylistDBs = store::Collection<PlaylistDB, PlaylistDBQuery>;
using NotificationsDBs = store::Collection<NotificationsDB, NotificationsDBQuery>;
using PlaybackHistoryDBs = store::Collection<PlaybackHistoryDB, PlaybackHistoryDBQuery>;
using AppSettingsBoolDBs = store::Collection<AppSettingsBoolDB, AppSettingsBoolDBQuery>;
using AppSettingsStrDBs = store::Collection<AppSettingsStrDB, AppSettingsStrDBQuery>;
using DownloadDBs = store::Collection<DownloadDB, DownloadDBQuery>;
using CacheEntryDBs = store::Collection<CacheEntryDB, CacheEntryDBQuery>;
using PluginStorageEntitys = store::Collection<PluginStorageEntity, PluginStorageEntityQuery>;

using Database = store::Database;
using DatabasePtr = std::shared_ptr<store::Database>;

// Pairs the record type with its query class, as the accessors below do, so that callers get the
// named conditions. The pointer is dereferenced at once and must not be null, so the database has
// to be open by then.
inline TrackDBs trackDBs(const DatabasePtr& db) { return db->collection<TrackDB, TrackDBQuery>(); }
inline SearchHistoryDBs searchHistoryDBs(const DatabasePtr& db) {
  return db->collection<SearchHistoryDB, SearchHistoryDBQuery>();
}
inline PlaylistEntryDBs playlistEntryDBs(const DatabasePtr& db) {
  return db->collection<PlaylistEntryDB, PlaylistEntryDBQuery>();
}
inline LyricsDBs lyricsDBs(const DatabasePtr& db) {
  return db->collection<LyricsDB, LyricsDBQuery>();
}
// DBProvider's reset calls this inside its write transaction to put the reserved playlists back.
inline PlaylistDBs playlistDBs(const DatabasePtr& db) {
  return db->collection<PlaylistDB, PlaylistDBQuery>();
}
inline NotificationsDBs notificationsDBs(const DatabasePtr& db) {
  return db->collection<NotificationsDB, NotificationsDBQuery>();
}
inline PlaybackHistoryDBs playbackHistoryDBs(const DatabasePtr& db) {
  return db->collection<PlaybackHistoryDB, PlaybackHistoryDBQuery>();
}
inline AppSettingsBoolDBs appSettingsBoolDBs(const DatabasePtr& db) {
  return db->collection<AppSettingsBoolDB, AppSettingsBoolDBQuery>();
}
// Text and true-or-false settings have separate accessors, so the caller has to know which kind a
// name belongs to.
inline AppSettingsStrDBs appSettingsStrDBs(const DatabasePtr& db) {
  return db->collection<AppSettingsStrDB, AppSettingsStrDBQuery>();
}
inline DownloadDBs downloadDBs(const DatabasePtr& db) {
  return db->collection<DownloadDB, DownloadDBQuery>();
}
inline CacheEntryDBs cacheEntryDBs(const DatabasePtr& db) {
  return db->collection<CacheEntryDB, CacheEntryDBQuery>();
}
// The accessor and alias names are the record's name with an s added, which gives "Entitys" here.
inline PluginStorageEntitys pluginStorageEntitys(const DatabasePtr& db) {
  return db->collection<PluginStorageEntity, PluginStorageEntityQuery>();
}

}  // namespace corvane::app::db

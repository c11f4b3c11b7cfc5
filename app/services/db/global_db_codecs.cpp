/*
 * Describes the twelve collections to the store: ids, properties, indexes, links and embedded
 * types, together with the functions that encode, decode and bind their records. The helper
 * templates take names, properties and codecs from RecordTraits, so makeSchemas gives by hand just
 * the ids, indexes and links. globalDbSchemas builds the list once, and DBProvider passes it to
 * the open. Indexes and links refer to properties and collections by text, which has to agree with
 * the traits.
 */
#include "app/services/db/global_db_codecs.h"

namespace corvane::app::db {

namespace {

using store::IndexSchema;
using store::IndexType;
using store::LinkSchema;

// A type keeps one id wherever it is listed: ArtworkDB is 2001 for tracks and for playlists.
template <class T>
store::EmbeddedSchema embedded(qint64 id) {
  return {std::string(store::RecordTraits<T>::name), id, store::propertySchemas<T>(),
          &store::deserializeProp<T>};
}

// Nested types are listed too, not just those a track holds directly: an album contains artists,
// and both contain artwork.
std::vector<store::EmbeddedSchema> trackEmbedded() {
  return {embedded<ArtistSummaryDB>(2002), embedded<ArtworkDB>(2001),
          embedded<AlbumSummaryDB>(2003)};
}

std::vector<store::EmbeddedSchema> playlistEmbedded() {
  return {embedded<AlbumSummaryDB>(2003), embedded<ArtistSummaryDB>(2002),
          embedded<RemotePlaylistSummaryDB>(2004), embedded<ArtworkDB>(2001)};
}

// The operations are templates instantiated for T. A new collection therefore needs RecordTraits,
// an id field and, if it has links, an overload of linksOf.
template <class T>
std::shared_ptr<store::CollectionSchema<T>> collection(
    qint64 id, std::vector<IndexSchema> indexes, std::vector<LinkSchema> links = {},
    std::vector<store::EmbeddedSchema> embeddedTypes = {}) {
  auto s = std::make_shared<store::CollectionSchema<T>>();
  s->name = std::string(store::RecordTraits<T>::name);
  s->id = id;
  s->idName = "id";
  s->properties = store::propertySchemas<T>();
  s->indexes = std::move(indexes);
  s->links = std::move(links);
  s->embeddedSchemas = std::move(embeddedTypes);
  s->deserializeProp = &store::deserializeProp<T>;
  s->type = typeid(T);
  s->estimateSize = &store::estimateSize<T>;
  s->serialize = &store::serialize<T>;
  s->deserialize = &detail::deserializeRecord<T>;
  s->getId = [](const T& r) { return r.id; };
  s->getLinks = &detail::getLinks<T>;
  s->attach = &detail::attach<T>;
  return s;
}

// One hashed property with both trailing flags set. Properties looked up by their whole value,
// such as a cache key or a track's mediaId, are indexed this way.
IndexSchema hashUniqueReplace(qint64 id, const char* prop) {
  return {id, prop, {{prop, IndexType::Hash, true}}, true, true};
}

// Indexes by value with both flags off, for properties that queries sort or compare, such as
// lastSearched and ttl.
IndexSchema valueIndex(qint64 id, const char* prop) {
  return {id, prop, {{prop, IndexType::Value, true}}, false, false};
}

// The settings name index is declared once and used by both settings collections.
IndexSchema settingNameIndex() { return hashUniqueReplace(3101, "settingName"); }

// A property renamed in RecordTraits has to be renamed in its indexes here as well. The index of
// playlist entries puts playlistId before position, so the entries of one playlist lie together in
// order of position. The entries link of PlaylistDB names "playlist", the property of
// PlaylistEntryDB that it follows backwards.
store::SchemaList makeSchemas() {
  return {
      collection<TrackDB>(1001,
                          {hashUniqueReplace(3001, "mediaId"),
                           {3002, "title", {{"title", IndexType::Value, false}}, false, false}},
                          {}, trackEmbedded()),
      collection<SearchHistoryDB>(
          1002, {hashUniqueReplace(3011, "query"), valueIndex(3012, "lastSearched")}),
      collection<PlaylistEntryDB>(
          1003,
          {{3021,
            "playlistId_position",
            {{"playlistId", IndexType::Value}, {"position", IndexType::Value}},
            false,
            false}},
          {{4001, "playlist", "PlaylistDB", true, ""}, {4002, "track", "TrackDB", true, ""}}),
      collection<LyricsDB>(
          1004, {{3031,
                  "mediaID_sourceId",
                  {{"mediaID", IndexType::Hash, true}, {"sourceId", IndexType::Hash, true}},
                  true,
                  true}}),
      collection<PlaylistDB>(1005,
                             {{3041, "name", {{"name", IndexType::Value, false}}, true, false},
                              valueIndex(3042, "sortOrder"),
                              valueIndex(3043, "typeIndex")},
                             {{4003, "entries", "PlaylistEntryDB", false, "playlist"}},
                             playlistEmbedded()),
      collection<NotificationsDB>(1006,
                                  {{3051, "type", {{"type", IndexType::Hash, true}}, false, false},
                                   valueIndex(3052, "time")}),
      collection<PlaybackHistoryDB>(1007, {valueIndex(3061, "playedAt")},
                                    {{4004, "track", "TrackDB", true, ""}}),
      collection<AppSettingsBoolDB>(1008, {settingNameIndex()}),
      collection<AppSettingsStrDB>(1009, {settingNameIndex()}),
      collection<DownloadDB>(1010, {hashUniqueReplace(3001, "mediaId")}),
      collection<CacheEntryDB>(1011,
                               {hashUniqueReplace(3071, "key"),
                                {3072, "value", {{"value", IndexType::Hash, true}}, false, false},
                                valueIndex(3073, "ttl")}),
      collection<PluginStorageEntity>(
          1012, {hashUniqueReplace(3081, "compositeKey"),
                 {3082, "pluginId", {{"pluginId", IndexType::Hash, true}}, false, false}}),
  };
}

}  // namespace

// Built at the first call, once even if several threads call together, and kept to the program's
// end, so the reference stays valid.
const store::SchemaList& globalDbSchemas() {
  static const store::SchemaList schemas = makeSchemas();
  return schemas;
}

}  // namespace corvane::app::db

/*
 * Turns the track and playlist records of a backup document into database records and back.
 * Reading starts at trackFromJson or playlistFromJson, which insist on an object, read plain
 * members through typed helpers and pass nested ones to the artwork, artists, album and remote
 * playlist readers. A null member usually becomes none, an empty text or a default, while a
 * wrongly typed one throws, so one bad nested value fails the whole record. Writing mirrors this
 * with the builders ending in Json, and the member keys must stay the same on both sides.
 */
#include "app/services/db/dao/backup_entities.h"

#include "app/core/models/backup/backup_date.h"
#include "app/core/models/backup/backup_errors.h"

namespace corvane::app::backup::entities {

using namespace db;

namespace {

// Being noreturn, it lets callers check a type and go straight on to the conversion. For the genre
// of a track the message reads "Invalid track record: genre must be a text or null."
[[noreturn]] void backupEntitiesTypeError(const char* record, const QString& key,
                                          const char* expected) {
  throw BackupFormatError(QStringLiteral("Invalid %1 record: %2 must be %3.")
                              .arg(QLatin1String(record), key, QLatin1String(expected)));
}

// Null gives none while an empty text stays an empty text, so the two remain distinct. A number or
// boolean throws rather than being converted.
std::optional<QString> backupEntitiesOptText(const JsonValue& object, const char* record,
                                             const char* key) {
  const JsonValue& v = object[QLatin1String(key)];
  if (v.isNull()) return std::nullopt;
  if (!v.isString()) backupEntitiesTypeError(record, QLatin1String(key), "a text or null");
  return v.toString();
}

// For fields that hold plain text: null and "" both end up empty, so their difference is lost
// here.
QString textOrEmpty(const JsonValue& object, const char* record, const char* key) {
  return backupEntitiesOptText(object, record, key).value_or(QString());
}

// Must run before members are looked up by key. Null fails too, so readers that accept null test
// for it first.
void requireObject(const JsonValue& v, const char* record) {
  if (!v.isObject()) {
    throw BackupFormatError(QStringLiteral("Invalid %1 record: expected an object.")
                                .arg(QLatin1String(record)));
  }
}

std::optional<ArtworkDB> artwork(const JsonValue& v) {
  if (v.isNull()) return std::nullopt;
  requireObject(v, "artwork");
  ArtworkDB out;
  out.url = textOrEmpty(v, "artwork", "url");
  out.urlLow = backupEntitiesOptText(v, "artwork", "urlLow");
  out.urlHigh = backupEntitiesOptText(v, "artwork", "urlHigh");
  const JsonValue& layout = v[QStringLiteral("layout")];
  // A null layout leaves the default that a new ArtworkDB starts with.
  if (!layout.isNull()) {
    if (!layout.isString())
      backupEntitiesTypeError("artwork", QStringLiteral("layout"), "a text or null");
    // The position of a name is used as the enumerator's value: a match at index 1 gives
    // ImageLayoutDB(1). The names must therefore stay in enumerator order, counted from 0 without
    // gaps. The comparison is exact, including case.
    const auto& names = store::EnumTraits<ImageLayoutDB>::names;
    bool found = false;
    for (size_t i = 0; i < names.size(); ++i) {
      if (layout.toString() == QLatin1String(names[i].data(), qsizetype(names[i].size()))) {
        out.layout = ImageLayoutDB(i);
        found = true;
      }
    }
    if (!found) {
      throw BackupInvalidArgumentError(QStringLiteral("Invalid artwork layout: ") +
                                       layout.toString());
    }
  }
  return out;
}

// Takes no null: a null entry in an artists list fails in requireObject instead of being skipped.
ArtistSummaryDB artist(const JsonValue& v) {
  requireObject(v, "artist");
  ArtistSummaryDB out;
  out.mediaId = backupEntitiesOptText(v, "artist", "mediaId");
  out.name = backupEntitiesOptText(v, "artist", "name");
  out.url = backupEntitiesOptText(v, "artist", "url");
  out.subtitle = backupEntitiesOptText(v, "artist", "subtitle");
  out.thumbnail = artwork(v[QStringLiteral("thumbnail")]);
  return out;
}

// Null gives none, [] gives an empty list. The record argument names the owner when the value is
// no list; a wrong text field inside an item is reported as an artist record.
std::optional<QList<ArtistSummaryDB>> artists(const JsonValue& v, const char* record) {
  if (v.isNull()) return std::nullopt;
  if (!v.isArray()) backupEntitiesTypeError(record, QStringLiteral("artists"), "a list or null");
  QList<ArtistSummaryDB> out;
  for (const auto& item : v.items()) out.push_back(artist(item));
  return out;
}

std::optional<AlbumSummaryDB> album(const JsonValue& v) {
  if (v.isNull()) return std::nullopt;
  requireObject(v, "album");
  AlbumSummaryDB out;
  out.mediaId = backupEntitiesOptText(v, "album", "mediaId");
  // The document calls this member title while the database field is name; albumJson maps it back.
  out.name = textOrEmpty(v, "album", "title");
  const JsonValue& year = v[QStringLiteral("year")];
  // A year may come as text or as an integer and is kept as text: 1999 and "1999" give the same
  // record. Text is not checked to be a number.
  if (year.isString()) {
    out.year = year.toString();
  } else if (year.isInteger()) {
    out.year = QString::number(year.toInteger());
  } else if (!year.isNull()) {
    throw BackupFormatError(QStringLiteral("Invalid album year."));
  }
  out.url = backupEntitiesOptText(v, "album", "url");
  out.artists = artists(v[QStringLiteral("artists")], "album");
  out.thumbnail = artwork(v[QStringLiteral("thumbnail")]);
  return out;
}

// Nests the same readers one level deeper: the album in it can carry its own artists and
// thumbnail.
std::optional<RemotePlaylistSummaryDB> remotePlaylist(const JsonValue& v) {
  if (v.isNull()) return std::nullopt;
  requireObject(v, "remote playlist");
  RemotePlaylistSummaryDB out;
  out.name = textOrEmpty(v, "remote playlist", "title");
  out.mediaId = backupEntitiesOptText(v, "remote playlist", "mediaId");
  out.url = backupEntitiesOptText(v, "remote playlist", "url");
  out.subtitle = backupEntitiesOptText(v, "remote playlist", "subtitle");
  out.artists = artists(v[QStringLiteral("artists")], "remote playlist");
  out.album = album(v[QStringLiteral("album")]);
  out.thumbnail = artwork(v[QStringLiteral("thumbnail")]);
  return out;
}

// Null counts as false, but 1 or "true" throws instead of being read as a boolean.
bool flag(const JsonValue& object, const char* record, const char* key) {
  const JsonValue& v = object[QLatin1String(key)];
  if (v.isNull()) return false;
  if (!v.isBool()) backupEntitiesTypeError(record, QLatin1String(key), "a boolean or null");
  return v.toBool();
}

// The record name in the error is fixed, as only playlistFromJson reads dates. Text that cannot be
// parsed throws instead of turning into none, so a damaged date is not mistaken for an absent one.
std::optional<DateTime> date(const JsonValue& object, const char* key) {
  const JsonValue& v = object[QLatin1String(key)];
  if (v.isNull()) return std::nullopt;
  if (!v.isString()) backupEntitiesTypeError("playlist", QLatin1String(key), "a date text or null");
  auto parsed = parseBackupDate(v.toString());
  if (!parsed) throw BackupFormatError(QStringLiteral("Invalid date format: ") + v.toString());
  return parsed;
}

// The layout goes out as its name, not its number, because artwork() matches names.
JsonValue artworkJson(const std::optional<ArtworkDB>& a) {
  if (!a) return {};
  return JsonValue(JsonValue::Members{{QStringLiteral("url"), a->url},
                                      {QStringLiteral("urlLow"), JsonValue::optional(a->urlLow)},
                                      {QStringLiteral("urlHigh"), JsonValue::optional(a->urlHigh)},
                                      {QStringLiteral("layout"), memberName(a->layout)}});
}

// Only none becomes the default value; an empty list is written as an empty array, which artists()
// reads back as an empty list.
JsonValue artistsJson(const std::optional<QList<ArtistSummaryDB>>& list) {
  if (!list) return {};
  JsonValue::Array out;
  for (const auto& a : *list) {
    out.push_back(JsonValue(JsonValue::Members{
        {QStringLiteral("mediaId"), JsonValue::optional(a.mediaId)},
        {QStringLiteral("name"), JsonValue::optional(a.name)},
        {QStringLiteral("url"), JsonValue::optional(a.url)},
        {QStringLiteral("subtitle"), JsonValue::optional(a.subtitle)},
        {QStringLiteral("thumbnail"), artworkJson(a.thumbnail)}}));
  }
  return JsonValue(std::move(out));
}

JsonValue albumJson(const std::optional<AlbumSummaryDB>& a) {
  if (!a) return {};
  return JsonValue(JsonValue::Members{{QStringLiteral("mediaId"), JsonValue::optional(a->mediaId)},
                                      {QStringLiteral("title"), a->name},
                                      {QStringLiteral("year"), JsonValue::optional(a->year)},
                                      {QStringLiteral("url"), JsonValue::optional(a->url)},
                                      {QStringLiteral("artists"), artistsJson(a->artists)},
                                      {QStringLiteral("thumbnail"), artworkJson(a->thumbnail)}});
}

// As with albums, the name field goes out under the key title, where remotePlaylist() looks for
// it.
JsonValue remoteJson(const std::optional<RemotePlaylistSummaryDB>& r) {
  if (!r) return {};
  return JsonValue(JsonValue::Members{{QStringLiteral("title"), r->name},
                                      {QStringLiteral("mediaId"), JsonValue::optional(r->mediaId)},
                                      {QStringLiteral("url"), JsonValue::optional(r->url)},
                                      {QStringLiteral("subtitle"), JsonValue::optional(r->subtitle)},
                                      {QStringLiteral("artists"), artistsJson(r->artists)},
                                      {QStringLiteral("album"), albumJson(r->album)},
                                      {QStringLiteral("thumbnail"), artworkJson(r->thumbnail)}});
}

}  // namespace

// A null media id or title is accepted and becomes an empty text, so a caller that needs a usable
// id has to check it.
TrackDB trackFromJson(const JsonValue& record) {
  requireObject(record, "track");
  TrackDB out;
  out.mediaId = textOrEmpty(record, "track", "mediaId");
  out.title = textOrEmpty(record, "track", "title");
  out.artists = artists(record[QStringLiteral("artists")], "track");
  out.album = album(record[QStringLiteral("album")]);
  out.thumbnail = artwork(record[QStringLiteral("thumbnail")]);
  const JsonValue& duration = record[QStringLiteral("durationMs")];
  // The range is not checked, so 0 or a negative number passes.
  if (!duration.isNull()) {
    if (!duration.isInteger())
      backupEntitiesTypeError("track", QStringLiteral("durationMs"), "an integer or null");
    out.durationMs = duration.toInteger();
  }
  out.genre = backupEntitiesOptText(record, "track", "genre");
  out.language = backupEntitiesOptText(record, "track", "language");
  out.isExplicit = flag(record, "track", "isExplicit");
  return out;
}

// Collects the fields in PlaylistDBParams and builds the PlaylistDB last, so a failing member
// throws before a playlist exists.
PlaylistDB playlistFromJson(const JsonValue& record) {
  requireObject(record, "playlist");
  PlaylistDBParams params;
  const JsonValue& type = record[QStringLiteral("type")];
  // The type is required: unlike the other members, null throws here too.
  if (!type.isString()) backupEntitiesTypeError("playlist", QStringLiteral("type"), "a text");
  // Same rule as for the artwork layout: the index in names is the enumerator's value, so both
  // must keep one order.
  const auto& names = store::EnumTraits<PlaylistTypeDB>::names;
  bool found = false;
  for (size_t i = 0; i < names.size(); ++i) {
    if (type.toString() == QLatin1String(names[i].data(), qsizetype(names[i].size()))) {
      params.type = PlaylistTypeDB(i);
      found = true;
    }
  }
  if (!found) {
    throw BackupInvalidArgumentError(QStringLiteral("Invalid playlist type: ") + type.toString());
  }
  params.description = backupEntitiesOptText(record, "playlist", "description");
  params.subtitle = backupEntitiesOptText(record, "playlist", "subtitle");
  params.thumbnail = artwork(record[QStringLiteral("thumbnail")]);
  params.artists = artists(record[QStringLiteral("artists")], "playlist");
  params.album = album(record[QStringLiteral("album")]);
  const JsonValue& sortOrder = record[QStringLiteral("sortOrder")];
  if (!sortOrder.isNull()) {
    if (!sortOrder.isInteger())
      backupEntitiesTypeError("playlist", QStringLiteral("sortOrder"), "an integer");
    params.sortOrder = sortOrder.toInteger();
  }
  params.isPinned = flag(record, "playlist", "isPinned");
  params.createdat = date(record, "createdAt");
  params.updatedat = date(record, "updatedAt");
  params.remotePlaylist = remotePlaylist(record[QStringLiteral("remotePlaylist")]);
  return PlaylistDB(textOrEmpty(record, "playlist", "name"), std::move(params));
}

// An unknown duration is written as a default JsonValue, not as 0, which keeps it apart from a
// length of zero.
JsonValue trackToJson(const TrackDB& t) {
  return JsonValue(JsonValue::Members{
      {QStringLiteral("mediaId"), t.mediaId},
      {QStringLiteral("title"), t.title},
      {QStringLiteral("artists"), artistsJson(t.artists)},
      {QStringLiteral("album"), albumJson(t.album)},
      {QStringLiteral("thumbnail"), artworkJson(t.thumbnail)},
      {QStringLiteral("durationMs"), t.durationMs ? JsonValue(*t.durationMs) : JsonValue()},
      {QStringLiteral("genre"), JsonValue::optional(t.genre)},
      {QStringLiteral("language"), JsonValue::optional(t.language)},
      {QStringLiteral("isExplicit"), t.isExplicit}});
}

// Returns the bare member list rather than a finished JsonValue, so that further members can still
// follow.
JsonValue::Members playlistToJson(const PlaylistDB& p) {
  return {{QStringLiteral("name"), p.name},
          {QStringLiteral("type"), memberName(p.type)},
          {QStringLiteral("subtitle"), JsonValue::optional(p.subtitle)},
          {QStringLiteral("description"), JsonValue::optional(p.description)},
          {QStringLiteral("thumbnail"), artworkJson(p.thumbnail)},
          {QStringLiteral("artists"), artistsJson(p.artists)},
          {QStringLiteral("album"), albumJson(p.album)},
          {QStringLiteral("isPinned"), p.isPinned},
          {QStringLiteral("sortOrder"), p.sortOrder},
          {QStringLiteral("createdAt"), formatBackupDate(p.createdAt)},
          {QStringLiteral("updatedAt"), formatBackupDate(p.updatedAt)},
          {QStringLiteral("remotePlaylist"), remoteJson(p.remotePlaylist)}};
}

}  // namespace corvane::app::backup::entities

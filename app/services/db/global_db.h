#pragma once

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

#include "app/services/db/store/collection.h"
#include "app/core/utils/date_time.h"
#include "app/services/db/store/link.h"

// The app's database "dbv3": twelve collections, four embedded types and two stored
// enumerations. Property numbers follow the alphabetical order of the property names; the
// codecs, query operations and collection accessors are in global_db_codecs.h.
namespace corvane::app::db {

// The id a new record carries until its first write gives it the next free one.
inline constexpr qint64 autoIncrement = store::kAutoIncrement;

// A map that keeps the order of its keys, for the JSON forms of records.
using OrderedMap = QList<QPair<QString, QJsonValue>>;
// The JSON text of an ordered map, keys in their order.
QString orderedMapToJson(const OrderedMap& map);

enum class ImageLayoutDB : uint8_t { square, portrait, landscape, banner, circular };
enum class PlaylistTypeDB : uint8_t { userPlaylist, album, artist, remotePlaylist };

// "ImageLayoutDB.banner", "PlaylistTypeDB.remotePlaylist".
QString toString(ImageLayoutDB value);
QString toString(PlaylistTypeDB value);
// The member's own name ("banner", "remotePlaylist").
QString memberName(ImageLayoutDB value);
QString memberName(PlaylistTypeDB value);

// --- embedded types --------------------------------------------------------------------------

struct ArtworkDB {
  ImageLayoutDB layout = ImageLayoutDB::square;
  QString url;
  std::optional<QString> urlHigh;
  std::optional<QString> urlLow;
  bool operator==(const ArtworkDB&) const = default;
};

struct ArtistSummaryDB {
  std::optional<QString> mediaId;
  std::optional<QString> name;
  std::optional<QString> subtitle;
  std::optional<ArtworkDB> thumbnail;
  std::optional<QString> url;
  bool operator==(const ArtistSummaryDB&) const = default;
};

struct AlbumSummaryDB {
  std::optional<QList<ArtistSummaryDB>> artists;
  std::optional<QString> mediaId;
  QString name;
  std::optional<ArtworkDB> thumbnail;
  std::optional<QString> url;
  std::optional<QString> year;
  bool operator==(const AlbumSummaryDB&) const = default;
};

struct RemotePlaylistSummaryDB {
  std::optional<AlbumSummaryDB> album;
  std::optional<QList<ArtistSummaryDB>> artists;
  std::optional<QString> mediaId;
  QString name;
  std::optional<QString> subtitle;
  std::optional<ArtworkDB> thumbnail;
  std::optional<QString> url;
  bool operator==(const RemotePlaylistSummaryDB&) const = default;
};

// --- collections ---------------------------------------------------------------------------

struct PlaylistEntryDB;

struct TrackDB {
  qint64 id = autoIncrement;
  std::optional<AlbumSummaryDB> album;
  std::optional<QList<ArtistSummaryDB>> artists;
  std::optional<qint64> durationMs;
  std::optional<QString> genre;
  bool isExplicit = false;
  std::optional<QString> language;
  QString mediaId;
  std::optional<ArtworkDB> thumbnail;
  QString title;
};

struct SearchHistoryDB {
  qint64 id = autoIncrement;
  DateTime lastSearched;
  QString query;

  // "query", "lastSearched" (milliseconds since the epoch, floored).
  OrderedMap toMap() const;
  QString toJson() const;
};

struct PlaylistDBParams {
  std::optional<AlbumSummaryDB> album = std::nullopt;
  std::optional<QList<ArtistSummaryDB>> artists = std::nullopt;
  std::optional<DateTime> createdat = std::nullopt;
  std::optional<QString> description = std::nullopt;
  bool isPinned = false;
  std::optional<RemotePlaylistSummaryDB> remotePlaylist = std::nullopt;
  qint64 sortOrder = 0;
  std::optional<QString> subtitle = std::nullopt;
  std::optional<ArtworkDB> thumbnail = std::nullopt;
  PlaylistTypeDB type = PlaylistTypeDB::userPlaylist;
  std::optional<DateTime> updatedat = std::nullopt;
};

struct PlaylistDB {
  // Defined below PlaylistEntryDB: a delegating constructor needs the complete entry type.
  PlaylistDB();
  // Both times default to now.
  explicit PlaylistDB(QString name, PlaylistDBParams params = {});

  qint64 id = autoIncrement;
  std::optional<AlbumSummaryDB> album;
  std::optional<QList<ArtistSummaryDB>> artists;
  DateTime createdAt;
  std::optional<QString> description;
  bool isPinned = false;
  QString name;
  std::optional<RemotePlaylistSummaryDB> remotePlaylist;
  qint64 sortOrder = 0;
  std::optional<QString> subtitle;
  std::optional<ArtworkDB> thumbnail;
  PlaylistTypeDB type = PlaylistTypeDB::userPlaylist;
  DateTime updatedAt;
  // The entries whose `playlist` link points at this playlist.
  store::Backlink<PlaylistEntryDB> entries;

  // Stored so that the kind can be indexed; always the index of `type`.
  qint64 typeIndex() const { return qint64(type); }
};

struct PlaylistEntryDB {
  PlaylistEntryDB() : PlaylistEntryDB(std::nullopt, 0) {}
  // `addedAt` is now.
  PlaylistEntryDB(std::optional<qint64> playlistId, qint64 position);

  qint64 id = autoIncrement;
  DateTime addedAt;
  std::optional<qint64> playlistId;
  qint64 position = 0;
  store::Link<PlaylistDB> playlist;
  store::Link<TrackDB> track;
};

inline PlaylistDB::PlaylistDB() : PlaylistDB(QString()) {}

struct LyricsDB {
  qint64 id = autoIncrement;
  std::optional<QString> album;
  QString artist;
  std::optional<qint64> duration;  // whole seconds
  QString mediaID;
  std::optional<qint64> offset;  // milliseconds
  QString plainLyrics;
  QString source;
  QString sourceId;
  std::optional<QString> syncedLyrics;
  QString title;
  std::optional<QString> url;
};

// Part of the schema (created, opened and cleared with the rest); nothing reads or writes it.
struct NotificationsDB {
  qint64 id = autoIncrement;
  QString body;
  std::optional<QString> payload;
  std::optional<DateTime> time;
  QString title;
  QString type;
  std::optional<QString> url;
};

struct PlaybackHistoryDB {
  qint64 id = autoIncrement;
  DateTime playedAt;
  store::Link<TrackDB> track;
};

struct AppSettingsBoolDB {
  qint64 id = autoIncrement;
  QString settingName;
  bool settingValue = false;

  // Equal when name and value are; the id does not count.
  bool operator==(const AppSettingsBoolDB& other) const;
  // Combines the hashes of name and value; stored on every write and never read back.
  qint64 hashCode() const;
  OrderedMap toMap() const;
  QString toJson() const;
};

struct AppSettingsStrDB {
  qint64 id = autoIncrement;
  std::optional<DateTime> lastUpdated;
  QString settingName;
  QString settingValue;
  std::optional<QString> settingValue2;

  // Equal when name and value are; the second value, the stamp and the id do not count.
  bool operator==(const AppSettingsStrDB& other) const;
  qint64 hashCode() const;
  // "settingName", "settingValue", "settingValue2" (null when empty), "lastUpdated"
  // (milliseconds since the epoch, floored; null when empty).
  OrderedMap toMap() const;
  QString toJson() const;
};

struct DownloadDB {
  qint64 id = autoIncrement;
  QString fileName;
  QString filePath;
  std::optional<DateTime> lastDownloaded;
  QString mediaId;
};

struct CacheEntryDB {
  qint64 id = autoIncrement;
  std::optional<QString> blob;
  QString key;
  std::optional<DateTime> lastUpdated;
  std::optional<DateTime> ttl;
  QString value;

  // Expired once `now` is later than the ttl; an entry without one never expires.
  bool isExpired(DateTime now = DateTime::now()) const { return ttl && now > *ttl; }
};

struct PluginStorageEntityParams {
  QString key = {};
  QString pluginId = {};
  DateTime updatedAt = {};
  QString value = {};
};

struct PluginStorageEntity {
  PluginStorageEntity() : PluginStorageEntity(PluginStorageEntityParams{}) {}
  // `compositeKey` is the plug-in id, "/" and the key, neither escaped.
  explicit PluginStorageEntity(PluginStorageEntityParams params);

  qint64 id = autoIncrement;
  QString compositeKey;
  QString key;
  QString pluginId;
  DateTime updatedAt;
  QString value;
};

}  // namespace corvane::app::db

#include "app/services/db/global_db_codecs.h"

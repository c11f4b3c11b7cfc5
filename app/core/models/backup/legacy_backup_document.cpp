/*
 * Rebuilds three older JSON layouts as one root object with a track list and playlists that refer
 * to tracks by id. The layout is recognised by which members the root has, tested from full backup
 * to playlist to single track. Each record goes through a Converter, which collects tracks and
 * playlists in order of first appearance and drops duplicates; its root method then assembles the
 * result and is called last. An unusable record ends the whole conversion with a
 * BackupFormatError, so no partial result is returned.
 */
#include "app/core/models/backup/legacy_backup_document.h"

#include <QHash>
#include <QSet>
#include <QVariantMap>
#include <cmath>

#include "app/core/models/backup/backup_errors.h"
#include "app/core/utils/legacy_media_id_mapper.h"

namespace corvane::app::backup {

namespace {

[[noreturn]] void legacyBackupDocumentReject(const QString& message) {
  throw BackupFormatError(message);
}

// Null, arrays and objects become an invalid QVariant, so such a member is still present in the
// mapper's map but carries no value.
QVariant toVariant(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Bool: return value.toBool();
    case JsonValue::Type::Integer: return value.toInteger();
    case JsonValue::Type::Double: return value.toDouble();
    case JsonValue::Type::String: return value.toString();
    default: return QVariant();
  }
}

// The members the media-id mapper reads.
QVariantMap idMembers(const JsonValue& record) {
  QVariantMap map;
  for (const char* key : {"mediaID", "mediaId", "id", "source", "permaURL", "permaUrl"}) {
    const QString name = QString::fromLatin1(key);
    if (const JsonValue* value = record.find(name)) map.insert(name, toVariant(*value));
  }
  return map;
}

// A list item: an object, or a text that holds the JSON of one.
JsonValue recordOf(const JsonValue& item) {
  JsonValue record = item;
  if (item.isString()) {
    try {
      record = parseJson(item.toString());
    } catch (const JsonSyntaxError&) {
      legacyBackupDocumentReject(QStringLiteral("Invalid legacy record."));
    }
  }
  // Tested after the optional parse, so a text holding valid JSON of another kind, such as "[1]",
  // is refused too.
  if (!record.isObject()) legacyBackupDocumentReject(QStringLiteral("Invalid legacy record."));
  return record;
}

const JsonValue& listOf(const JsonValue& value) {
  if (!value.isArray()) legacyBackupDocumentReject(QStringLiteral("Invalid legacy section."));
  return value;
}

QString playlistNameOf(const JsonValue& record) {
  const JsonValue& name = record[QStringLiteral("playlistName")];
  // Trimming serves only the test for blank names. The name is returned with its spaces, so " Mix"
  // and "Mix" are two playlists.
  if (!name.isString() || name.toString().trimmed().isEmpty()) {
    legacyBackupDocumentReject(QStringLiteral("Missing or empty playlistName."));
  }
  return name.toString();
}

class Converter {
 public:
  // Converts the record on its first appearance; answers its id either way.
  QString track(const JsonValue& record) {
    QString id;
    if (auto mapped =
            legacy_media_id::buildPluginScopedMediaIdFromLegacyMap(idMembers(record))) {
      id = *mapped;
    } else {
      for (const char* key : {"mediaId", "mediaID", "id", "permaURL"}) {
        const JsonValue* value = record.find(QString::fromLatin1(key));
        // The first of these members that is not null decides, even when it is no text:
        // {"mediaId": 5, "id": "x"} leaves the id empty and is rejected below, without a look at
        // "id".
        if (!value || value->isNull()) continue;
        if (value->isString()) id = value->toString();
        break;
      }
    }
    if (id.trimmed().isEmpty())
      legacyBackupDocumentReject(QStringLiteral("Legacy track has no usable ID."));
    // A repeated id adds nothing: the fields of the first record stand, and those of later ones
    // are ignored.
    if (trackIds_.contains(id)) return id;
    trackIds_.insert(id);
    tracks_.push_back(convert(id, record));
    return id;
  }

  void playlist(const QString& name) {
    if (playlistIndex_.contains(name)) return;
    // The size is read before the push, so it is the position the new playlist will take.
    playlistIndex_.insert(name, playlists_.size());
    playlists_.push_back({name, {}, {}});
  }

  void add(const QString& name, const QString& trackId) {
    // Creates the playlist when it is new. This must come before the reference below is taken,
    // since growing the vector may move its elements.
    playlist(name);
    auto& p = playlists_[playlistIndex_.value(name)];
    // A track enters a playlist once, at the place of its first mention; the set spares a search
    // through entries.
    if (p.seen.contains(trackId)) return;
    p.seen.insert(trackId);
    p.entries.push_back(trackId);
  }

  JsonValue root(const QString& kind) const {
    static const QSet<QString> device = {"_DOWNLOADS", "_LOCAL_MUSIC", "recently_played"};
    JsonValue::Array playlists;
    for (const auto& p : playlists_) {
      // Playlists with these names are left out of the result, but their tracks stay in the track
      // list because tracks_ is written whole.
      if (device.contains(p.name)) continue;
      playlists.push_back(JsonValue(JsonValue::Members{
          {QStringLiteral("name"), p.name},
          {QStringLiteral("type"), QStringLiteral("userPlaylist")},
          {QStringLiteral("entries"), JsonValue(p.entries)}}));
    }
    return JsonValue(JsonValue::Members{{QStringLiteral("format"), QStringLiteral("corvane")},
                                        {QStringLiteral("schemaVersion"), 1},
                                        {QStringLiteral("kind"), kind},
                                        {QStringLiteral("sourceFormat"), QStringLiteral("legacy")},
                                        {QStringLiteral("tracks"), JsonValue(tracks_)},
                                        {QStringLiteral("playlists"), JsonValue(playlists)}});
  }

 private:
  struct Playlist {
    QString name;
    JsonValue::Array entries;
    QSet<QString> seen;
  };

  static JsonValue convert(const QString& id, const JsonValue& record) {
    const JsonValue& artists = record[QStringLiteral("artists")];
    const JsonValue& album = record[QStringLiteral("album")];
    const JsonValue& thumbnail = record[QStringLiteral("thumbnail")];
    // One sign of the structured layout is enough. The record's artists, album and thumbnail are
    // then taken over as they are, with null for what is absent, and the older "artist" and
    // "artURL" members are not read.
    const bool newer = artists.isArray() || record.has(QStringLiteral("durationMs")) ||
                       thumbnail.isObject() || album.isObject();

    JsonValue artistList;
    JsonValue albumRecord;
    JsonValue artwork;
    if (newer) {
      artistList = artists;
      albumRecord = album;
      artwork = thumbnail;
    } else {
      JsonValue::Array names;
      // The old layout has one comma-separated text: "A, B,,C" gives the three names A, B and C. A
      // missing or non-text artist reads as empty and gives an empty list.
      for (const QString& part : record[QStringLiteral("artist")].toString().split(u',')) {
        const QString name = part.trimmed();
        if (name.isEmpty()) continue;
        names.push_back(JsonValue(JsonValue::Members{{QStringLiteral("name"), name}}));
      }
      artistList = JsonValue(std::move(names));
      if (album.isString()) {
        albumRecord = JsonValue(JsonValue::Members{{QStringLiteral("title"), album.toString()}});
      }
      artwork = JsonValue(JsonValue::Members{
          {QStringLiteral("url"), record[QStringLiteral("artURL")].toString()}});
    }

    JsonValue duration;
    const JsonValue& durationMs = record[QStringLiteral("durationMs")];
    const JsonValue& seconds = record[QStringLiteral("duration")];
    // A "durationMs" that is present wins and is passed on unconverted; otherwise "duration"
    // counts as seconds, so 3.5 becomes 3500. With neither usable the duration stays null.
    if (!durationMs.isNull()) {
      duration = durationMs;
    } else if (seconds.isNumber()) {
      // Beyond what a double holds exactly the number is no length at all (and would not fit).
      const double milliseconds = std::round(seconds.toDouble() * 1000);
      // The limit of 9e15 lies just below 2^53, about 9.007e15, and well inside qint64, so the
      // cast below is exact.
      if (std::isfinite(milliseconds) && std::abs(milliseconds) < 9e15) {
        duration = qint64(milliseconds);
      }
    }
    const JsonValue& explicitFlag = record[QStringLiteral("isExplicit")];
    return JsonValue(JsonValue::Members{
        {QStringLiteral("mediaId"), id},
        {QStringLiteral("title"), record[QStringLiteral("title")]},
        {QStringLiteral("artists"), artistList},
        {QStringLiteral("album"), albumRecord},
        {QStringLiteral("thumbnail"), artwork},
        {QStringLiteral("durationMs"), duration},
        {QStringLiteral("genre"), record[QStringLiteral("genre")]},
        {QStringLiteral("language"), record[QStringLiteral("language")]},
        {QStringLiteral("isExplicit"), explicitFlag.isNull() ? JsonValue(false) : explicitFlag}});
  }

  JsonValue::Array tracks_;
  QSet<QString> trackIds_;
  std::vector<Playlist> playlists_;
  QHash<QString, size_t> playlistIndex_;
};

}  // namespace

LegacyConversion convertLegacyDocument(const JsonValue& root) {
  Converter converter;
  // Both members are required. This test comes first, so a root that also has a "title" or
  // "playlistName" is still treated as a full backup.
  if (root.has(QStringLiteral("playlists")) && root.has(QStringLiteral("media_items"))) {
    LegacyConversion out;
    out.warnings.push_back(QStringLiteral(
        "Legacy backup: only playlists and their tracks can be recovered. Original per-playlist "
        "order may be unavailable."));
    // Registering the listed playlists first keeps their order and keeps those without tracks.
    // Names met only in track memberships are appended later.
    for (const auto& item : listOf(root[QStringLiteral("playlists")]).items()) {
      converter.playlist(playlistNameOf(recordOf(item)));
    }
    for (const auto& item : listOf(root[QStringLiteral("media_items")]).items()) {
      // Kept in a variable because memberships below refers into it; a record parsed from text
      // would otherwise be gone by then.
      const JsonValue record = recordOf(item);
      const QString id = converter.track(record);
      const JsonValue& memberships = record[QStringLiteral("mediaInPlaylists")];
      // A track that names no playlist has already been added to the track list and stays there.
      if (memberships.isNull()) continue;
      for (const auto& membership : listOf(memberships).items()) {
        converter.add(playlistNameOf(recordOf(membership)), id);
      }
    }
    out.root = converter.root(QStringLiteral("backup"));
    return out;
  }
  if (root.has(QStringLiteral("playlistName"))) {
    const QString name = playlistNameOf(root);
    converter.playlist(name);
    const JsonValue& tracks = root[QStringLiteral("tracks")];
    // "mediaItems" is read only when "tracks" is absent or null. With neither, the null value
    // fails listOf and the file is rejected.
    const JsonValue& list = tracks.isNull() ? root[QStringLiteral("mediaItems")] : tracks;
    for (const auto& item : listOf(list).items()) converter.add(name, converter.track(recordOf(item)));
    return {converter.root(QStringLiteral("playlist")), {}};
  }
  if (root.has(QStringLiteral("title"))) {
    // A single track is put into a playlist named "Imported", so the result has the same shape as
    // the other two layouts.
    converter.add(QStringLiteral("Imported"), converter.track(root));
    return {converter.root(QStringLiteral("track")), {}};
  }
  legacyBackupDocumentReject(
      QStringLiteral("This JSON is not a Corvane backup, playlist, or track."));
}

}  // namespace corvane::app::backup

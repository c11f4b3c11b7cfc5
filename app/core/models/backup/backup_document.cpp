#include "app/core/models/backup/backup_document.h"

#include <QSet>

#include "app/core/models/backup/backup_date.h"
#include "app/core/models/backup/backup_errors.h"
#include "app/core/models/backup/backup_settings_policy.h"
#include "app/core/models/backup/legacy_backup_document.h"

namespace corvane::app::backup {

namespace {

constexpr qint64 kMaxSafeInteger = 9007199254740991LL;  // 2^53 - 1

[[noreturn]] void reject(const QString& message) { throw BackupFormatError(message); }

bool nonBlankText(const JsonValue& value) {
  return value.isString() && !value.toString().trimmed().isEmpty();
}

void checkTree(const JsonValue& value, qsizetype depth) {
  if (depth > BackupDocument::maxDepth) reject(QStringLiteral("JSON nesting is too deep."));
  switch (value.type()) {
    case JsonValue::Type::String:
      if (value.toString().size() > BackupDocument::maxStringLength) {
        reject(QStringLiteral("JSON string is too large."));
      }
      break;
    case JsonValue::Type::Array:
      if (value.size() > BackupDocument::maxRecords) reject(QStringLiteral("Too many records."));
      for (const auto& item : value.items()) checkTree(item, depth + 1);
      break;
    case JsonValue::Type::Object:
      if (value.size() > BackupDocument::maxObjectFields) {
        reject(QStringLiteral("Too many object fields."));
      }
      for (const auto& member : value.members()) checkTree(member.second, depth + 1);
      break;
    default:
      break;
  }
}

void checkSection(const JsonValue& root, const QString& key) {
  const JsonValue* section = root.find(key);
  if (!section) return;
  bool ok = section->isArray() && section->size() <= BackupDocument::maxRecords;
  if (ok) {
    for (const auto& item : section->items()) {
      if (!item.isObject()) {
        ok = false;
        break;
      }
    }
  }
  if (!ok) reject(QStringLiteral("Invalid ") + key + QStringLiteral(" section."));
}

// A date member that need not be a text: other values are read in their JSON text form.
bool parsesAsDate(const JsonValue& value) {
  const QString text = value.isString() ? value.toString() : value.toJson();
  return parseBackupDate(text).has_value();
}

}  // namespace

BackupDocument BackupDocument::decode(const QString& text) {
  if (text.toUtf8().size() > maxTextBytes) {
    reject(QStringLiteral("File exceeds the 32 MB import limit."));
  }
  const QString body = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
  JsonValue parsed;
  try {
    parsed = parseJson(body);
  } catch (const JsonSyntaxError& e) {
    reject(e.message());
  }
  return fromMap(parsed);
}

BackupDocument BackupDocument::fromMap(const JsonValue& value) {
  if (!value.isObject()) reject(QStringLiteral("Expected a JSON object."));
  JsonValue root = value;
  QStringList warnings;
  if (value[QStringLiteral("format")].toString() != QLatin1String("corvane") ||
      !value[QStringLiteral("format")].isString()) {
    LegacyConversion converted = convertLegacyDocument(value);
    root = std::move(converted.root);
    warnings = std::move(converted.warnings);
  }
  const JsonValue& version = root[QStringLiteral("schemaVersion")];
  if (root[QStringLiteral("format")].toString() != QLatin1String("corvane") ||
      !version.isNumber() || version.toDouble() != 1.0) {
    reject(QStringLiteral("Unsupported backup schema version."));
  }
  const JsonValue& kindValue = root[QStringLiteral("kind")];
  const QString kind = kindValue.toString();
  if (!kindValue.isString() || (kind != QLatin1String("backup") &&
                                kind != QLatin1String("playlist") && kind != QLatin1String("track"))) {
    reject(QStringLiteral("Unsupported document kind."));
  }
  checkTree(root, 0);

  const QString tracksKey = QStringLiteral("tracks");
  const QString playlistsKey = QStringLiteral("playlists");
  checkSection(root, tracksKey);

  if (kind == QLatin1String("track")) {
    if (root[tracksKey].size() != 1) {
      reject(QStringLiteral("A track document must contain exactly one track."));
    }
    const JsonValue* playlists = root.find(playlistsKey);
    if (!playlists || (playlists->isArray() && playlists->size() == 0)) {
      const JsonValue& mediaId = root[tracksKey].items().front()[QStringLiteral("mediaId")];
      if (!nonBlankText(mediaId)) reject(QStringLiteral("Missing or empty mediaId."));
      JsonValue imported(JsonValue::Members{
          {QStringLiteral("name"), QStringLiteral("Imported")},
          {QStringLiteral("type"), QStringLiteral("userPlaylist")},
          {QStringLiteral("entries"), JsonValue(JsonValue::Array{mediaId})}});
      root = root.with(playlistsKey, JsonValue(JsonValue::Array{imported}));
    }
  }

  if (!root.has(tracksKey) || !root.has(playlistsKey)) {
    reject(QStringLiteral("Missing tracks or playlists section."));
  }
  checkSection(root, playlistsKey);

  QSet<QString> trackIds;
  for (const auto& track : root[tracksKey].items()) {
    const JsonValue& mediaId = track[QStringLiteral("mediaId")];
    if (!nonBlankText(mediaId)) reject(QStringLiteral("Missing or empty mediaId."));
    if (!nonBlankText(track[QStringLiteral("title")])) {
      reject(QStringLiteral("Missing or empty title."));
    }
    if (trackIds.contains(mediaId.toString())) {
      reject(QStringLiteral("Duplicate track ID: ") + mediaId.toString());
    }
    trackIds.insert(mediaId.toString());
    const JsonValue* duration = track.find(QStringLiteral("durationMs"));
    if (duration && !duration->isNull() &&
        (!duration->isInteger() || duration->toInteger() < 0 ||
         duration->toInteger() > kMaxSafeInteger)) {
      reject(QStringLiteral("durationMs must be a non-negative integer."));
    }
  }

  if (kind == QLatin1String("playlist") && root[playlistsKey].size() != 1) {
    reject(QStringLiteral("A playlist document must contain exactly one playlist."));
  }

  static const QStringList types = {"userPlaylist", "album", "artist", "remotePlaylist"};
  QSet<QString> names;
  for (const auto& playlist : root[playlistsKey].items()) {
    const JsonValue& name = playlist[QStringLiteral("name")];
    if (!nonBlankText(name)) reject(QStringLiteral("Missing or empty name."));
    const QString folded = name.toString().toLower();
    if (names.contains(folded)) {
      reject(QStringLiteral("Duplicate playlist name: ") + name.toString());
    }
    names.insert(folded);
    const JsonValue& type = playlist[QStringLiteral("type")];
    if (!type.isString() || !types.contains(type.toString())) {
      reject(QStringLiteral("Invalid playlist type."));
    }
    if (folded == QLatin1String("liked") && type.toString() != QLatin1String("userPlaylist")) {
      reject(QStringLiteral("Liked must be a user playlist."));
    }
    const JsonValue& entries = playlist[QStringLiteral("entries")];
    if (!entries.isArray() || entries.size() > maxRecords) {
      reject(QStringLiteral("Invalid playlist entries."));
    }
    QSet<QString> seen;
    for (const auto& entry : entries.items()) {
      if (!entry.isString() || !trackIds.contains(entry.toString()) ||
          seen.contains(entry.toString())) {
        reject(QStringLiteral("Missing or duplicate playlist track reference."));
      }
      seen.insert(entry.toString());
    }
  }

  const QString historyKey = QStringLiteral("history");
  checkSection(root, historyKey);
  for (const auto& record : root[historyKey].items()) {
    const JsonValue& mediaId = record[QStringLiteral("mediaId")];
    if (!mediaId.isString() || !trackIds.contains(mediaId.toString()) ||
        !parsesAsDate(record[QStringLiteral("playedAt")])) {
      reject(QStringLiteral("Invalid playback history reference or date."));
    }
  }

  const QString searchKey = QStringLiteral("searchHistory");
  checkSection(root, searchKey);
  for (const auto& record : root[searchKey].items()) {
    if (!nonBlankText(record[QStringLiteral("query")])) {
      reject(QStringLiteral("Missing or empty query."));
    }
    if (!parsesAsDate(record[QStringLiteral("lastSearched")])) {
      reject(QStringLiteral("Invalid search history date."));
    }
  }

  const QString settingsKey = QStringLiteral("settings");
  checkSection(root, settingsKey);
  QSet<QString> keys;
  for (const auto& record : root[settingsKey].items()) {
    const JsonValue& key = record[QStringLiteral("key")];
    if (!nonBlankText(key)) reject(QStringLiteral("Missing or empty key."));
    if (keys.contains(key.toString())) {
      reject(QStringLiteral("Duplicate preference: ") + key.toString());
    }
    keys.insert(key.toString());
    const JsonValue& setting = record[QStringLiteral("value")];
    if (!setting.isString() && !setting.isBool()) {
      reject(QStringLiteral("Settings must be strings or booleans."));
    }
    if (BackupSettingsPolicy::isPolicyKey(key.toString()) &&
        !BackupSettingsPolicy::valid(key.toString(), setting)) {
      reject(QStringLiteral("Invalid preference value: ") + key.toString());
    }
  }

  return BackupDocument(std::move(root), std::move(warnings));
}

}  // namespace corvane::app::backup

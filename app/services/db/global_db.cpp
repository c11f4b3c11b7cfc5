/*
 * Supplies what the records derive from their fields: JSON forms, hashes, enumeration names and
 * constructor defaults. A record's toMap fixes the key order and its toJson passes that map to
 * orderedMapToJson, which writes the braces and commas itself because a QJsonObject would sort the
 * keys. For the settings records, hashCode reads the same fields as equality, so equal records
 * have equal hashes.
 */
#include "app/services/db/global_db.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "app/services/db/store/text_fold.h"

namespace corvane::app::db {

namespace {

QString jsonText(const QJsonValue& value) {
  // A value's JSON text is that of a one-element array without its brackets.
  const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Computed unsigned so that an overflow wraps instead of being undefined. The order of the
// arguments counts: combine(1, 2) is 33, combine(2, 1) is 63.
qint64 combine(qint64 a, qint64 b) { return qint64(quint64(a) * 31u + quint64(b)); }

qint64 textHash(const QString& text) { return store::stableHash(text.toUtf8()); }

}  // namespace

QString orderedMapToJson(const OrderedMap& map) {
  QString out = QStringLiteral("{");
  // An empty map gives {}. Keys go through jsonText like the values, so quotes inside them are
  // escaped.
  for (qsizetype i = 0; i < map.size(); ++i) {
    if (i) out += u',';
    out += jsonText(map[i].first) + u':' + jsonText(map[i].second);
  }
  return out + u'}';
}

QString memberName(ImageLayoutDB value) {
  const auto& names = store::EnumTraits<ImageLayoutDB>::names;
  // A number outside the enumeration is named as the first member instead of reading past the
  // table: 7 gives "square".
  const auto name = names[size_t(value) < names.size() ? size_t(value) : 0];
  // The length is passed along because a string_view need not end in a zero byte.
  return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString memberName(PlaylistTypeDB value) {
  const auto& names = store::EnumTraits<PlaylistTypeDB>::names;
  const auto name = names[size_t(value) < names.size() ? size_t(value) : 0];
  return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

QString toString(ImageLayoutDB value) {
  return QStringLiteral("ImageLayoutDB.") + memberName(value);
}

QString toString(PlaylistTypeDB value) {
  return QStringLiteral("PlaylistTypeDB.") + memberName(value);
}

// The time is passed as a double, which holds whole milliseconds exactly up to 2 to the power of
// 53.
OrderedMap SearchHistoryDB::toMap() const {
  return {{QStringLiteral("query"), query},
          {QStringLiteral("lastSearched"), double(lastSearched.millisecondsSinceEpoch())}};
}

QString SearchHistoryDB::toJson() const { return orderedMapToJson(toMap()); }

PlaylistDB::PlaylistDB(QString name, PlaylistDBParams params)
    : album(std::move(params.album)),
      artists(std::move(params.artists)),
      description(std::move(params.description)),
      isPinned(params.isPinned),
      name(std::move(name)),
      remotePlaylist(std::move(params.remotePlaylist)),
      sortOrder(params.sortOrder),
      subtitle(std::move(params.subtitle)),
      thumbnail(std::move(params.thumbnail)),
      type(params.type) {
  // The clock is read once, so a playlist made without times has createdAt equal to updatedAt.
  const DateTime now = DateTime::now();
  createdAt = params.createdat.value_or(now);
  updatedAt = params.updatedat.value_or(now);
}

// playlistId is a plain number; setting it does not touch the playlist link, which the caller sets
// separately.
PlaylistEntryDB::PlaylistEntryDB(std::optional<qint64> playlistId, qint64 position)
    : addedAt(DateTime::now()), playlistId(playlistId), position(position) {}

bool AppSettingsBoolDB::operator==(const AppSettingsBoolDB& other) const {
  return settingName == other.settingName && settingValue == other.settingValue;
}

qint64 AppSettingsBoolDB::hashCode() const {
  return combine(textHash(settingName), settingValue ? 1231 : 1237);
}

OrderedMap AppSettingsBoolDB::toMap() const {
  return {{QStringLiteral("settingName"), settingName},
          {QStringLiteral("settingValue"), settingValue}};
}

QString AppSettingsBoolDB::toJson() const { return orderedMapToJson(toMap()); }

bool AppSettingsStrDB::operator==(const AppSettingsStrDB& other) const {
  return settingName == other.settingName && settingValue == other.settingValue;
}

// settingValue2 and lastUpdated are left out, so changing just those keeps the hash.
qint64 AppSettingsStrDB::hashCode() const {
  return combine(textHash(settingName), textHash(settingValue));
}

// Empty optional fields are written as null, not dropped, so the map has the same four keys for
// every record.
OrderedMap AppSettingsStrDB::toMap() const {
  return {{QStringLiteral("settingName"), settingName},
          {QStringLiteral("settingValue"), settingValue},
          {QStringLiteral("settingValue2"),
           settingValue2 ? QJsonValue(*settingValue2) : QJsonValue(QJsonValue::Null)},
          {QStringLiteral("lastUpdated"),
           lastUpdated ? QJsonValue(double(lastUpdated->millisecondsSinceEpoch()))
                       : QJsonValue(QJsonValue::Null)}};
}

QString AppSettingsStrDB::toJson() const { return orderedMapToJson(toMap()); }

// compositeKey is declared before key and pluginId, and members are initialised in declaration
// order, so both texts are still in params when they are joined: "a" and "b" give "a/b". Moving
// its declaration below the other two would join strings already moved from.
PluginStorageEntity::PluginStorageEntity(PluginStorageEntityParams params)
    : compositeKey(params.pluginId + u'/' + params.key),
      key(std::move(params.key)),
      pluginId(std::move(params.pluginId)),
      updatedAt(params.updatedAt),
      value(std::move(params.value)) {}

}  // namespace corvane::app::db

/*
 * Builds repository and plug-in models from parsed JSON. Missing or null fields fall back to
 * defaults, and scalar fields are converted to text instead of being checked for type. A
 * publisher, plug-in list, plug-in entry or country list of the wrong JSON type throws
 * RepositoryFormatError, which abandons the whole document.
 */
#include "app/plugins/models/plugin_repository_model.h"

#include <QJsonArray>

#include <algorithm>

#include "app/plugins/utils/json_text.h"
#include "app/utils/country_info.h"

namespace corvane::app::plugins {

namespace {

// A missing key reads as undefined, so it and an explicit null are treated alike.
bool isAbsent(const QJsonValue& v) { return v.isUndefined() || v.isNull(); }

QString textOr(const QJsonObject& o, const char* key, const QString& fallback = QString()) {
  const QJsonValue v = o.value(QLatin1String(key));
  // The fallback replaces only an absent value; an empty string in the document stays empty.
  return isAbsent(v) ? fallback : jsonTextForm(v);
}

std::optional<QString> pluginRepositoryModelOptionalText(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (isAbsent(v)) return std::nullopt;
  return jsonTextForm(v);
}

// Unreadable text gives none rather than an error, so a bad time doesn't cost the user the
// repository.
std::optional<QDateTime> parseIsoTime(const QString& text) {
  QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (time.isValid()) return time;
  const QDate date = QDate::fromString(text, Qt::ISODate);
  if (date.isValid()) return date.startOfDay();
  return std::nullopt;
}

}  // namespace

QStringList readCountryAllowlist(const QJsonValue& value) {
  if (isAbsent(value)) return {};
  if (!value.isArray()) throw RepositoryFormatError("\"country_allowlist\" is not a list");
  QStringList codes;
  for (const QJsonValue& element : value.toArray()) {
    const QString code = isAbsent(element)
                             ? QString()
                             : CountryInfoService::normalizeCountryCode(jsonTextForm(element));
    // Compared after normalising, so two spellings that normalise to the same code are kept once.
    if (!code.isEmpty() && !codes.contains(code)) codes << code;
  }
  // Sorting makes lists with the same codes equal whatever their order in the document.
  std::sort(codes.begin(), codes.end());
  return codes;
}

RemotePluginModel RemotePluginModel::fromJson(const QJsonObject& json) {
  RemotePluginModel m;
  m.assetName = textOr(json, "asset_name");
  m.description = textOr(json, "description");
  m.id = textOr(json, "id");
  m.name = textOr(json, "name");
  m.manifestVersion = textOr(json, "manifest_version");
  m.version = textOr(json, "version");
  m.downloadUrl = textOr(json, "download_url");
  m.thumbnailUrl = pluginRepositoryModelOptionalText(json, "thumbnail_url");
  const QJsonValue publisher = json.value(QStringLiteral("publisher"));
  if (!isAbsent(publisher)) {
    if (!publisher.isObject()) throw RepositoryFormatError("\"publisher\" is not an object");
    m.publisherName = pluginRepositoryModelOptionalText(publisher.toObject(), "name");
  }
  m.countryAllowlist = readCountryAllowlist(json.value(QStringLiteral("country_allowlist")));
  return m;
}

PluginRepositoryModel PluginRepositoryModel::fromJson(const QJsonObject& json, const QString& url) {
  PluginRepositoryModel m;
  // Taken from the caller, not from the document, so the model keeps the address it was fetched
  // under.
  m.url = url;
  m.name = textOr(json, "name", QStringLiteral("Unknown Repository"));
  m.description = textOr(json, "description");
  const QJsonValue plugins = json.value(QStringLiteral("plugins"));
  if (!isAbsent(plugins)) {
    if (!plugins.isArray()) throw RepositoryFormatError("\"plugins\" is not a list");
    for (const QJsonValue& entry : plugins.toArray()) {
      // A single malformed entry rejects the repository, so the list never shows up partly filled.
      if (!entry.isObject()) throw RepositoryFormatError("a plugin entry is not an object");
      m.plugins << RemotePluginModel::fromJson(entry.toObject());
    }
  }
  if (auto generated = pluginRepositoryModelOptionalText(json, "generated_at"))
    m.generatedAt = parseIsoTime(*generated);
  return m;
}

}  // namespace corvane::app::plugins

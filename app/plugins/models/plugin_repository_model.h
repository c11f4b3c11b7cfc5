#pragma once

// A hosted plug-in repository document and its plug-in entries.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace corvane::app::plugins {

// A repository document value of the wrong JSON type.
class RepositoryFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RemotePluginModel {
  QString assetName;
  QString description;
  QString id;
  QString name;
  QString manifestVersion;
  QString version;
  QString downloadUrl;
  std::optional<QString> thumbnailUrl;
  std::optional<QString> publisherName;
  // Two-letter codes, distinct, sorted; empty means no restriction.
  QStringList countryAllowlist;

  static RemotePluginModel fromJson(const QJsonObject& json);
};

struct PluginRepositoryModel {
  QString url;
  QString name;
  QString description;
  QList<RemotePluginModel> plugins;
  std::optional<QDateTime> generatedAt;

  static PluginRepositoryModel fromJson(const QJsonObject& json, const QString& url);
};

// A country allow-list of a JSON document: each value normalised, empty ones dropped, distinct,
// sorted.
QStringList readCountryAllowlist(const QJsonValue& value);

}  // namespace corvane::app::plugins

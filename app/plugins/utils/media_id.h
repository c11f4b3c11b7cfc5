#pragma once

// Media ids: the plug-in id, "::" and the id the plug-in itself uses for the item. The split is
// at the first "::", so the local half may contain further separators. Local-music items use
// the plug-in id "local", which no plug-in has.

#include <QString>

#include <optional>

namespace corvane::app::plugins {

inline const QString kMediaIdSeparator = QStringLiteral("::");
inline const QString kLocalPluginId = QStringLiteral("local");

struct MediaIdParts {
  QString pluginId;
  QString localId;

  bool operator==(const MediaIdParts&) const = default;
  QString toString() const { return pluginId + kMediaIdSeparator + localId; }
};

std::optional<MediaIdParts> tryParseMediaId(const QString& id);
std::optional<QString> pluginIdOf(const QString& id);
std::optional<QString> localIdOf(const QString& id);
bool isLocalMediaId(const QString& id);
QString buildMediaId(const QString& localId);

}  // namespace corvane::app::plugins

/*
 * Splits and joins media ids; the lookups all go through tryParseMediaId, so they agree on where
 * an id is cut. An id without a separator yields no value, while "local::a::b" gives "local" and
 * "a::b", and "::x" gives an empty plug-in id.
 */
#include "app/plugins/utils/media_id.h"

namespace corvane::app::plugins {

std::optional<MediaIdParts> tryParseMediaId(const QString& id) {
  const qsizetype at = id.indexOf(kMediaIdSeparator);
  if (at < 0) return std::nullopt;
  return MediaIdParts{id.left(at), id.mid(at + kMediaIdSeparator.size())};
}

std::optional<QString> pluginIdOf(const QString& id) {
  auto parts = tryParseMediaId(id);
  if (!parts) return std::nullopt;
  return parts->pluginId;
}

std::optional<QString> localIdOf(const QString& id) {
  auto parts = tryParseMediaId(id);
  if (!parts) return std::nullopt;
  return parts->localId;
}

bool isLocalMediaId(const QString& id) {
  auto parts = tryParseMediaId(id);
  return parts && parts->pluginId == kLocalPluginId;
}

QString buildMediaId(const QString& localId) {
  return kLocalPluginId + kMediaIdSeparator + localId;
}

}  // namespace corvane::app::plugins

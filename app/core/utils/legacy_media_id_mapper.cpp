/*
 * Turns a legacy record into an id of the form plug-in::id. The record's fields are read first,
 * then the source name and link choose the plug-in; a record that fits none gives no id, so
 * callers must handle nullopt.
 */
#include "app/core/utils/legacy_media_id_mapper.h"

#include <initializer_list>

namespace corvane::app::legacy_media_id {

namespace {

const QString kYoutube = QStringLiteral("youtube");

// The first key present with a value, as text; a missing value is the empty text.
QString readText(const QVariantMap& record, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = record.constFind(QString::fromLatin1(key));
    // Null moves on to the next spelling, but an empty string counts as a value and ends the
    // search.
    if (it == record.constEnd() || it->isNull()) continue;
    return it->toString();
  }
  return {};
}

QString scoped(const QString& pluginId, const QString& id) {
  return pluginId + QStringLiteral("::") + id;
}

}  // namespace

bool isPluginScopedMediaId(const QString& text) {
  return text.trimmed().startsWith(QStringLiteral("content-resolver."));
}

QString stripYoutubePrefix(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.startsWith(kYoutube, Qt::CaseInsensitive)) return trimmed.mid(kYoutube.size());
  return trimmed;
}

std::optional<QString> coercePluginScopedMediaId(const QString& text) {
  const QString id = stripYoutubePrefix(text);
  if (!id.isEmpty() && isPluginScopedMediaId(id)) return id;
  return std::nullopt;
}

std::optional<QString> buildPluginScopedMediaId(const QString& permaUrl, const QString& legacyId,
                                                const QString& source,
                                                const QString& musicSiteHost) {
  const QString id = stripYoutubePrefix(legacyId);
  if (id.isEmpty()) return std::nullopt;
  // Must come before the source is looked at, or an id already scoped would get a second prefix.
  if (isPluginScopedMediaId(id)) return id;
  const QString name = source.trimmed().toLower();
  if (name == QStringLiteral("saavn")) return scoped(kSaavnPluginId, id);
  if (name.contains(kYoutube) || name == QStringLiteral("ytm") || name == QStringLiteral("ytv")) {
    // The link decides between the two plug-ins, whatever the source says: "ytm" without the host
    // in its link becomes a video id. The empty check matters because every string contains the
    // empty one.
    const bool music = !musicSiteHost.isEmpty() && permaUrl.contains(musicSiteHost);
    return scoped(music ? kYtMusicPluginId : kYtVideoPluginId, id);
  }
  return std::nullopt;
}

std::optional<QString> buildPluginScopedMediaIdFromLegacyMap(const QVariantMap& record,
                                                             const QString& musicSiteHost) {
  const QString legacyId = readText(record, {"mediaID", "mediaId", "id"}).trimmed();
  const QString source = readText(record, {"source"});
  const QString permaUrl = readText(record, {"permaURL", "permaUrl"});
  if (!legacyId.isEmpty()) {
    if (auto id = buildPluginScopedMediaId(permaUrl, legacyId, source, musicSiteHost)) return id;
  }
  // Last resort: the link serves as the id only if it is already plug-in-scoped, so an ordinary
  // web address gives nullopt.
  if (!permaUrl.isEmpty()) return coercePluginScopedMediaId(permaUrl);
  return std::nullopt;
}

}  // namespace corvane::app::legacy_media_id

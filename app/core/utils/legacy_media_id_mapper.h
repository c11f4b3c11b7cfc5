#pragma once

#include <QString>
#include <QVariantMap>
#include <optional>

// Media ids for tracks of libraries written by earlier versions, which kept a service's own id,
// a source name and a permanent link instead of a plug-in-scoped media id.
namespace corvane::app::legacy_media_id {

inline const QString kSaavnPluginId = QStringLiteral("content-resolver.corvanefactory.jisaavn");
inline const QString kYtMusicPluginId = QStringLiteral("content-resolver.corvanefactory.ytmusic");
inline const QString kYtVideoPluginId = QStringLiteral("content-resolver.corvanefactory.ytvideo");
// The music site's host name; a permanent link that holds it belongs to the music plug-in.
inline const QString kVideoMusicSiteHost = QStringLiteral("music.youtube.com");

// True when the trimmed text begins with "content-resolver.".
bool isPluginScopedMediaId(const QString& text);
// The trimmed text without a leading "youtube" in any letter case.
QString stripYoutubePrefix(const QString& text);
std::optional<QString> coercePluginScopedMediaId(const QString& text);
std::optional<QString> buildPluginScopedMediaId(const QString& permaUrl, const QString& legacyId,
                                                const QString& source,
                                                const QString& musicSiteHost = kVideoMusicSiteHost);
// Reads "mediaID"/"mediaId"/"id", "source" and "permaURL"/"permaUrl" of a legacy record.
std::optional<QString> buildPluginScopedMediaIdFromLegacyMap(
    const QVariantMap& record, const QString& musicSiteHost = kVideoMusicSiteHost);

}  // namespace corvane::app::legacy_media_id

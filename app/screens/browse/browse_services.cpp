#include "app/screens/browse/browse_services.h"

#include <QUrl>

#include "app/core/models/playlist.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/navigation/navigator.h"
#include "app/services/corvane_music_player.h"
#include "app/utils/launch_url.h"


namespace corvane::app {

QSet<QString> BrowseServices::loadedPluginIds() const {
  QSet<QString> ids;
  if (!plugins) return ids;
  for (const QString& id : plugins->state().loadedPluginIds) ids.insert(id);
  return ids;
}

bool BrowseServices::isPluginLoaded(const QString& pluginId) const {
  return plugins && plugins->state().isPluginLoaded(pluginId);
}

QString BrowseServices::sourceName(const QString& pluginId) const {
  if (plugins) {
    for (const auto& info : plugins->state().availablePlugins) {
      if (info && info->manifest().id() == pluginId) return info->manifest().name();
    }
  }
  return pluginId;
}

void BrowseServices::play(const Playlist& playlist, int index) const {
  if (player) plugins::startDetached(player->loadPlaylist(playlist, true, index));
}

bool BrowseServices::openLink(const QString& url) const {
  if (openUrl) return openUrl(url);
  return launch_Url(QUrl(url));
}

std::optional<BrowseServices>& BrowseServices::forTesting() {
  static std::optional<BrowseServices> services;
  return services;
}

namespace browse_routes {

namespace {

void open(const QWidget* from, const QString& name, const QString& pluginId, const QString& id,
          const QString& title, QVariant extra, const std::optional<QString>& tag = std::nullopt) {
  Navigator* navigator = navigatorOf(from);
  if (!navigator) return;
  QMap<QString, QString> query{{QStringLiteral("pluginId"), pluginId},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("title"), title}};
  if (tag && !tag->isEmpty()) query.insert(heroTag, *tag);
  navigator->pushNamed(name, query, std::move(extra));
}

}  // namespace

void openAlbum(const QWidget* from, const bridge::AlbumSummary& album,
               const QString& pluginId, const std::optional<QString>& heroTag) {
  open(from, browse_routes::album, pluginId, album.id(), album.title(),
       QVariant::fromValue(album), heroTag);
}

void openArtist(const QWidget* from, const bridge::ArtistSummary& artist,
                const QString& pluginId) {
  open(from, browse_routes::artist, pluginId, artist.id(), artist.name(),
       QVariant::fromValue(artist));
}

void openPlaylist(const QWidget* from, const bridge::PlaylistSummary& playlist,
                  const QString& pluginId, const std::optional<QString>& heroTag) {
  open(from, browse_routes::playlist, pluginId, playlist.id(), playlist.title(),
       QVariant::fromValue(playlist), heroTag);
}

void openSongInfo(const QWidget* from, const bridge::Track& track) {
  if (Navigator* navigator = navigatorOf(from)) {
    navigator->pushNamed(browse_routes::songInfo, {{QStringLiteral("id"), track.id()}},
                         QVariant::fromValue(track));
  }
}

}  // namespace browse_routes

std::optional<QString> heroTagOf(const RouteMatch& route) {
  const QString tag = route.query(browse_routes::heroTag);
  return tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);
}

}  // namespace corvane::app

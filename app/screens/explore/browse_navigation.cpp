#include "app/screens/explore/browse_navigation.h"

#include "app/routes/app_router.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/explore/home_media_card.h"

namespace corvane::app {

void openBrowseItem(const bridge::MediaItem& item, const QString& pluginId) {
  auto& router = AppRouter::globalRouter();
  if (!router.isBuilt()) return;
  const auto open = [&](const QString& name, const QString& id, const QString& title,
                        QVariant summary) {
    router.pushNamed(name,
                     {{QStringLiteral("pluginId"), pluginId},
                      {QStringLiteral("id"), id},
                      {QStringLiteral("title"), title}},
                     std::move(summary));
  };
  if (item.is<bridge::MediaItem_Album>()) {
    const auto& album = item.as<bridge::MediaItem_Album>().field0();
    open(browse_routes::album, album.id(), album.title(), QVariant::fromValue(album));
  } else if (item.is<bridge::MediaItem_Artist>()) {
    const auto& artist = item.as<bridge::MediaItem_Artist>().field0();
    open(browse_routes::artist, artist.id(), artist.name(), QVariant::fromValue(artist));
  } else if (item.is<bridge::MediaItem_Playlist>()) {
    const auto& playlist = item.as<bridge::MediaItem_Playlist>().field0();
    open(browse_routes::playlist, playlist.id(), playlist.title(), QVariant::fromValue(playlist));
  }
}

}  // namespace corvane::app

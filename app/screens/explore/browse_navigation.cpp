#include "app/screens/explore/browse_navigation.h"

#include "app/screens/browse/browse_services.h"
#include "app/screens/explore/home_media_card.h"

namespace corvane::app {

void openBrowseItem(const QWidget* from, const bridge::MediaItem& item, const QString& pluginId) {
  if (item.is<bridge::MediaItem_Album>()) {
    browse_routes::openAlbum(from, item.as<bridge::MediaItem_Album>().field0(), pluginId);
  } else if (item.is<bridge::MediaItem_Artist>()) {
    browse_routes::openArtist(from, item.as<bridge::MediaItem_Artist>().field0(), pluginId);
  } else if (item.is<bridge::MediaItem_Playlist>()) {
    browse_routes::openPlaylist(from, item.as<bridge::MediaItem_Playlist>().field0(), pluginId);
  }
}

}  // namespace corvane::app

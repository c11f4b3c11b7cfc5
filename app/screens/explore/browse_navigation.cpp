#include "app/screens/explore/browse_navigation.h"

#include "app/routes/app_router.h"
#include "app/screens/explore/home_media_card.h"

namespace corvane::app {

void openBrowseItem(const bridge::MediaItem& item, const QString& pluginId) {
  QString name;
  if (item.is<bridge::MediaItem_Album>()) {
    name = QStringLiteral("AlbumView");
  } else if (item.is<bridge::MediaItem_Artist>()) {
    name = QStringLiteral("ArtistView");
  } else if (item.is<bridge::MediaItem_Playlist>()) {
    name = QStringLiteral("OnlPlaylistView");
  } else {
    return;
  }
  const QMap<QString, QString> query = {{QStringLiteral("pluginId"), pluginId},
                                        {QStringLiteral("id"), itemIdOf(item)},
                                        {QStringLiteral("title"), cardDataOf(item).title}};
  auto& router = AppRouter::globalRouter();
  if (!router.isBuilt()) return;
  for (const RouteDefinition& route : AppRouter::routes()) {
    if (route.name == name) {
      router.pushNamed(name, query, QVariant::fromValue(item));
      return;
    }
  }
  const int branch = router.shell() ? router.shell()->currentIndex() : 0;
  RouteMatch match;
  match.name = name;
  match.path = router.current().path + u'/' + name;
  match.location = match.path;
  match.queryParameters = query;
  match.extra = QVariant::fromValue(item);
  match.branch = branch;
  if (Navigator* navigator = router.branchNavigator(branch)) {
    navigator->push(new PlaceholderPage(match), match);
  }
}

}  // namespace corvane::app

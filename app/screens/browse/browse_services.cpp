#include "app/screens/browse/browse_services.h"

#include <QUrl>

#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/service_locator.h"
#include "app/core/models/playlist.h"
#include "app/my_app.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/app_router.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/screens/widgets/provided_page.h"
#include "app/utils/launch_url.h"

#include <QShowEvent>
#include <QVBoxLayout>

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

BrowseServices BrowseServices::fromApp(QWidget* context) {
  if (forTesting()) return *forTesting();
  BrowseServices services;
  if (ServiceLocator::pluginServiceSlot.isSet()) services.pluginService = &ServiceLocator::pluginService();
  if (auto* providers = StateProviders::of(context)) {
    services.plugins = &providers->pluginBloc();
    services.library = &providers->libraryItemsCubit();
  }
  if (auto* cubit = corvanePlayerCubit()) services.player = &cubit->musicPlayer();
  services.pushNamed = [](const QString& name, const QMap<QString, QString>& query,
                          QVariant extra) {
    AppRouter::globalRouter().pushNamed(name, query, std::move(extra));
  };
  services.pop = [] { AppRouter::globalRouter().pop(); };
  services.openTrackOptions = [](QWidget* where, const bridge::Track& track) {
    TrackSheetOptions options;
    options.showSinglePlay = true;
    showMoreBottomSheet(where, track, options);
  };
  return services;
}

namespace browse_routes {

namespace {

void open(const BrowseServices& services, const QString& name, const QString& pluginId,
          const QString& id, const QString& title, QVariant extra,
          const std::optional<QString>& tag = std::nullopt) {
  if (!services.pushNamed) return;
  QMap<QString, QString> query{{QStringLiteral("pluginId"), pluginId},
                               {QStringLiteral("id"), id},
                               {QStringLiteral("title"), title}};
  if (tag && !tag->isEmpty()) query.insert(heroTag, *tag);
  services.pushNamed(name, query, std::move(extra));
}

}  // namespace

void openAlbum(const BrowseServices& services, const bridge::AlbumSummary& album,
               const QString& pluginId, const std::optional<QString>& heroTag) {
  open(services, browse_routes::album, pluginId, album.id(), album.title(),
       QVariant::fromValue(album), heroTag);
}

void openArtist(const BrowseServices& services, const bridge::ArtistSummary& artist,
                const QString& pluginId) {
  open(services, browse_routes::artist, pluginId, artist.id(), artist.name(),
       QVariant::fromValue(artist));
}

void openPlaylist(const BrowseServices& services, const bridge::PlaylistSummary& playlist,
                  const QString& pluginId, const std::optional<QString>& heroTag) {
  open(services, browse_routes::playlist, pluginId, playlist.id(), playlist.title(),
       QVariant::fromValue(playlist), heroTag);
}

void openSongInfo(const BrowseServices& services, const bridge::Track& track) {
  if (!services.pushNamed) return;
  services.pushNamed(browse_routes::songInfo, {{QStringLiteral("id"), track.id()}},
                     QVariant::fromValue(track));
}

}  // namespace browse_routes

namespace {

// Builds its screen at its first showing, once it sits where the texts are found.
class TestedPage : public QWidget {
 public:
  explicit TestedPage(std::function<QWidget*(BrowseServices, QWidget*)> build)
      : build_(std::move(build)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
  }

 protected:
  void showEvent(QShowEvent* event) override {
    QWidget::showEvent(event);
    if (!build_) return;
    auto build = std::exchange(build_, {});
    // Shown at once, as a provided page shows its screen: the page is on show already.
    QWidget* screen = build(*BrowseServices::forTesting(), this);
    layout()->addWidget(screen);
    screen->show();
  }

 private:
  std::function<QWidget*(BrowseServices, QWidget*)> build_;
};

}  // namespace

std::optional<QString> heroTagOf(const RouteMatch& route) {
  const QString tag = route.query(browse_routes::heroTag);
  return tag.isEmpty() ? std::nullopt : std::optional<QString>(tag);
}

QWidget* browsePage(const RouteMatch& route,
                    std::function<QWidget*(BrowseServices services, QWidget* parent)> build) {
  if (BrowseServices::forTesting()) return new TestedPage(std::move(build));
  if (!ServiceLocator::pluginServiceSlot.isSet()) return new PlaceholderPage(route);
  return new ProvidedPage([build = std::move(build)](StateProviders&, QWidget* parent) {
    return build(BrowseServices::fromApp(parent), parent);
  });
}

}  // namespace corvane::app

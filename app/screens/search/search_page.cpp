// The "/Search" route's page: the search screen over the app's holders and player.
#include <QCoreApplication>

#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/core/di/service_locator.h"
#include "app/my_app.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/app_router.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/widgets/provided_page.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/db_provider.h"
#include "app/services/player_initializer.h"

namespace corvane::app {

namespace {

// The plug-in and suggestion holders are app-wide; until the root offers them, the search page
// makes one of each for the whole process, closed when the application object goes.
class SearchHolders : public QObject {
 public:
  static SearchHolders& instance() {
    static QPointer<SearchHolders> holders;
    if (!holders) holders = new SearchHolders(QCoreApplication::instance());
    return *holders;
  }
  ~SearchHolders() override {
    suggestions->close();
    plugins->close();
  }

  std::shared_ptr<plugins::PluginBloc> plugins;
  std::unique_ptr<SearchSuggestionBloc> suggestions;

 private:
  explicit SearchHolders(QObject* parent) : QObject(parent) {
    const db::SettingsDAO settings(db::DBProvider::db);
    plugins = plugins::PluginBloc::create(ServiceLocator::pluginEventBus(),
                                          ServiceLocator::pluginService(),
                                          plugins::PluginRepositoryService(settings), settings);
    plugins->add(plugins::InitializePluginSystem{});
    suggestions = std::make_unique<SearchSuggestionBloc>(
        ServiceLocator::pluginService(), db::SearchHistoryDAO(db::DBProvider::db), settings);
  }
};

player::CorvaneMusicPlayer* appPlayer() { return player::PlayerInitializer::instance().player(); }

}  // namespace

QWidget* SearchScreen::page(const RouteMatch& route) {
  if (!ServiceLocator::pluginServiceSlot.isSet()) return new PlaceholderPage(route);
  const QString query = route.query(QStringLiteral("query"));
  return new ProvidedPage([query](StateProviders& providers, QWidget* parent) -> QWidget* {
    auto& holders = SearchHolders::instance();
    SearchScreenServices services;
    services.pluginService = &ServiceLocator::pluginService();
    services.plugins = holders.plugins.get();
    services.suggestions = holders.suggestions.get();
    services.settings = &providers.settingsCubit();
    services.connectivity = &providers.connectivityCubit();
    services.playTrack = [](const bridge::Track& track) {
      if (auto* player = appPlayer()) plugins::startDetached(player->updateQueueTracks({track}));
    };
    if (auto* player = appPlayer()) services.mediaItem = &player->mediaItem;
    return new SearchScreen(std::move(services), query, parent);
  });
}

}  // namespace corvane::app

// The "/Search" route's page: the search screen over the app's holders and player.
#include <QPointer>
#include <memory>

#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/service_locator.h"
#include "app/my_app.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/utils/async_utils.h"
#include "app/routes/app_router.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/widgets/provided_page.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/db_provider.h"
#include "app/services/player_initializer.h"

namespace corvane::app {

namespace {

// Looks the player up at the moment of the call, so the play callback below also finds a player
// that appeared after the page was built; the result can be null and is tested.
player::CorvaneMusicPlayer* appPlayer() { return player::PlayerInitializer::instance().player(); }

}  // namespace

QWidget* SearchScreen::page(const RouteMatch& route) {
  // Without a plugin service there is nothing to search with, so the route shows a placeholder;
  // pluginService() below is reached only past this test.
  if (!ServiceLocator::pluginServiceSlot.isSet()) return new PlaceholderPage(route);
  const QString query = route.query(QStringLiteral("query"));
  // The query is captured by value, as route is only a reference from the caller.
  return new ProvidedPage([query](StateProviders& providers, QWidget* parent) -> QWidget* {
    SearchScreenServices services;
    services.pluginService = &ServiceLocator::pluginService();
    services.plugins = &providers.pluginBloc();
    services.suggestions = &providers.searchSuggestionBloc();
    services.settings = &providers.settingsCubit();
    services.connectivity = &providers.connectivityCubit();
    services.playTrack = [](const bridge::Track& track) {
      // The player gets a list of just the tapped track, not the other results.
      if (auto* player = appPlayer()) plugins::startDetached(player->updateQueueTracks({track}));
    };
    if (auto* player = appPlayer()) services.mediaItem = &player->mediaItem;
    // The sheet opens over the screen, which exists only once the services are handed over.
    auto screen = std::make_shared<QPointer<QWidget>>();
    // The QPointer turns null when the screen is destroyed, so a callback kept beyond it does
    // nothing.
    services.openTrackOptions = [screen](const bridge::Track& track) {
      if (*screen) showMoreBottomSheet(*screen, track);
    };
    *screen = new SearchScreen(std::move(services), query, parent);
    return screen->data();
  });
}

}  // namespace corvane::app

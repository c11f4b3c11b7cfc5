// The route builders of the player's own pages, which the player pushes on the navigator it is
// shown in: the screens over the app's holders and the plug-in service.
#include "app/my_app.h"
#include "app/screens/player/fullscreen_lyrics_view.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/window_frame.h"
#include "app/service_locator.h"
#include "app/services/db/db_provider.h"

namespace corvane::app {

QWidget* FullscreenLyricsView::page() {
  return new ProvidedPage([](StateProviders& providers, QWidget* parent) -> QWidget* {
    Services services;
    services.player = &providers.corvanePlayerCubit();
    services.lyrics = &providers.lyricsCubit();
    services.mini = &providers.miniPlayerCubit();
    if (ServiceLocator::pluginServiceSlot.isSet())
      services.plugins = &ServiceLocator::pluginService();
    services.db = db::DBProvider::db;
    // Made inside the page, so it finds the app's texts while it is built.
    std::unique_ptr<QWidget> view(new FullscreenLyricsView(services, parent));
    // The lyrics run under the window caption.
    auto* caption = new ImmersiveCaption(true, 0.28, std::move(view), parent);
    return caption;
  });
}

}  // namespace corvane::app

#include "app/app_seams.h"

#include <functional>
#include <stdexcept>

#include "app/service_locator.h"
#include "app/my_app.h"
#include "app/routes/global_footer.h"
#include "app/screens/overlays/onboarding_overlay.h"
#include "app/screens/overlays/plugin_bootstrap_overlay.h"
#include "app/services/db/db_provider.h"
#include "app/services/desktop_tray.h"
#include "app/services/keyboard_shortcuts_service.h"
#include "app/services/player_initializer.h"
#include "app/services/plugin_bootstrap_service.h"

namespace corvane::app {

namespace {

// Onboarding over the app's database, then the plug-in bootstrap over the service locator's
// plug-in services, shown while the bootstrap service's cached flag says it is not done.
void installStartupOverlays() {
  MyApp::onboardingOverlay() = [](std::function<void()> onDone) -> QWidget* {
    return new OnboardingOverlay(db::SettingsDAO(db::DBProvider::db), std::move(onDone));
  };
  MyApp::pluginBootstrapOverlay() = [](std::function<void()> onDone) -> QWidget* {
    return new PluginBootstrapOverlay(ServiceLocator::pluginService(),
                                      ServiceLocator::pluginRepositoryService(),
                                      db::SettingsDAO(db::DBProvider::db), std::move(onDone));
  };
  // Without a plug-in service there is nothing the bootstrap could install.
  MyApp::pluginBootstrapDone() = [] {
    return plugins::PluginBootstrapService::isDone || !ServiceLocator::pluginServiceSlot.isSet() ||
           !ServiceLocator::pluginRepositoryServiceSlot.isSet();
  };
}

// The seams' values before installAppSeams first ran.
struct Defaults {
  MyApp::OverlayFactory onboardingOverlay = MyApp::onboardingOverlay();
  MyApp::OverlayFactory pluginBootstrapOverlay = MyApp::pluginBootstrapOverlay();
  std::function<bool()> pluginBootstrapDone = MyApp::pluginBootstrapDone();
  std::function<TrayPlayerControls()> trayPlayer = DesktopTray::playerAccessor();
  std::function<blocs::PlayerOverlayCubit*()> playerOverlay =
      KeyboardShortcutsHandler::playerOverlayAccessor();
};

const Defaults& defaults() {
  static const Defaults values;
  return values;
}

}  // namespace

void installAppSeams() {
  (void)defaults();
  installStartupOverlays();
  // The player initialiser's player; throws while the player is not set up.
  DesktopTray::playerAccessor() = [] {
    player::CorvaneMusicPlayer* p = player::PlayerInitializer::instance().player();
    if (!p) throw std::runtime_error("the player is not set up");
    return DesktopTray::controlsOf(*p);
  };
  // The full player of the footer on screen; none while no footer is shown.
  KeyboardShortcutsHandler::playerOverlayAccessor() = []() -> blocs::PlayerOverlayCubit* {
    GlobalFooter* footer = GlobalFooter::current();
    return footer ? footer->overlayCubit() : nullptr;
  };
}

void removeAppSeams() {
  const Defaults& values = defaults();
  MyApp::onboardingOverlay() = values.onboardingOverlay;
  MyApp::pluginBootstrapOverlay() = values.pluginBootstrapOverlay;
  MyApp::pluginBootstrapDone() = values.pluginBootstrapDone;
  DesktopTray::playerAccessor() = values.trayPlayer;
  KeyboardShortcutsHandler::playerOverlayAccessor() = values.playerOverlay;
}

}  // namespace corvane::app

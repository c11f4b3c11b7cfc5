/*
 * Plugs builders for the two start-up overlays, and a test for whether the second is still needed,
 * into static hooks of MyApp. The builders look up the database and services when the root calls
 * them, not at installation.
 */
#include "app/screens/widgets/startup_overlays.h"

#include "app/core/di/service_locator.h"
#include "app/my_app.h"
#include "app/screens/widgets/onboarding_overlay.h"
#include "app/screens/widgets/plugin_bootstrap_overlay.h"
#include "app/services/db/db_provider.h"
#include "app/services/plugin_bootstrap_service.h"

namespace corvane::app {

void installStartupOverlays() {
  MyApp::onboardingOverlay() = [](std::function<void()> onDone) -> QWidget* {
    // Made without a parent, so the caller of the hook has to place and own the widget.
    return new OnboardingOverlay(db::SettingsDAO(db::DBProvider::db), std::move(onDone));
  };
  MyApp::pluginBootstrapOverlay() = [](std::function<void()> onDone) -> QWidget* {
    return new PluginBootstrapOverlay(ServiceLocator::pluginService(),
                                      ServiceLocator::pluginRepositoryService(),
                                      db::SettingsDAO(db::DBProvider::db), std::move(onDone));
  };
  // Without a plug-in service there is nothing the bootstrap could install.
  MyApp::pluginBootstrapDone() = [] {
    // Either empty slot counts as done, since the builder above needs both services.
    return plugins::PluginBootstrapService::isDone || !ServiceLocator::pluginServiceSlot.isSet() ||
           !ServiceLocator::pluginRepositoryServiceSlot.isSet();
  };
}

}  // namespace corvane::app

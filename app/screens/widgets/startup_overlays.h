#pragma once

namespace corvane::app {

// Gives the app's root its first-start overlays: onboarding over the app's database, then the
// plug-in bootstrap over the service locator's plug-in services, shown while the bootstrap
// service's cached flag says the bootstrap is not done. Called once at start-up, after the
// services are set up and before the root is created.
void installStartupOverlays();

}  // namespace corvane::app

#pragma once

namespace corvane::app::plugins {
class PluginRepositoryService;
class PluginService;
}  // namespace corvane::app::plugins

namespace corvane::app::db {
class PluginStorageDao;
}  // namespace corvane::app::db

namespace corvane::app {

// What the settings pages need that no state holder wraps, filled by the settings route. A run
// without the plug-in services leaves them null, and the hub then offers no plug-in pages.
struct SettingsServices {
  plugins::PluginService* plugins = nullptr;
  plugins::PluginRepositoryService* repositories = nullptr;
  // Where a plug-in's API keys are kept.
  db::PluginStorageDao* pluginStorage = nullptr;
};

}  // namespace corvane::app

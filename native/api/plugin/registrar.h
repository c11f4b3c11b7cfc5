#pragma once

#include <expected>
#include <map>
#include <mutex>
#include <string>

#include "native/api/plugin/plugin_adapter.h"

namespace corvane::native::plugin {

// One loader per plug-in kind, and the engine every loader is given.
class LoaderRegistry {
 public:
  // Refuses a kind that has a loader already: "Plugin type {} already registered".
  std::expected<void, std::string> register_loader(PluginType type, PluginLoader loader);
  // A copy of the kind's loader, or PluginTypeNotRegistered.
  std::expected<PluginLoader, PluginError> loader_for(PluginType type) const;

  void set_engine(EngineRef engine);
  EngineRef engine() const;

 private:
  mutable std::mutex mutex_;
  std::map<PluginType, PluginLoader> loaders_;
  EngineRef engine_;
};

// The process-wide registry, filled on first use by register_builtin_loaders.
LoaderRegistry& plugin_loader_registry();

// Registers the five loaders, in kind order, and the shared engine. Defined with the loaders.
void register_builtin_loaders(LoaderRegistry& registry);

}  // namespace corvane::native::plugin

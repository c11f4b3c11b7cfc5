#include "native/api/plugin/registrar.h"

namespace corvane::native::plugin {

std::expected<void, std::string> LoaderRegistry::register_loader(PluginType type,
                                                                 PluginLoader loader) {
  std::lock_guard lock(mutex_);
  if (loaders_.contains(type)) {
    return std::unexpected("Plugin type " + std::string(display_name(type)) +
                           " already registered");
  }
  loaders_.emplace(type, std::move(loader));
  return {};
}

std::expected<PluginLoader, PluginError> LoaderRegistry::loader_for(PluginType type) const {
  std::lock_guard lock(mutex_);
  auto it = loaders_.find(type);
  if (it == loaders_.end()) return std::unexpected(PluginError::PluginTypeNotRegistered(type));
  return it->second;
}

void LoaderRegistry::set_engine(EngineRef engine) {
  std::lock_guard lock(mutex_);
  engine_ = std::move(engine);
}

EngineRef LoaderRegistry::engine() const {
  std::lock_guard lock(mutex_);
  return engine_;
}

LoaderRegistry& plugin_loader_registry() {
  static LoaderRegistry registry;
  static std::once_flag filled;
  std::call_once(filled, [] { register_builtin_loaders(registry); });
  return registry;
}

}  // namespace corvane::native::plugin

#include "native/api/plugin/registrar.h"
#include "native/wasm/engine.h"

namespace corvane::native::plugin {

// The component loaders of the five plug-in worlds register here; until they exist every kind
// answers PluginTypeNotRegistered.
void register_builtin_loaders(LoaderRegistry& registry) {
  registry.set_engine(wasm::Engine::shared());
}

}  // namespace corvane::native::plugin

#include "native/api/plugin/registrar.h"

namespace corvane::native::plugin {

// The component loaders of the five plug-in worlds register here; until they exist every kind
// answers PluginTypeNotRegistered.
void register_builtin_loaders(LoaderRegistry&) {}

}  // namespace corvane::native::plugin

// The operations behind the bridge functions. The dispatch has decoded the arguments and
// locked the handles (shared for getters and every task and pool body, exclusive for the
// setters); each operation returns a copy of what it answers, never a view.

#include "native/api/bridge/generated/operations.h"

#include "native/api/runtime/fatal.h"

namespace corvane::native::bridge::ops {

plugin::Manifest plugin_info_get_manifest(plugin::PluginInfo& info) { return info.manifest; }
std::string plugin_info_get_name(plugin::PluginInfo& info) { return info.name; }
std::string plugin_info_get_plugin_path(plugin::PluginInfo& info) { return info.plugin_path; }
plugin::PluginType plugin_info_get_plugin_type(plugin::PluginInfo& info) {
  return info.plugin_type;
}

void plugin_info_set_manifest(plugin::PluginInfo& info, plugin::Manifest manifest) {
  info.manifest = std::move(manifest);
}
void plugin_info_set_name(plugin::PluginInfo& info, std::string name) {
  info.name = std::move(name);
}
void plugin_info_set_plugin_path(plugin::PluginInfo& info, std::string plugin_path) {
  info.plugin_path = std::move(plugin_path);
}
void plugin_info_set_plugin_type(plugin::PluginInfo& info, plugin::PluginType plugin_type) {
  info.plugin_type = plugin_type;
}

std::string greet(std::string name) { return "Hello, " + name + "!"; }

void init_app() { runtime::init_app(); }

// The argument has been decoded (and its index checked); nothing else is done.
void plugin_type_accept(plugin::PluginType) {}
void plugin_type_ignore(plugin::PluginType) {}

std::optional<plugin::PluginType> plugin_type_from_name(std::string name) {
  return plugin::plugin_type_from_kebab(name);
}

}  // namespace corvane::native::bridge::ops

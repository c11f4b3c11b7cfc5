/*
 * Builds the two text forms of a PluginError and turns a plug-in kind's name into its value. Both
 * forms branch on the kind: the display text puts the carried value into a fixed sentence, while
 * the debug form wraps it in the kind's name and parentheses. PluginTypeNotRegistered is the
 * exception in both, since its value is a PluginType and its text stays empty.
 */
#include "native/api/plugin/plugin_error.h"

#include "native/api/plugin/debug_text.h"

namespace corvane::native::plugin {

namespace {

// Only the first "{}" is replaced, and the value is not scanned again, so a value that itself
// contains "{}" comes out unchanged. The pattern must hold a "{}": without one, find gives npos
// and replace throws std::out_of_range.
std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto at = out.find("{}");
  out.replace(at, 2, value);
  return out;
}

}  // namespace

PluginError PluginError::PluginTypeNotRegistered(PluginType type) {
  PluginError error(Kind::PluginTypeNotRegistered, {});
  // The constructor takes no type, so the member holds its ContentResolver default until this line
  // overwrites it.
  error.plugin_type_ = type;
  return error;
}

// The view points at a string literal, so it stays valid after the error is gone.
std::string_view kind_name(PluginError::Kind kind) {
  using K = PluginError::Kind;
  switch (kind) {
    case K::PluginTypeNotRegistered:
      return "PluginTypeNotRegistered";
    case K::PluginNotFound:
      return "PluginNotFound";
    case K::PluginAlreadyLoaded:
      return "PluginAlreadyLoaded";
    case K::PluginNotLoaded:
      return "PluginNotLoaded";
    case K::FunctionNotFound:
      return "FunctionNotFound";
    case K::InvalidArguments:
      return "InvalidArguments";
    case K::InstantiationFailed:
      return "InstantiationFailed";
    case K::WasmLoadFailed:
      return "WasmLoadFailed";
    case K::ManifestParseError:
      return "ManifestParseError";
    case K::InvalidConfiguration:
      return "InvalidConfiguration";
    case K::WasmExecutionError:
      return "WasmExecutionError";
    case K::SerializationError:
      return "SerializationError";
    case K::DeserializationError:
      return "DeserializationError";
  }
  // Reached only by a value outside the enumerators, such as 13 cast to Kind.
  return "Unknown";
}

std::string PluginError::to_string() const {
  switch (kind_) {
    case Kind::PluginTypeNotRegistered:
      return fill("Plugin type {} not registered", display_name(plugin_type_));
    case Kind::PluginNotFound:
      return fill("Plugin '{}' not found", text_);
    case Kind::PluginAlreadyLoaded:
      return fill("Plugin '{}' is already loaded", text_);
    case Kind::PluginNotLoaded:
      return fill("Plugin '{}' is not loaded", text_);
    case Kind::FunctionNotFound:
      return fill("Function '{}' not found in plugin", text_);
    case Kind::InvalidArguments:
      return fill("Invalid arguments: {}", text_);
    case Kind::InstantiationFailed:
      return fill("Plugin instantiation failed: {}", text_);
    case Kind::WasmLoadFailed:
      return fill("WASM loading failed: {}", text_);
    case Kind::ManifestParseError:
      return fill("Manifest parsing failed: {}", text_);
    case Kind::InvalidConfiguration:
      return fill("Invalid configuration: {}", text_);
    case Kind::WasmExecutionError:
      return fill("WASM execution error: {}", text_);
    case Kind::SerializationError:
      return fill("Serialization error: {}", text_);
    case Kind::DeserializationError:
      return fill("Deserialization error: {}", text_);
  }
  // An out-of-range kind has no sentence, so the bare text is returned.
  return text_;
}

std::string PluginError::debug() const {
  std::string out(kind_name(kind_));
  out += '(';
  if (kind_ == Kind::PluginTypeNotRegistered) {
    out += display_name(plugin_type_);
  } else {
    // Text goes through debug_quoted, while a plug-in kind above is written bare.
    out += debug_quoted(text_);
  }
  out += ')';
  return out;
}

// The rejected name is kept in the error: "foo", if no kind has that name, displays as "Invalid
// configuration: Unknown plugin type: foo".
std::expected<PluginType, PluginError> parse_plugin_type(std::string_view name) {
  if (const auto type = plugin_type_from_kebab(name)) return *type;
  return std::unexpected(
      PluginError::InvalidConfiguration("Unknown plugin type: " + std::string(name)));
}

}  // namespace corvane::native::plugin

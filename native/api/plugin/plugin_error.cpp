#include "native/api/plugin/plugin_error.h"

#include <cstdio>

#include "native/utils/text.h"

namespace corvane::native::plugin {

namespace {

// A quoted literal: backslash and double quote escaped, and everything that is not printable
// ASCII written as an escape, so the debug form stays one plain line of ASCII.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utils::decode_utf8(text, pos).value_or(U'\uFFFD');
    switch (c) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out += static_cast<char>(c);
        } else {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(c));
          out += buffer;
        }
    }
  }
  out += '"';
  return out;
}

std::string fill(std::string_view pattern, std::string_view value) {
  std::string out(pattern);
  const auto at = out.find("{}");
  out.replace(at, 2, value);
  return out;
}

}  // namespace

PluginError PluginError::PluginTypeNotRegistered(PluginType type) {
  PluginError error(Kind::PluginTypeNotRegistered, {});
  error.plugin_type_ = type;
  return error;
}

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
  return text_;
}

std::string PluginError::debug() const {
  std::string out(kind_name(kind_));
  out += '(';
  if (kind_ == Kind::PluginTypeNotRegistered) {
    out += display_name(plugin_type_);
  } else {
    out += quoted(text_);
  }
  out += ')';
  return out;
}

std::expected<PluginType, PluginError> parse_plugin_type(std::string_view name) {
  if (const auto type = plugin_type_from_kebab(name)) return *type;
  return std::unexpected(
      PluginError::InvalidConfiguration("Unknown plugin type: " + std::string(name)));
}

}  // namespace corvane::native::plugin

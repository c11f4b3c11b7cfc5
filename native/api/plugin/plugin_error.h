#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "native/api/plugin/plugin_type.h"

namespace corvane::native::plugin {

// The error of the whole plug-in host. Every kind carries one text, except
// PluginTypeNotRegistered, which carries a plug-in kind. Build one with the factory of the same
// name as its kind: PluginError::PluginNotFound("x").
class PluginError {
 public:
  enum class Kind : std::uint32_t {
    PluginTypeNotRegistered = 0,
    PluginNotFound = 1,
    PluginAlreadyLoaded = 2,
    PluginNotLoaded = 3,
    FunctionNotFound = 4,
    InvalidArguments = 5,
    InstantiationFailed = 6,
    WasmLoadFailed = 7,
    ManifestParseError = 8,
    InvalidConfiguration = 9,
    WasmExecutionError = 10,
    SerializationError = 11,
    DeserializationError = 12,
  };

  static PluginError PluginTypeNotRegistered(PluginType type);
  static PluginError PluginNotFound(std::string text) {
    return {Kind::PluginNotFound, std::move(text)};
  }
  static PluginError PluginAlreadyLoaded(std::string text) {
    return {Kind::PluginAlreadyLoaded, std::move(text)};
  }
  static PluginError PluginNotLoaded(std::string text) {
    return {Kind::PluginNotLoaded, std::move(text)};
  }
  static PluginError FunctionNotFound(std::string text) {
    return {Kind::FunctionNotFound, std::move(text)};
  }
  static PluginError InvalidArguments(std::string text) {
    return {Kind::InvalidArguments, std::move(text)};
  }
  static PluginError InstantiationFailed(std::string text) {
    return {Kind::InstantiationFailed, std::move(text)};
  }
  static PluginError WasmLoadFailed(std::string text) {
    return {Kind::WasmLoadFailed, std::move(text)};
  }
  static PluginError ManifestParseError(std::string text) {
    return {Kind::ManifestParseError, std::move(text)};
  }
  static PluginError InvalidConfiguration(std::string text) {
    return {Kind::InvalidConfiguration, std::move(text)};
  }
  static PluginError WasmExecutionError(std::string text) {
    return {Kind::WasmExecutionError, std::move(text)};
  }
  static PluginError SerializationError(std::string text) {
    return {Kind::SerializationError, std::move(text)};
  }
  static PluginError DeserializationError(std::string text) {
    return {Kind::DeserializationError, std::move(text)};
  }

  Kind kind() const { return kind_; }
  // The carried text; empty for PluginTypeNotRegistered.
  const std::string& text() const { return text_; }
  // The carried kind of PluginTypeNotRegistered.
  PluginType plugin_type() const { return plugin_type_; }

  // The display text: "Plugin 'x' not found".
  std::string to_string() const;
  // The debug form: PluginNotFound("x"), PluginTypeNotRegistered(ChartProvider).
  std::string debug() const;

  bool operator==(const PluginError&) const = default;

 private:
  PluginError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
  PluginType plugin_type_ = PluginType::ContentResolver;
};

// "PluginNotFound".
std::string_view kind_name(PluginError::Kind kind);

// The kind whose kebab name is exactly `name`, or InvalidConfiguration "Unknown plugin type: {}".
std::expected<PluginType, PluginError> parse_plugin_type(std::string_view name);

}  // namespace corvane::native::plugin

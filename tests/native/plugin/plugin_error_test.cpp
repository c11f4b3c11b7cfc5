/*
 * Pins the texts of plug-in types and plug-in errors: the kebab-case names used in manifests, the
 * display sentence of an error and its quoted debug form. Each test walks a table of inputs and
 * exact outputs and keeps no state. The type test also covers the path from a bad name to an
 * InvalidConfiguration error, whose text the error tests then check for the other kinds as well.
 */
#include "native/api/plugin/plugin_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane::native::plugin {
namespace {

// Each pair is checked from type to name and back through both parsing functions. They differ in
// how they refuse a name: plugin_type_from_kebab gives an empty optional, parse_plugin_type an
// error that carries the name.
TEST(PluginType, KebabNamesMapBothWaysAndNothingElseMatches) {
  const std::vector<std::pair<PluginType, std::string>> names = {
      {PluginType::ContentResolver, "content-resolver"},
      {PluginType::ChartProvider, "chart-provider"},
      {PluginType::LyricsProvider, "lyrics-provider"},
      {PluginType::SearchSuggestionProvider, "search-suggestion-provider"},
      {PluginType::ContentImporter, "content-importer"},
  };
  for (const auto& [type, kebab] : names) {
    EXPECT_EQ(kebab_name(type), kebab);
    EXPECT_EQ(plugin_type_from_kebab(kebab), type) << kebab;
    EXPECT_EQ(parse_plugin_type(kebab), type) << kebab;
  }
  // Covers a capital letter, a blank on either side, other spellings, the empty text and a mere
  // ending of a valid name. None is trimmed or normalised, and the error repeats the input with
  // its blanks.
  for (const std::string bad : {"Content-resolver", " content-resolver", "content-resolver ",
                                "ContentResolver", "content_resolver", "", "resolver"}) {
    EXPECT_EQ(plugin_type_from_kebab(bad), std::nullopt) << bad;
    const auto parsed = parse_plugin_type(bad);
    ASSERT_FALSE(parsed.has_value()) << bad;
    EXPECT_EQ(parsed.error(), PluginError::InvalidConfiguration("Unknown plugin type: " + bad));
    EXPECT_EQ(parsed.error().to_string(), "Invalid configuration: Unknown plugin type: " + bad);
  }
}

// The display form is a sentence that differs by kind, while the debug form is the kind's name
// with its value in parentheses. Texts are quoted there and plugin types are not. Both forms write
// the type as ChartProvider, not as the kebab name chart-provider.
TEST(PluginError, DisplayTextAndDebugFormOfEveryKind) {
  struct Case {
    PluginError error;
    std::string display;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {PluginError::PluginTypeNotRegistered(PluginType::ChartProvider),
       "Plugin type ChartProvider not registered", "PluginTypeNotRegistered(ChartProvider)"},
      {PluginError::PluginTypeNotRegistered(PluginType::SearchSuggestionProvider),
       "Plugin type SearchSuggestionProvider not registered",
       "PluginTypeNotRegistered(SearchSuggestionProvider)"},
      {PluginError::PluginNotFound("x"), "Plugin 'x' not found", R"(PluginNotFound("x"))"},
      {PluginError::PluginAlreadyLoaded("x"), "Plugin 'x' is already loaded",
       R"(PluginAlreadyLoaded("x"))"},
      {PluginError::PluginNotLoaded("x"), "Plugin 'x' is not loaded", R"(PluginNotLoaded("x"))"},
      {PluginError::FunctionNotFound("search"), "Function 'search' not found in plugin",
       R"(FunctionNotFound("search"))"},
      {PluginError::InvalidArguments("x"), "Invalid arguments: x", R"(InvalidArguments("x"))"},
      {PluginError::InstantiationFailed("x"), "Plugin instantiation failed: x",
       R"(InstantiationFailed("x"))"},
      {PluginError::WasmLoadFailed("x"), "WASM loading failed: x", R"(WasmLoadFailed("x"))"},
      {PluginError::ManifestParseError("x"), "Manifest parsing failed: x",
       R"(ManifestParseError("x"))"},
      {PluginError::InvalidConfiguration("x"), "Invalid configuration: x",
       R"(InvalidConfiguration("x"))"},
      {PluginError::WasmExecutionError("x"), "WASM execution error: x",
       R"(WasmExecutionError("x"))"},
      {PluginError::SerializationError("x"), "Serialization error: x",
       R"(SerializationError("x"))"},
      {PluginError::DeserializationError("x"), "Deserialization error: x",
       R"(DeserializationError("x"))"},
      // A carried text holding braces is not taken for a placeholder.
      {PluginError::InvalidArguments("{}"), "Invalid arguments: {}", R"(InvalidArguments("{}"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
}

TEST(PluginError, DebugFormEscapesControlCharactersAndKeepsPrintableText) {
  // The left strings hold real control characters, while the raw strings on the right hold a
  // backslash and a letter. The NUL case passes its length, since a plain literal would end at the
  // NUL. A hex escape takes in all hex digits that follow it, so the blank after \x7f keeps the c
  // of c1 out of it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"(say "hi")", R"(PluginNotFound("say \"hi\""))"},
      {R"(C:\x)", R"(PluginNotFound("C:\\x"))"},
      {"a\nb\tc\rd", R"(PluginNotFound("a\nb\tc\rd"))"},
      {std::string("nul\0", 4), R"(PluginNotFound("nul\0"))"},
      {"\x1b[0m", R"(PluginNotFound("\u{1b}[0m"))"},
      {"caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5",
       "PluginNotFound(\"caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5\")"},
      {"del\x7f c1\xc2\x85", R"(PluginNotFound("del\u{7f} c1\u{85}"))"},
      {"bad \xff byte", "PluginNotFound(\"bad \xef\xbf\xbd byte\")"},
      {"it's", R"(PluginNotFound("it's"))"},
  };
  for (const auto& [text, debug] : cases) {
    EXPECT_EQ(PluginError::PluginNotFound(text).debug(), debug);
  }
}

}  // namespace
}  // namespace corvane::native::plugin

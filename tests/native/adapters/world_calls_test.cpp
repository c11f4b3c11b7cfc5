/*
 * Compares function signatures stated in the adapters' code with those read from the test
 * components, without loading an adapter or calling a plug-in. Exports have to match one to one.
 * Imports may be a part of what the host offers, but each needs a host function of the same name
 * and types. Signatures are compared as text, so a failure prints both sides.
 */
#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>
#include <vector>

#include "native/api/plugin/adapters/chart_provider/codec.h"
#include "native/api/plugin/adapters/content_importer/codec.h"
#include "native/api/plugin/adapters/content_resolver/codec.h"
#include "native/api/plugin/adapters/host_imports.h"
#include "native/api/plugin/adapters/lyrics_provider/codec.h"
#include "native/api/plugin/adapters/search_suggestions/codec.h"
#include "native/wasm/component.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {
namespace {

using namespace testing;
using wasm::FunctionInfo;
using wasm::Type;

// The adapters state each world's shapes in code; the test components are built from the
// worlds' interface files. A difference between the two would show only when a plug-in is
// asked the one function that drifted, so each world's every export and import is held against
// its test component here.
struct World {
  // Also selects the host functions and the host interface name in the import test.
  PluginType type;
  const char* fixture;
  // A function rather than its result, so the calls are fetched when a test runs and not while
  // kWorlds is being initialised.
  const bindings::WorldCalls& (*calls)();
};

const World kWorlds[] = {
    {PluginType::ContentResolver, "content_resolver", content_resolver::exported_calls},
    {PluginType::ChartProvider, "chart_provider", chart_provider::exported_calls},
    {PluginType::LyricsProvider, "lyrics_provider", lyrics_provider::exported_calls},
    {PluginType::SearchSuggestionProvider, "search_suggestions",
     search_suggestions::exported_calls},
    {PluginType::ContentImporter, "content_importer", content_importer::exported_calls},
};

// Taking a span lets vectors and other contiguous lists of types be passed alike.
std::string types_text(std::span<const Type> types) { return wasm::to_string(types); }

// Returns the component's exports or, if exported is false, its imports. When the bytes are no
// valid component, it marks the test as failed and returns an empty list, so the caller carries on
// with the next world.
std::vector<FunctionInfo> functions_of(const World& world, bool exported) {
  const std::string bytes = corvane::testing::read_file(fixture_path(world.fixture));
  auto component = wasm::Component::from_bytes(
      *plugin_loader_registry().engine(),
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(component) << component.error().message;
  if (!component) return {};
  return exported ? component->exported_functions() : component->imported_functions();
}

TEST(WorldCalls, EachWorldsExportsAreTheOnesItsTestComponentDeclares) {
  for (const World& world : kWorlds) {
    SCOPED_TRACE(world.fixture);
    // Keyed by interface and function name together, so that equal function names in two
    // interfaces stay apart.
    std::map<std::string, FunctionInfo> declared;
    for (FunctionInfo& f : functions_of(world, true)) {
      // The key is complete before emplace() runs, and std::move by itself moves nothing, so the
      // names are still there when they are read.
      declared.emplace(f.interface_name + "#" + f.name, std::move(f));
    }
    const bindings::WorldCalls& calls = world.calls();
    // The lookups below find calls that the component lacks; only the equal counts reveal an
    // export that the adapter does not know.
    EXPECT_EQ(calls.size(), declared.size()) << "the component exports functions no call names";
    for (const bindings::ExportCall& call : calls) {
      const auto found =
          declared.find(std::string(call.interface_name) + "#" + std::string(call.function_name));
      if (found == declared.end()) {
        ADD_FAILURE() << call.interface_name << " " << call.function_name << " is not exported";
        continue;
      }
      // A call states one result where the component has a list, so it is wrapped to be printed
      // the same way.
      const std::vector<Type> results = {call.result};
      EXPECT_EQ(types_text(found->second.params), types_text(call.params)) << call.function_name;
      EXPECT_EQ(types_text(found->second.results), types_text(results)) << call.function_name;
    }
  }
}

TEST(WorldCalls, EachTestComponentsImportsAreHostFunctionsOfItsWorldWithTheirTypes) {
  for (const World& world : kWorlds) {
    SCOPED_TRACE(world.fixture);
    const std::vector<host::HostFunction> offered = host::world_host_functions(world.type);
    const std::vector<FunctionInfo> imported = functions_of(world, false);
    // With no imports the loop below would pass without checking anything.
    EXPECT_FALSE(imported.empty());
    for (const FunctionInfo& f : imported) {
      EXPECT_EQ(f.interface_name, host::host_interface_name(world.type)) << f.name;
      // The name is enough for the search, as the interface was compared just above.
      const auto host = std::find_if(offered.begin(), offered.end(),
                                     [&](const host::HostFunction& h) { return h.name == f.name; });
      if (host == offered.end()) {
        ADD_FAILURE() << f.name << " is no host function of the world";
        continue;
      }
      std::vector<Type> results;
      // A host function without a result must match an import whose result list is empty.
      if (host->result) results.push_back(*host->result);
      EXPECT_EQ(types_text(f.params), types_text(host->params)) << f.name;
      EXPECT_EQ(types_text(f.results), types_text(results)) << f.name;
    }
  }
}

}  // namespace
}  // namespace corvane::native::plugin

/*
 * Loads components through the loader registry and checks both outcomes: adapters that report the
 * id and kind they were loaded with, and failures whose text names the step that was reached, be
 * it reading, creating or instantiating. Bad input is made in a temporary directory or borrowed
 * from the fixtures of other worlds. The last test covers components that load although their
 * world's exports are missing, so that the error comes with the first call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "native/api/plugin/plugin_response.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {
namespace {

using namespace testing;
using corvane::testing::TempDir;

class PluginLoading : public PluginFixtureTest {
 protected:
  // Takes a path, where load() takes a fixture name and would fail the test on an error. The id
  // "p" is part of the expected prefix below, so the two must change together. A load that
  // succeeds gives "<loaded>", which no case expects.
  std::string load_error(PluginType type, const std::string& path) {
    auto& registry = plugin_loader_registry();
    auto adapter = (*registry.loader_for(type))("p", path, registry.engine());
    if (adapter) return "<loaded>";
    // The kind is the same whichever step failed, so only the text can tell the steps apart.
    EXPECT_EQ(adapter.error().kind(), PluginError::Kind::WasmExecutionError);
    return adapter.error().text();
  }

  TempDir dir_;
};

TEST_F(PluginLoading, EveryKindHasALoaderWhoseAdapterReportsItsIdAndKind) {
  // The names are given with underscores; fixture_path() turns them into hyphens, so
  // content_resolver is read from plugin-content-resolver.wasm.
  const std::pair<PluginType, const char*> worlds[] = {
      {PluginType::ContentResolver, "content_resolver"},
      {PluginType::ChartProvider, "chart_provider"},
      {PluginType::LyricsProvider, "lyrics_provider"},
      {PluginType::SearchSuggestionProvider, "search_suggestions"},
      {PluginType::ContentImporter, "content_importer"},
  };
  for (const auto& [type, name] : worlds) {
    auto adapter = load(type, std::string("id-") + name, name);
    // load() returns null after a failure, and the checks below go through the pointer.
    ASSERT_TRUE(adapter) << name;
    EXPECT_EQ(adapter->id(), std::string("id-") + name);
    EXPECT_EQ(adapter->plugin_type(), type);
  }
}

TEST_F(PluginLoading, FailuresNameTheStepThatFailed) {
  // Only the path is formed here. The file is never written, so opening it has to fail.
  const std::string missing = dir_.path() / "missing.wasm";
  const std::string folder = dir_.path();
  const std::string fifo = dir_.path() / "fifo.wasm";
  // Without the FIFO its case would meet a missing file and expect the wrong reason.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string core = dir_.path() / "core.wasm";
  // The length has to be given: the literal starts with a zero byte, so it would otherwise become
  // an empty string. These eight bytes are the header of a core WebAssembly module, which is not a
  // component.
  corvane::testing::write_file(core, std::string("\0asm\1\0\0\0", 8));
  const std::string truncated = dir_.path() / "truncated.wasm";
  const std::string whole = corvane::testing::read_file(fixture_path("content_resolver"));
  // Half of a working component: the file starts correctly and breaks off in the middle.
  corvane::testing::write_file(truncated, whole.substr(0, whole.size() / 2));
  const std::string chart = fixture_path("chart_provider");
  const std::string extra = fixture_path("extra_import");
  const std::string wrong = fixture_path("wrong_import");
  const std::string lyrics = fixture_path("lyrics_provider");

  const std::string prefix = "Failed to load WASM for plugin 'p': ";
  struct Case {
    PluginType type;
    std::string path;
    std::string start;  // the whole text when `exact`
    bool exact;
  };
  const Case cases[] = {
      {PluginType::ContentResolver, missing,
       prefix + "Failed to read WASM file '" + missing + "': No such file or directory", true},
      {PluginType::ContentResolver, folder,
       prefix + "Failed to read WASM file '" + folder + "': Is a directory", true},
      // Refused at once: read by name, a FIFO would hold the load until a writer came.
      {PluginType::ContentResolver, fifo,
       prefix + "Failed to read WASM file '" + fifo + "': not a regular file", true},
      {PluginType::ContentResolver, core,
       prefix + "Failed to create component from '" + core + "': ", false},
      {PluginType::ContentResolver, truncated,
       prefix + "Failed to create component from '" + truncated + "': ", false},
      // A component of another world imports another host interface.
      {PluginType::ContentResolver, chart,
       prefix + "Failed to instantiate component from '" + chart + "': ", false},
      // storage-delete is the lyrics world's, not the content resolver's.
      {PluginType::ContentResolver, extra,
       prefix + "Failed to instantiate component from '" + extra + "': ", false},
      {PluginType::ChartProvider, lyrics,
       prefix + "Failed to instantiate component from '" + lyrics + "': ", false},
      // storage-get imported with another result type.
      {PluginType::ContentResolver, wrong,
       prefix + "Failed to instantiate component from '" + wrong + "': ", false},
  };
  for (const auto& c : cases) {
    const std::string error = load_error(c.type, c.path);
    // Texts that end in the interpreter's own words are compared only up to that point. The size
    // check then makes sure something follows the last colon.
    if (c.exact) {
      EXPECT_EQ(error, c.start);
    } else {
      EXPECT_TRUE(error.starts_with(c.start)) << error;
      EXPECT_GT(error.size(), c.start.size()) << "the interpreter's own text is missing";
    }
  }
}

// Missing exports do not stop a load, so an adapter in hand is no proof that its plug-in can
// answer.
TEST_F(PluginLoading, ComponentsWithoutTheWorldsExportsLoadAndFailWhenCalled) {
  using CR = ContentResolverCommand;
  for (const char* name : {"no_exports", "stray_export"}) {
    auto adapter = load(PluginType::ContentResolver, "empty", name);
    ASSERT_TRUE(adapter) << name;
    // Writing CR around both commands gives the braced list one element type; two different
    // command structs could not be deduced to a common one.
    for (CR command : {CR(CR::GetStreams{"x"}), CR(CR::GetHomeSections{})}) {
      EXPECT_EQ(error_of(adapter->handle(PluginRequest::ContentResolver{command})),
                "WASM execution error: Interface not found")
          << name;
    }
  }
  auto charts = load(PluginType::ChartProvider, "empty", "no_exports");
  ASSERT_TRUE(charts);
  EXPECT_EQ(
      error_of(charts->handle(PluginRequest::ChartProvider{ChartProviderCommand::GetCharts{}})),
      "WASM execution error: Interface not found");
}

}  // namespace
}  // namespace corvane::native::plugin

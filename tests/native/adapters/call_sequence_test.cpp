#include <gtest/gtest.h>

#include "native/api/plugin/plugin_response.h"
#include "tests/native/adapters/plugin_fixtures.h"

namespace corvane::native::plugin {
namespace {

using namespace testing;
using CR = ContentResolverCommand;
using CI = ContentImporterCommand;

class PluginCallSequence : public PluginFixtureTest {};

TEST_F(PluginCallSequence, RequestsOfAnotherKindAreRefusedWithTheirDebugForm) {
  const PluginRequest charts = PluginRequest::ChartProvider{ChartProviderCommand::GetCharts{}};
  const PluginRequest tracks = PluginRequest::ContentImporter{CI::GetTracks{"u"}};
  const PluginRequest search =
      PluginRequest::ContentResolver{CR::Search{"q", ContentSearchFilter::All, std::nullopt}};
  struct Case {
    PluginType type;
    const char* fixture;
    PluginRequest request;
    std::string text;
  };
  const Case cases[] = {
      {PluginType::ContentResolver, "content_resolver", charts,
       "Invalid request type for ContentResolver: ChartProvider(GetCharts)"},
      {PluginType::ChartProvider, "chart_provider", search,
       R"(Invalid request type for ChartProvider: ContentResolver(Search { query: "q", filter: All, page_token: None }))"},
      {PluginType::LyricsProvider, "lyrics_provider", tracks,
       R"(Invalid request type for LyricsProvider: ContentImporter(GetTracks { url: "u" }))"},
      {PluginType::SearchSuggestionProvider, "search_suggestions", charts,
       "Invalid request type for SearchSuggestionProvider: ChartProvider(GetCharts)"},
      {PluginType::ContentImporter, "content_importer", search,
       R"(Invalid request type for ContentImporter: ContentResolver(Search { query: "q", filter: All, page_token: None }))"},
  };
  for (const auto& c : cases) {
    auto adapter = load(c.type, "p", c.fixture);
    ASSERT_TRUE(adapter);
    const auto answer = adapter->handle(c.request);
    ASSERT_FALSE(answer) << c.fixture;
    EXPECT_EQ(answer.error(), PluginError::InvalidConfiguration(c.text));
  }
}

// The misfits export functions whose types differ from the world's; their bodies trap, so an
// answer other than the signature text would mean they had been called.
TEST_F(PluginCallSequence, LookupAndSignatureFailuresComeBeforeTheCall) {
  auto resolver = load(PluginType::ContentResolver, "m", "resolver_misfit");
  auto importer = load(PluginType::ContentImporter, "m", "importer_misfit");
  ASSERT_TRUE(resolver && importer);
  auto on_resolver = [&](CR c) {
    return error_of(resolver->handle(PluginRequest::ContentResolver{std::move(c)}));
  };
  auto on_importer = [&](CI c) {
    return error_of(importer->handle(PluginRequest::ContentImporter{std::move(c)}));
  };
  const std::string exec = "WASM execution error: ";
  const std::string params = exec + "Parameters did not match function signature. Expected ";
  const std::string results = exec + "Results did not match function signature. Expected ";

  EXPECT_EQ(on_resolver(CR::GetHomeSections{}), exec + "Interface not found");
  EXPECT_EQ(on_resolver(CR::GetStreams{"s"}), exec + "Function 'get-streams' not found");
  EXPECT_EQ(on_importer(CI::GetTracks{"u"}), exec + "Function 'get-tracks' not found");
  // A numeric id, and an optional page token where the world wants a required one.
  EXPECT_EQ(on_resolver(CR::GetArtistDetails{"1"}), params + "[u32] but got [string]");
  EXPECT_EQ(on_resolver(CR::MoreAlbumTracks{"a", "2"}),
            params + "[string, option<string>] but got [string, string]");

  // A record with one field more, one field less, or its fields in another order; an enum
  // with one case more; a result where the world has a bare bool. `only` is found on one side
  // of the message alone: the plug-in's declared types come first, the binding's second.
  struct Case {
    std::string error;
    std::string only;
    bool plugin_side;
  };
  const Case mismatches[] = {
      {on_resolver(CR::GetTrackDetails{"t"}), "popularity: u32", true},
      {on_resolver(CR::GetAlbumDetails{"a"}), "description: option<string> }, string>]", false},
      {on_resolver(CR::GetPlaylistDetails{"p"}), "[result<record { tracks: record", true},
      {on_importer(CI::GetCollectionInfo{"u"}), "podcast", true},
      {on_importer(CI::CanHandleUrl{"u"}), "[result<bool, string>]", true},
  };
  for (const auto& m : mismatches) {
    EXPECT_TRUE(m.error.starts_with(results)) << m.error;
    const auto got = m.error.find(" but got ");
    ASSERT_NE(got, std::string::npos) << m.error;
    const bool in_plugin_side = m.error.substr(0, got).find(m.only) != std::string::npos;
    const bool in_binding_side = m.error.substr(got).find(m.only) != std::string::npos;
    EXPECT_EQ(in_plugin_side, m.plugin_side) << m.error;
    EXPECT_EQ(in_binding_side, !m.plugin_side) << m.error;
  }
  EXPECT_TRUE(on_importer(CI::CanHandleUrl{"u"}).ends_with(" but got [bool]"));
}

}  // namespace
}  // namespace corvane::native::plugin

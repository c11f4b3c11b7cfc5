/*
 * Checks how plug-in requests are printed for debugging and how they are numbered. Each row of the
 * first table joins a request with its kind, its command number and its exact text, so a single
 * row covers the printer, plugin_type_of() and the order of the variants' alternatives. The second
 * table looks at the quoting of texts alone. No plug-in is loaded.
 */
#include "native/api/plugin/plugin_request.h"

#include <gtest/gtest.h>

#include "native/api/plugin/debug_text.h"
#include "native/api/plugin/plugin_response.h"

namespace corvane::native::plugin {
namespace {

using CR = ContentResolverCommand;
using LP = LyricsProviderCommand;
using SS = SearchSuggestionCommand;

constexpr auto kResolver = PluginType::ContentResolver;
constexpr auto kCharts = PluginType::ChartProvider;
constexpr auto kLyrics = PluginType::LyricsProvider;
constexpr auto kSuggestions = PluginType::SearchSuggestionProvider;
constexpr auto kImporter = PluginType::ContentImporter;

// The kind and the command number are written out by hand, so that the test does not take them
// from the code it checks.
struct Case {
  PluginRequest request;
  PluginType kind;
  std::size_t command;  // wire tag of the command
  std::string debug;
};

// The outer visit finds the request case, whose value is itself a variant of commands; the index
// of that inner variant is the result. A ContentResolver request holding Search gives 5.
std::size_t command_index(const PluginRequest& request) {
  return std::visit([](const auto& r) { return r.value.index(); }, request);
}

// A command without fields prints as its bare name, others list their fields in braces. Optional
// values print as None or Some("t"), while a required text such as the page token of
// MoreAlbumTracks prints without Some.
TEST(PluginRequestDebug, PrintsRequestsAndCommands) {
  const Case cases[] = {
      {PluginRequest::ChartProvider{ChartProviderCommand::GetCharts{}}, PluginType::ChartProvider,
       0, "ChartProvider(GetCharts)"},
      {PluginRequest::ContentResolver{CR::GetHomeSections{}}, kResolver, 10,
       "ContentResolver(GetHomeSections)"},
      {PluginRequest::ContentResolver{CR::MoreAlbumTracks{"a1", "2"}}, kResolver, 6,
       R"(ContentResolver(MoreAlbumTracks { id: "a1", page_token: "2" }))"},
      {PluginRequest::ContentResolver{CR::Search{"q", ContentSearchFilter::Playlist, std::nullopt}},
       kResolver, 5,
       R"(ContentResolver(Search { query: "q", filter: Playlist, page_token: None }))"},
      {PluginRequest::ContentResolver{CR::GetRadioTracks{"r", "t"}}, kResolver, 9,
       R"(ContentResolver(GetRadioTracks { id: "r", page_token: Some("t") }))"},
      {PluginRequest::ContentResolver{CR::LoadMore{"s", "m"}}, kResolver, 11,
       R"(ContentResolver(LoadMore { id: "s", more_link: "m" }))"},
      {PluginRequest::ContentResolver{CR::GetSegmentsForTrack{"x"}}, kResolver, 12,
       R"(ContentResolver(GetSegmentsForTrack { id: "x" }))"},
      {PluginRequest::ChartProvider{ChartProviderCommand::GetChartDetails{"top50"}}, kCharts, 1,
       R"(ChartProvider(GetChartDetails { id: "top50" }))"},
      {PluginRequest::LyricsProvider{LP::GetLyrics{{"T", "A", std::nullopt, 215000}}}, kLyrics, 0,
       R"(LyricsProvider(GetLyrics { metadata: TrackMetadata { title: "T", artist: "A", album: None, duration_ms: Some(215000) } }))"},
      {PluginRequest::LyricsProvider{LP::GetLyricsById{"7"}}, kLyrics, 2,
       R"(LyricsProvider(GetLyricsById { id: "7" }))"},
      {PluginRequest::SearchSuggestionProvider{SS::GetSuggestions{"abc", 10, true}}, kSuggestions,
       0,
       R"(SearchSuggestionProvider(GetSuggestions { query: "abc", limit: Some(10), include_entities: true }))"},
      {PluginRequest::SearchSuggestionProvider{SS::GetDefaultSuggestions{std::nullopt, false}},
       kSuggestions, 1,
       R"(SearchSuggestionProvider(GetDefaultSuggestions { limit: None, include_entities: false }))"},
      {PluginRequest::ContentImporter{ContentImporterCommand::GetTracks{"https://x/p?a=1"}},
       kImporter, 2, R"(ContentImporter(GetTracks { url: "https://x/p?a=1" }))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(debug_string(c.request), c.debug);
    EXPECT_EQ(plugin_type_of(c.request), c.kind) << c.debug;
    // The enum value of a kind must equal the position of its request in the variant. Reordering
    // one of the two without the other breaks this.
    EXPECT_EQ(c.request.index(), static_cast<std::size_t>(c.kind)) << c.debug;
    // A command inserted in front of others shifts the numbers of those behind it, which shows
    // here.
    EXPECT_EQ(command_index(c.request), c.command) << c.debug;
  }
}

TEST(PluginRequestDebug, QuotesTextsLikeLiterals) {
  // The length 5 keeps the zero byte and the x after it in the text. The bytes c2 85 are a single
  // control character, U+0085, and so give one escape, not two. The byte ff is not valid UTF-8 and
  // is replaced by U+FFFD, whose bytes are ef bf bd.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"it's", R"("it's")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"a\\b", R"("a\\b")"},
      {"l1\nl2\r\t", R"("l1\nl2\r\t")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5",
       "\"caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5\""},
      {"a::b", R"("a::b")"},
      {"bad\xff", "\"bad\xef\xbf\xbd\""},
      {"", R"("")"},
  };
  for (const auto& [text, quoted] : cases) EXPECT_EQ(debug_quoted(text), quoted) << text;
}

}  // namespace
}  // namespace corvane::native::plugin

// Track matching as the app uses it: one target scored against a page of search results, on the
// UI thread, so a page must score well within a frame.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "native/api/matching/matching.h"

namespace {

using corvane::native::matching::MatchTrack;

std::vector<MatchTrack> candidates(int count, std::size_t title_length) {
  std::vector<MatchTrack> out;
  for (int i = 0; i < count; ++i) {
    std::string title = "Song number " + std::to_string(i) + " (Live at the Hall) - Remastered";
    while (title.size() < title_length) title += " and more words";
    out.push_back({title,
                   {"Artist " + std::to_string(i % 7), "Guest Singer"},
                   "Album " + std::to_string(i % 3),
                   180000 + static_cast<std::uint64_t>(i) * 1000});
  }
  return out;
}

void ScoreAPage(benchmark::State& state) {
  const MatchTrack target{"Song number 3 (Live)", {"Artist 3", "Guest Singer"}, "Album 0", 183500};
  const auto page =
      candidates(static_cast<int>(state.range(0)), static_cast<std::size_t>(state.range(1)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(corvane::native::matching::score_tracks(target, page));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Short titles take the one-word path of the common-subsequence measure, long ones the row path.
BENCHMARK(ScoreAPage)->Args({50, 40})->Args({50, 200});

void StrongMatch(benchmark::State& state) {
  const MatchTrack a{
      "Bohemian Rhapsody - Remastered 2011", {"Queen"}, "A Night at the Opera", 354000};
  const MatchTrack b{"Bohemian Rhapsody", {"Queen"}, std::nullopt, 355000};
  for (auto _ : state) benchmark::DoNotOptimize(corvane::native::matching::is_strong_match(a, b));
}
BENCHMARK(StrongMatch);

}  // namespace

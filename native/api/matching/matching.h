#pragma once

// Track matching: whether two tracks from different sources are the same song, and how close
// each candidate is to a target. Pure functions: no state, no locks, no failures.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::native::matching {

struct MatchTrack {
  std::string title;
  std::vector<std::string> artists;
  std::optional<std::string> album;
  std::optional<std::uint64_t> duration_ms;

  bool operator==(const MatchTrack&) const = default;
};

// Lower-cased, "&" spelled "and", ASCII punctuation turned into spaces, white space collapsed.
std::string normalize_text(std::string_view text);

// The title without parenthesised parts, featured artists and version words.
std::string simplify_title(std::string_view title);

// 0..1; 1 for texts that normalise alike, 0 when either is blank.
double text_similarity(std::string_view a, std::string_view b);

// 0..1; 0 when either list has no non-blank name.
double artist_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b);

// 0..1 from the absolute and relative difference; 0.35 when either length is unknown or 0.
double duration_similarity(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b);

// One score 0..1 per candidate, in candidate order.
std::vector<double> score_tracks(const MatchTrack& target,
                                 const std::vector<MatchTrack>& candidates);

// Same (or simplified-same) title, and artists that agree unless one side names none.
bool is_strong_match(const MatchTrack& a, const MatchTrack& b);

// The edit-distance measures the similarity is built from, on UTF-16 units; exposed for tests.
namespace detail {
// round(100 × 2·LCS / (|a| + |b|)); 0 when both are empty.
int percent(const std::u16string& a, const std::u16string& b);
// The best percent of the shorter text against windows of the longer one.
int partial_percent(const std::u16string& a, const std::u16string& b);
std::size_t lcs_length(const std::u16string& a, const std::u16string& b);
}  // namespace detail

}  // namespace corvane::native::matching

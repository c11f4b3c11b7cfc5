/*
 * Plain values for lyrics and lyrics matches, compared field by field. Tokens nest in lines and
 * lines in PluginLyrics. The types check nothing themselves: neither the order of times nor the
 * agreement of sync_type with the filled fields is enforced here.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The answers of a lyrics-provider plug-in.
namespace corvane::native::plugin {

enum class LyricsSyncType { None, Line, Syllable };

struct LyricsToken {
  std::uint32_t offset_ms = 0;
  std::string text;
  bool operator==(const LyricsToken&) const = default;
};

struct LyricsLine {
  std::uint32_t start_ms = 0;
  // No value is distinct from a duration of 0, also when two lines are compared.
  std::optional<std::uint32_t> duration_ms;
  std::string content;
  // An absent list and an empty one are different values and compare unequal.
  std::optional<std::vector<LyricsToken>> tokens;
  bool operator==(const LyricsLine&) const = default;
};

struct PluginLyrics {
  std::optional<std::string> plain;
  std::optional<std::string> lrc;
  std::optional<std::vector<LyricsLine>> lines;
  bool is_instrumental = false;
  // Starts as None, so code that fills lines must set this as well; nothing derives it.
  LyricsSyncType sync_type = LyricsSyncType::None;
  bool operator==(const PluginLyrics&) const = default;
};

struct LyricsMetadata {
  std::optional<std::string> source;
  std::optional<std::string> author;
  std::optional<std::string> language;
  std::optional<std::string> copyright;
  bool is_verified = false;
  bool operator==(const LyricsMetadata&) const = default;
};

struct LyricsMatch {
  std::string id;
  std::string title;
  std::string artist;
  std::optional<std::string> album;
  std::optional<std::uint64_t> duration_ms;
  LyricsSyncType sync_type = LyricsSyncType::None;
  bool operator==(const LyricsMatch&) const = default;
};

}  // namespace corvane::native::plugin

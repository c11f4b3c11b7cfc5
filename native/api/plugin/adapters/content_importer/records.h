/*
 * Plain value records for an imported collection and its tracks, with optional fields for what a
 * plug-in may leave out.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The answers of a content-importer plug-in.
namespace corvane::native::plugin {

enum class ImportCollectionType { Playlist, Album };

struct ImportCollectionSummary {
  std::string title;
  // A summary whose kind is not set counts as a playlist.
  ImportCollectionType kind = ImportCollectionType::Playlist;
  std::optional<std::string> description;
  std::optional<std::string> owner;
  std::optional<std::string> thumbnail_url;
  std::optional<std::uint32_t> track_count;
  // Compares member by member; an absent optional differs from a present empty string or a present
  // count of 0.
  bool operator==(const ImportCollectionSummary&) const = default;
};

struct ImportTrackItem {
  std::string title;
  std::vector<std::string> artists;
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> album_title;
  std::optional<std::uint64_t> duration_ms;
  bool is_explicit = false;
  std::optional<std::string> url;
  std::optional<std::string> source_id;
  bool operator==(const ImportTrackItem&) const = default;
};

}  // namespace corvane::native::plugin

#pragma once

// Local music: walks music folders and reads each audio file's tags, audio properties and
// front cover. Blocking file work, meant for the bridge's pool threads; no state between calls.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace corvane::native::local_music {

struct LocalTrackMeta {
  std::string path;
  std::optional<std::string> title;
  std::vector<std::string> artists;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::uint32_t> year;
  std::optional<std::string> genre;
  std::optional<std::uint64_t> duration_ms;
  std::optional<std::string> artwork_path;
  std::uint64_t file_size = 0;
};

// Every readable audio file under the folders, in walk order; folders that do not exist and
// files that cannot be read are left out.
std::vector<LocalTrackMeta> scan_audio_files(const std::vector<std::string>& folders,
                                             const std::string& artwork_dir);

// Appends every readable audio file under the folder, walking into sub-folders (links to
// folders included, but never into a folder already on the way down).
void scan_audio_dir(const std::string& dir, const std::string& artwork_dir,
                    std::vector<LocalTrackMeta>& out);

// One file; the error texts name the stage that failed.
std::expected<LocalTrackMeta, std::string> read_track_meta(const std::string& path,
                                                           const std::string& artwork_dir);

// Four leading digits after optional white space ("2011-05-03" gives 2011, "99" none).
std::optional<std::uint32_t> parse_year(const std::string& text);

// The audio file extensions the walk reads, compared without regard to case.
bool is_audio_extension(const std::string& extension);

}  // namespace corvane::native::local_music

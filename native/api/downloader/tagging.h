#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/api/plugin/models.h"

// What a downloaded file holds and the track's metadata written into it.
namespace corvane::native::downloader {

enum class AudioContainer {
  Aac,
  Aiff,
  Ape,
  Flac,
  Mpeg,
  Mp4,
  Mpc,
  OggOpus,
  OggVorbis,
  OggSpeex,
  Wav,
  WavPack
};

// "aac", "aiff", ... the extension a finished file of that container gets.
std::string_view container_extension(AudioContainer container);

// The container the file's bytes hold, from their content alone; none when the file cannot be
// read or holds nothing known.
std::optional<AudioContainer> probe_audio_container(const std::string& path);
std::optional<AudioContainer> probe_audio_container_bytes(const std::vector<std::uint8_t>& head,
                                                          const std::string& path);

// A cover picture to embed.
struct CoverPicture {
  std::string mime_type;  // "image/png", "image/jpeg", ...
  std::vector<std::uint8_t> data;
};

// The MIME type of an image by its leading bytes (PNG, JPEG, GIF, BMP, TIFF); none for
// anything else or fewer than 8 bytes.
std::optional<std::string> image_mime_type(const std::vector<std::uint8_t>& bytes);

// No artwork, the text of why it could not be had, or the picture.
using ArtworkOutcome = std::variant<std::monostate, std::string, CoverPicture>;

// Writes title, artists, album, year, lyrics, comment and the cover into the file. The tags are
// saved even when the artwork failed; that failure is then the answer's error.
std::expected<void, std::string> tag_downloaded_file(const std::string& path,
                                                     const plugin::Track& track,
                                                     const ArtworkOutcome& artwork);

}  // namespace corvane::native::downloader

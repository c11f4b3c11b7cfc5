#pragma once

// The cover folder of local music: each embedded picture is stored once, as a small JPEG
// named by the SHA-256 of the picture's bytes. Files there are never rewritten or removed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::native::local_music {

// 64 lower-case hexadecimal digits.
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// The picture scaled to fit 512 × 512 and encoded as JPEG at quality 75; none when the bytes
// are not a picture this library decodes, or the picture is too large to decode.
std::optional<std::vector<std::uint8_t>> cover_jpeg(std::span<const std::uint8_t> picture);

// The cover file of `picture` inside `cover_dir`, made on first use (the JPEG, or the bytes
// unchanged when they cannot be converted); none when it could not be written.
std::optional<std::string> store_cover(std::span<const std::uint8_t> picture,
                                       const std::string& cover_dir);

}  // namespace corvane::native::local_music

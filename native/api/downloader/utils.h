#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "native/api/plugin/models.h"

// Stream choice and file naming of the downloads.
namespace corvane::native::downloader {

// "Low", "Medium" or "High"; every other text (also "lossless") reads as "Medium".
std::string normalize_quality_label(std::string_view label);

// An http(s) address that does not expire within the next minute.
bool is_stream_usable(const plugin::StreamSource& stream);
bool is_stream_usable(const plugin::StreamSource& stream, std::uint64_t now_seconds);

// The file extension (no dot) of a container or MIME name; none for a text that cannot be one.
std::optional<std::string> normalize_audio_extension(std::string_view text);

// The extension for a stream: from its format when that names one, else from the address's
// suffix, else "m4a".
std::string download_file_extension(const std::optional<std::string>& format, std::string_view url);

// One part of a file name: no character that a file system refuses or reads as a separator,
// no leading or trailing white space, no trailing dots or spaces before the cut to `max`
// characters; "unknown" when nothing is left.
std::string sanitize_file_name_part(std::string_view text, std::size_t max);

// "Title - Artist, Artist [1a2b3c4d].ext"; the hash of the track's id keeps tracks of the same
// title and artists apart.
std::string build_download_file_name(const plugin::Track& track, std::string_view ext);

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view data);

// Deletes the file when the path is not empty and something is there.
std::error_code remove_file_if_exists(const std::string& path);

// "404 Not Found"; a code without a standard reason reads "599 <unknown status code>".
std::string status_text(std::uint16_t status);

// Seconds since 1970 (0 before it).
std::uint64_t unix_seconds_now();

}  // namespace corvane::native::downloader

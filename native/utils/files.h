#pragma once

#include <expected>
#include <string>

namespace corvane::native::utils {

// Opens a file to read without ever waiting for it. Opening a FIFO, a device or a socket by
// name can block the thread for good (a FIFO waits for a writer), and a name seen as a file
// may be swapped for one of those before it is opened: the open does not wait, and what it
// opened is refused unless it is a regular file or a folder (whose reads fail on their own).
// The descriptor is the caller's to close; the error is the system's text or "not a regular
// file".
std::expected<int, std::string> open_without_waiting(const std::string& path);

// The whole content of a file opened as above.
std::expected<std::string, std::string> read_whole_file(const std::string& path);

}  // namespace corvane::native::utils

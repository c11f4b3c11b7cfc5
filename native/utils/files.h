#pragma once

#include <expected>
#include <string>

#include "bridge/file_opening.h"

namespace corvane::native::utils {

// The native readers open what they are named as every reader does (bridge/file_opening.h).
using files::open_without_waiting;

// The whole content of a file opened as above.
std::expected<std::string, std::string> read_whole_file(const std::string& path);

}  // namespace corvane::native::utils

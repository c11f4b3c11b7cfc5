#pragma once
#include <string>
#include <vector>

namespace corvane::runner {

// The arguments the app module gets: everything after the program name, in order. An
// argument that is not valid UTF-8 keeps its place as an empty text.
std::vector<std::string> entryArguments(int argc, const char* const* argv);

}  // namespace corvane::runner

#pragma once
#include <string>
#include <vector>

namespace corvane::runner {

// The arguments the app module gets: everything after the program name, in order. An
// argument that is not valid UTF-8 keeps its place as an empty text.
std::vector<std::string> entryArguments(int argc, const char* const* argv);

// Where the system gives the arguments apart from argv (as UTF-16 on Windows): of `all`, every
// argument after the program name, keeps those whose argv entry Qt left in place. `given` is
// argv as Qt got it, `argc`/`argv` what Qt left. When the two splits disagree on the count, all
// are kept rather than guessing which ones Qt took.
std::vector<std::string> argumentsLeftByQt(std::vector<std::string> all,
                                           const std::vector<char*>& given, int argc,
                                           char** argv);

}  // namespace corvane::runner

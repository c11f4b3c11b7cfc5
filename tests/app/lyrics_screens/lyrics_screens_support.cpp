/*
 * Starts the Qt application and the native library once, before the first test runs.
 */
#include "tests/app/lyrics_screens/lyrics_screens_support.h"

namespace corvane::app::testing {
namespace {

// Registered during static initialisation; Google Test takes ownership and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new LyricsEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace
}  // namespace corvane::app::testing

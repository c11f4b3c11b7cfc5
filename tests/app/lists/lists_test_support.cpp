#include "tests/app/lists/lists_test_support.h"

namespace corvane::app::lists::testing {
namespace {

// The widget application, once for the program.
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new app::testing::AppEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace
}  // namespace corvane::app::lists::testing

#include "tests/app_support/app_test_support.h"

namespace {

// The application is ended before the process's exit: the services and the native library end
// with it, while Qt's own globals still exist. The test framework owns its environments.
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new corvane::app::testing::AppEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace

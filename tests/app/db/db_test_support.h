#pragma once

#include "tests/app_support/app_test_support.h"

namespace corvane::app::db::testing {

using app::testing::app;
using app::testing::await;
using app::testing::drainEvents;
using app::testing::folderOf;
using app::testing::LogCapture;
using app::testing::waitUntil;

}  // namespace corvane::app::db::testing

#pragma once

#include <QApplication>
#include <QCoroTask>

#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::testing {


}  // namespace corvane::app::testing

#pragma once

#include "tests/app_support/app_root_test_support.h"

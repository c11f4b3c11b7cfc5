// What the app's test programs read in nearly every file, parsed once for all of them.
#pragma once

#include "app/precompiled.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "app/bridge/generated/api.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::bridge::testing {

using app::testing::app;
using app::testing::await;
using app::testing::runEventsFor;
using app::testing::waitUntil;

// The test probes of the library the tests load.
struct Probes {
  wire::SyncAnswer (*echo)(const char*, const std::uint8_t*, std::int32_t);
  std::int32_t (*handleCount)(const char*, std::uint64_t);
  bool (*isBound)(const char*);
  wire::SyncAnswer (*newPluginInfo)(const char*);
  void (*streamTexts)(std::int64_t, std::int32_t, bool);
  static Probes& get();
};

// Bytes out of a synchronous answer, which is then given back.
QByteArray takeAnswer(wire::SyncAnswer answer);

// A PluginInfo handle registered by the test build of the library.
std::shared_ptr<PluginInfo> newPluginInfo(const char* name);

// The count the library's table holds for a handle, -1 once the key is gone.
inline std::int32_t countOf(const NativeHandle& h) {
  return Probes::get().handleCount(h.typeName(), h.nativeKey());
}

inline QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace corvane::app::bridge::testing

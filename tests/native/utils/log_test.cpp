#include "native/utils/log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvane::native::log {
namespace {

TEST(NativeLog, SinkReceivesLinesAtOrAboveTheLevel) {
  std::vector<std::string> lines;
  set_sink([&](Level, std::string_view name, std::string_view message) {
    lines.push_back(std::string(name) + ": " + std::string(message));
  });
  set_level(Level::info);
  debug("Test", "hidden");
  info("Test", "shown");
  error("Other", "also shown");
  set_sink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"Test: shown", "Other: also shown"}));
}

TEST(NativeLog, WithoutASinkNothingIsWritten) {
  if (std::getenv("CORVANE_LOG")) GTEST_SKIP() << "CORVANE_LOG asks for the lines";
  set_level(Level::debug);
  ::testing::internal::CaptureStderr();
  for (const Level level : {Level::debug, Level::info, Level::warning, Level::error}) {
    write(level, "Test", "a line");
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  set_level(Level::info);
}

}  // namespace
}  // namespace corvane::native::log

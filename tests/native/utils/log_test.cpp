#include "native/utils/log.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvane::native::log

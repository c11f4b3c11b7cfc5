#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

int argc = 1;
char arg0[] = "app_events_tests";
char* argv[] = {arg0, nullptr};

// One widget application for the program, taken down before the process's exit handlers run.
class EventsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc, argv); }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(
    new EventsEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace

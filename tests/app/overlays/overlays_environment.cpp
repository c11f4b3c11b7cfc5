#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

int argc = 1;
char arg0[] = "app_overlays_tests";
char* argv[] = {arg0, nullptr};

class OverlaysEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { app_ = std::make_unique<QApplication>(argc, argv); }
  // Before the process's exit: the services and the native library end with the application
  // object, while Qt's own globals still exist.
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* environment = ::testing::AddGlobalTestEnvironment(
    new OverlaysEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace

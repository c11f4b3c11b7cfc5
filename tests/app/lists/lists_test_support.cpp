#include "tests/app/lists/lists_test_support.h"

namespace corvane::app::lists::testing {
namespace {

// The widget application, once for the program.
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char arg0[] = "app_lists_tests";
    static char* argv[] = {arg0, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* environment =
    ::testing::AddGlobalTestEnvironment(new Environment);  // NOLINT(cppcoreguidelines-owning-memory)

}  // namespace
}  // namespace corvane::app::lists::testing

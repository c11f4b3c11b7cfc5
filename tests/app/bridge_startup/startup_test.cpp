#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include "app/bridge/generated/api.h"
#include "bridge/interface_hash.h"
#include "tests/app/bridge/bridge_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::bridge {
namespace {

using testing::await;

int argc = 1;
char arg0[] = "app_bridge_startup_tests";
char* argv[] = {arg0, nullptr};

QString messageOf(QCoro::Task<void> task) {
  try {
    await(std::move(task));
  } catch (const BridgeException& e) {
    return e.message();
  }
  return {};
}

// The start-up in the order a process meets it; the bridge exists once per process.
TEST(NativeLibStartup, RefusesUntilAMatchingLibraryIsOpened) {
  QCoreApplication app(argc, argv);
  NativeLib& lib = NativeLib::instance();
  // The library stays open to the process's end: a run repeated in the same process (the
  // stress runner's) meets it open and cannot see the start-up again.
  if (lib.isInitialized()) GTEST_SKIP() << "the process has started the library already";

  // Before start-up every function fails with the not-initialised error, synchronous ones too.
  EXPECT_THROW(matching::normalizeText(QStringLiteral("x")), BridgeStateError);
  EXPECT_THROW((void)bridge::initApp(), BridgeStateError);
  EXPECT_THROW((void)lib.api(), BridgeStateError);

  // A file by the library's name that is no library: the system's load error, naming it. (A
  // folder without the file would not do: the plain name is then looked up beside the app
  // library, where the build's real one is.)
  corvane::testing::TempDir broken;
  corvane::testing::write_file(broken / "libcorvane_native.so", "not a library");
  qputenv(NativeLib::kFolderVariable, broken.path().c_str());
  try {
    await(lib.init());
    FAIL() << "a missing library was opened";
  } catch (const BridgeLoadError& e) {
    EXPECT_TRUE(e.message().contains(QStringLiteral("libcorvane_native.so"))) << e.what();
  }
  EXPECT_FALSE(lib.isInitialized());

  // A library built from another interface is refused, naming both hashes.
  qputenv(NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/tests/native-other-interface");
  const QString refused = messageOf(lib.init());
  EXPECT_TRUE(refused.contains(QStringLiteral("out of sync"))) << refused.toStdString();
  EXPECT_TRUE(refused.contains(QString::number(wire::kInterfaceHash)));
  EXPECT_TRUE(refused.contains(QString::number(wire::kInterfaceHash ^ 0x5a5a5a5a)));
  EXPECT_FALSE(lib.isInitialized());

  // The development build folder, relative to the current folder, when no override is set.
  qunsetenv(NativeLib::kFolderVariable);
  QDir::setCurrent(QStringLiteral(CORVANE_BINARY_DIR "/.."));
  const QString buildFolder = QDir(QStringLiteral(CORVANE_BINARY_DIR)).dirName();
  if (buildFolder != QStringLiteral("build")) {
    qputenv(NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/bin");
  }
  await(lib.init());
  EXPECT_TRUE(lib.isInitialized());
  EXPECT_TRUE(lib.description().endsWith(QStringLiteral("/bin/libcorvane_native.so")))
      << lib.description().toStdString();

  // A second start-up fails and leaves the working bridge alone.
  EXPECT_TRUE(messageOf(lib.init()).contains(QStringLiteral("twice")));
  EXPECT_TRUE(lib.isInitialized());
  await(bridge::initApp());
}

}  // namespace
}  // namespace corvane::app::bridge

#include "tests/app_support/app_test_support.h"

#include <QAbstractAnimation>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

#include "app/bridge/native_lib.h"
#include "app/core/theme/motion.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::testing {

namespace {
QApplication*& instance() {
  static QApplication* application = nullptr;
  return application;
}

// Test programs run side by side, and every one is named alike: without a home of its own each
// would install plug-ins, keep settings and caches in the same folders as the others (one
// test removing a plug-in another is installing). Tests that need a particular home still set
// these variables themselves, which is why this runs before any test does.
struct OwnHomes {
  corvane::testing::TempDir root;
  OwnHomes() {
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      const auto folder = root.path() / name;
      std::filesystem::create_directories(folder);
      qputenv(name, QByteArray::fromStdString(folder.string()));
    }
  }
};
const OwnHomes ownHomes;

// No test reaches a server on the internet unless it points a service at one of its own: the
// answers of the real ones change over time, and a machine without a network fails otherwise.
// A global environment, since the addresses are the core's statics, set up before any test but
// in no defined order among the program's other statics.
class LocalServersOnly : public ::testing::Environment {
 public:
  void SetUp() override {
    updater::environment() = offlineUpdateEnvironment();
    plugins::PluginBootstrapService::hostedCatalogueUrl =
        QStringLiteral("http://127.0.0.1:9/repositories.json");
  }
};
[[maybe_unused]] const auto* const localServersOnly =
    ::testing::AddGlobalTestEnvironment(new LocalServersOnly);
}  // namespace

updater::UpdateEnvironment offlineUpdateEnvironment() {
  updater::UpdateEnvironment offline;
  const QString nowhere = QStringLiteral("http://127.0.0.1:9");
  offline.endpoints.releaseInfoUrl = nowhere + QStringLiteral("/releases/latest");
  offline.endpoints.mirrorReleaseUrl = nowhere + QStringLiteral("/best_release.json");
  offline.endpoints.changelogUrl = nowhere + QStringLiteral("/CHANGELOG.md");
  return offline;
}

QApplication& app() {
  static int argc = 1;
  static char arg0[] = "corvane_app_tests";
  static char* argv[] = {arg0, nullptr};
  if (instance() == nullptr) {
    // Tearing Qt down among the other statics at exit crashes: the object is kept, not owned
    // by a static.
    if (auto* made = qobject_cast<QApplication*>(QCoreApplication::instance())) return *made;
    if (QCoreApplication::instance() != nullptr) {
      ADD_FAILURE() << "the test made a core application where widgets need a widget one";
      std::abort();
    }
    instance() = new QApplication(argc, argv);
  }
  return *instance();
}

QCoro::Task<> startNativeLibOnce() {
  if (bridge::NativeLib::instance().isInitialized()) co_return;
  auto init = bridge::NativeLib::instance().init();
  co_await init;
}

void closeApp() {
  delete instance();
  instance() = nullptr;
}

bool waitUntil(const std::function<bool()>& condition) {
  ensureEventLoop();
  return QTest::qWaitFor(condition, kWaitLimitMs);
}

void runEventsFor(int ms) {
  ensureEventLoop();
  QTest::qWait(ms);
}

void drainEvents() {
  ensureEventLoop();
  // Handled events can post more (a queued answer, a watcher's signal): run a few rounds.
  for (int round = 0; round < 5; ++round) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

namespace {

void sendWheel(QWidget* target, QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
  const QPointF at = QRectF(target->rect()).center();
  QWheelEvent event(at, target->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                    phase, false);
  // As the window system delivers it; sendEvent would mark it as sent by the program.
  QSpontaneKeyEvent::setSpontaneous(&event);
  qApp->notify(target, &event);
}

}  // namespace

void trackpadScroll(QWidget* target, QPoint pixels, Qt::ScrollPhase phase) {
  sendWheel(target, pixels, pixels, phase);
}

void wheelNotches(QWidget* target, QPoint notches) {
  sendWheel(target, QPoint(), notches * 120, Qt::NoScrollPhase);
}

namespace {

// Counts the animation timer's ticks while it runs.
class FrameCounter : public QAbstractAnimation {
 public:
  int duration() const override { return -1; }
  int ticks = 0;

 protected:
  void updateCurrentTime(int) override { ++ticks; }
};

}  // namespace

bool waitForFrame() {
  ensureEventLoop();
  // The timer ticks its animations in the order they started, so every one already running
  // (a drag scroller started by the move before) has had this frame when the counter has.
  FrameCounter counter;
  counter.start();
  const int started = counter.ticks;
  return waitUntil([&] { return counter.ticks > started; });
}

PointerDrag::PointerDrag(QWindow* window, QPoint from) : window_(window), at_(from) {
  QTest::mousePress(window_, Qt::LeftButton, {}, at_);
  EXPECT_TRUE(waitForFrame());
}

PointerDrag::~PointerDrag() {
  if (down_) release();
}

void PointerDrag::moveTo(QPoint to, int steps) {
  const QPoint from = at_;
  for (int step = 1; step <= steps; ++step) {
    at_ = from + (to - from) * step / steps;
    QTest::mouseMove(window_, at_);
    EXPECT_TRUE(waitForFrame());
  }
}

void PointerDrag::release() {
  down_ = false;
  QTest::mouseRelease(window_, Qt::LeftButton, {}, at_);
  EXPECT_TRUE(waitForFrame());
}

void dragThroughWindow(QWindow* window, QPoint from, QPoint to, int steps) {
  PointerDrag drag(window, from);
  drag.moveTo(to, steps);
  drag.release();
}

void startNativeLibrary(const QByteArray& folder) {
  auto& library = bridge::NativeLib::instance();
  if (library.isInitialized()) return;
  qputenv(bridge::NativeLib::kFolderVariable, folder);
  await(library.init());
}

std::string testComponent(const std::string& name) {
  return corvane::testing::read_file(std::string(CORVANE_SOURCE_DIR "/tests/fixtures/wasm/") +
                                     name + ".wasm");
}

void packTestPlugin(const std::filesystem::path& path, const std::string& manifestJson,
                    const std::string& component) {
  corvane::testing::write_cvx(
      path, {corvane::testing::CvxEntry::file("manifest.json", manifestJson),
             corvane::testing::CvxEntry::file("plugin.wasm", testComponent(component))});
}

namespace {
LogCapture*& current() {
  static LogCapture* capture = nullptr;
  return capture;
}
}  // namespace

LogCapture::LogCapture() {
  current() = this;
  previous_ = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
  qInstallMessageHandler(previous_);
  current() = nullptr;
}

void LogCapture::handle(QtMsgType, const QMessageLogContext& context, const QString& message) {
  if (current()) current()->lines_ << QString::fromUtf8(context.category) + ": " + message;
}

StillAnimationClock::StillAnimationClock() {
  install();
  holdMotionClockForTesting(motionClockMs());
}

StillAnimationClock::~StillAnimationClock() {
  holdMotionClockForTesting(std::nullopt);
  uninstall();
}

void holdAnimationsAt(const QObject* root, int ms) {
  for (QAbstractAnimation* animation : root->findChildren<QAbstractAnimation*>()) {
    if (animation->state() == QAbstractAnimation::Stopped) continue;
    animation->pause();
    animation->setCurrentTime(ms);
  }
  drainEvents();
}

}  // namespace corvane::app::testing

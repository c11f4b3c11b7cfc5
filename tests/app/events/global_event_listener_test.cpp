/*
 * Publishes events on the plug-in bus and the global error bus and checks what the listener makes
 * of them: a snackbar, a log line, both or neither. The shownBy helper publishes, drains the event
 * loop and compares the messenger's snackbar before and after. Time comes from the fixture's now,
 * which the tests advance themselves because the listener holds back repeated texts for two
 * seconds.
 */
#include "app/screens/widgets/global_event_listener.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "app/bridge/generated/api.h"
#include "app/core/services/snackbar_service.h"
#include "app/routes/app_router.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "tests/app/events/events_test_support.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;
using namespace bridge;
using events::testing::drainEvents;
using events::testing::LogCapture;

// Another kind of app error, which is only logged.
class OtherError : public AppError {
 public:
  QString toString() const override { return QStringLiteral("something else"); }
};

// The listener around a page in a root with the app's snackbar messenger, on a clock the test
// moves by hand.
class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root.resize(900, 600);
    new QVBoxLayout(&root);
    root.layout()->setContentsMargins(0, 0, 0, 0);
    messenger = new ScaffoldMessenger(&root);
    SnackbarService::messengerKey().attach(messenger);
    listener = new GlobalEventListener(new QLabel("page"), key, nullptr, &root);
    // The callback reads now afresh on each call, so changing that field is enough to let time
    // pass without waiting.
    listener->setClock([this] { return now; });
    root.layout()->addWidget(listener);
    root.show();
  }
  // The key is static and outlives the fixture, so it must let go of the messenger before the
  // fixture's widgets are destroyed.
  void TearDown() override { SnackbarService::messengerKey().attach(nullptr); }

  // Delivers what `publish` puts on a bus; the text of the snackbar it brought up, if any.
  std::optional<QString> shownBy(const std::function<void()>& publish) {
    // A QPointer turns null if the old snackbar is deleted during delivery, so a new one that
    // lands at the same address still counts as new.
    QPointer<Snackbar> before = messenger->currentSnackbar();
    publish();
    drainEvents();
    Snackbar* after = messenger->currentSnackbar();
    // A repeat that the listener holds back leaves the current snackbar in place, so an unchanged
    // pointer means that nothing was shown.
    if (!after || after == before) return std::nullopt;
    return after->message();
  }
  static void plugin(PluginManagerEvent event) {
    plugins::PluginEventBus::instance().events().add(std::move(event));
  }
  template <class E>
  static void app(E error) {
    GlobalEventBus::instance().emitError(std::move(error));
  }

  QWidget root;
  NavigatorKey key;
  ScaffoldMessenger* messenger = nullptr;
  GlobalEventListener* listener = nullptr;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(ListenerTest, PluginManagerEventsBecomeSnackbarsAndLogLines) {
  struct Case {
    const char* name;
    PluginManagerEvent event;
    std::optional<QString> snackbar;
    std::optional<QString> log;
  };
  // Snackbars put the plug-in id in quotes, while the log lines give it bare.
  const QString q = QStringLiteral("\"radio\"");
  const std::vector<Case> cases = {
      {"system error", PluginManagerEvent_Error("engine down"), "Plugin error: engine down",
       "GlobalEventListener: Plugin system error: engine down"},
      {"loaded", PluginManagerEvent_PluginLoaded("radio", PluginType::contentResolver),
       std::nullopt, "GlobalEventListener: Plugin loaded: radio"},
      {"load failed", PluginManagerEvent_PluginLoadFailed("radio", "bad wasm"),
       "Plugin " + q + " failed to load: bad wasm",
       "GlobalEventListener: Plugin load failed: radio — bad wasm"},
      {"unload failed", PluginManagerEvent_PluginUnloadFailed("radio", "busy"),
       "Plugin " + q + " failed to unload: busy",
       "GlobalEventListener: Plugin unload failed: radio — busy"},
      {"install failed", PluginManagerEvent_PluginInstallFailed("radio", "no manifest"),
       "Plugin " + q + " install failed: no manifest",
       "GlobalEventListener: Plugin install failed: radio — no manifest"},
      {"delete failed", PluginManagerEvent_PluginDeleteFailed("radio", "in use"),
       "Plugin " + q + " delete failed: in use",
       "GlobalEventListener: Plugin delete failed: radio — in use"},
      {"installed", PluginManagerEvent_PluginInstalled("radio"),
       "Plugin " + q + " installed successfully", std::nullopt},
      {"deleted", PluginManagerEvent_PluginDeleted("radio"),
       "Plugin " + q + " deleted successfully", std::nullopt},
      {"any other", PluginManagerEvent_PluginLoading("radio"), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Longer than the two-second repeat window, so the previous case cannot silence this one.
    now += 5s;
    LogCapture log;
    EXPECT_EQ(shownBy([&] { plugin(c.event); }), c.snackbar);
    // Other components may log as well, so only the listener's lines are kept. They are compared
    // as a whole list, which makes an unexpected extra line fail the case.
    QStringList own = log.lines().filter(QStringLiteral("GlobalEventListener: "));
    EXPECT_EQ(own, c.log ? QStringList{*c.log} : QStringList{});
  }
}

TEST_F(ListenerTest, AppErrorsOfThreeKindsBecomeSnackbarsAndEveryOneIsLogged) {
  struct Case {
    const char* name;
    std::function<void()> publish;
    std::optional<QString> snackbar;
    QString log;
  };
  // Each case brings its own publishing function because the error types differ. The log can say
  // more than the snackbar: the media id radio::t1 appears only there.
  const std::vector<Case> cases = {
      {"not loaded", [] { app(PluginNotLoadedError("radio", QStringLiteral("radio::t1"))); },
       "Plugin \"radio\" is not loaded.",
       "App error: Plugin \"radio\" is not loaded (mediaId: radio::t1)"},
      {"malformed id", [] { app(MalformedMediaIdError("no-separator")); },
       "Malformed media ID: no-separator", "App error: Malformed media ID: \"no-separator\""},
      {"plug-in failure", [] { app(PluginErrorEvent("radio", "Plugin not found: radio")); },
       "Plugin not found: radio", "App error: Plugin \"radio\" error: Plugin not found: radio"},
      {"another kind", [] { app(OtherError()); }, std::nullopt, "App error: something else"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    now += 5s;
    LogCapture log;
    EXPECT_EQ(shownBy(c.publish), c.snackbar);
    EXPECT_TRUE(log.contains(QStringLiteral("GlobalEventListener: ") + c.log))
        << log.lines().join('\n').toStdString();
  }
}

// A failed plug-in request reaches the bus as a plug-in error event; a load failure comes from
// the plug-in manager. Both go by the same two-second rule.
TEST_F(ListenerTest, TheSameTextIsNotShownAgainWithinTwoSeconds) {
  const auto failure = [] { app(PluginErrorEvent("radio", "Search failed: timeout")); };
  const auto loadFailure = [] { plugin(PluginManagerEvent_PluginLoadFailed("radio", "bad wasm")); };
  struct Step {
    std::chrono::milliseconds after;  // since the previous step
    std::function<void()> publish;
    bool shown;
  };
  // Counted from the start, the failure shows at 0, is held back at 300 and 900 ms and shows at
  // 2000: the window runs from the last showing, not the last attempt, and ends at exactly two
  // seconds. At 4000 both texts show, and the failure shows again at 4001, because the load
  // failure in between replaced it as the text to compare with. It is then refused at 6000, 1999
  // ms later, and shown at 6001.
  const std::vector<Step> steps = {
      {0ms, failure, true},        {300ms, failure, false},      {600ms, failure, false},
      {1100ms, failure, true},   // two seconds after the first
      {1000ms, failure, false},  // a repeat every second shows every other time
      {1000ms, failure, true},     {0ms, loadFailure, true},     {1ms, failure, true},
      {1ms, failure, false},       {1998ms, failure, false},     {1ms, failure, true},
      {5000ms, loadFailure, true}, {1999ms, loadFailure, false}, {1ms, loadFailure, true},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    // The clock is not set back between steps, so each delay adds to those before it.
    now += steps[i].after;
    EXPECT_EQ(shownBy(steps[i].publish).has_value(), steps[i].shown);
  }
}

// Hiding the listener does not cut it off from the bus: the two success messages are dropped, but
// a load failure still brings up a snackbar.
TEST_F(ListenerTest, InstalledAndDeletedPluginsAreAnnouncedOnlyWhileTheListenerIsOnScreen) {
  listener->hide();
  EXPECT_EQ(shownBy([] { plugin(PluginManagerEvent_PluginInstalled("radio")); }), std::nullopt);
  EXPECT_EQ(shownBy([] { plugin(PluginManagerEvent_PluginDeleted("radio")); }), std::nullopt);
  // Failures are told all the same.
  EXPECT_TRUE(shownBy([] { plugin(PluginManagerEvent_PluginLoadFailed("radio", "x")); }));
}

TEST_F(ListenerTest, NothingArrivesAfterTheListenerIsGone) {
  // The messenger stays attached, so a subscription left behind would show up here as a snackbar.
  // Deleting the widget by hand also takes it out of its parent, so root does not delete it a
  // second time.
  delete listener;
  EXPECT_EQ(shownBy([] { app(PluginErrorEvent("radio", "late")); }), std::nullopt);
  EXPECT_EQ(shownBy([] { plugin(PluginManagerEvent_Error("late")); }), std::nullopt);
}

}  // namespace
}  // namespace corvane::app

/*
 * Drives the real application from inside a test. The fixture's set-up points the environment at a
 * home of its own. start() builds the window, runs the start-up and waits until router and
 * plug-ins are ready, and stop() undoes this in reverse. The moves in between find widgets by
 * object name, click them and wait for the navigation state to follow, so a step that fails to
 * take effect is reported where it was made. The lookups go through root_ and window_, which hold
 * something from start() until stop().
 */
#include "tests/app/journeys/journey_support_b.h"

#include <QDir>
#include <QLineEdit>

#include "app/bridge/native_lib.h"
#include "app/core/services/snackbar_service.h"
#include "app/l10n/localization_scope.h"
#include "app/main.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/provided_page.h"
#include "app/screens/widgets/window_frame.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/desktop_window.h"
#include "app/services/onboarding_service.h"
#include "app/services/player_initializer.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app/journeys/journey_support_a.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app_support/file_dialog_answer.h"

namespace corvane::app::journey_b {

// The application ends before the process's exit through the environment journey_support_a
// registers for this test program.

void click(QWidget* widget, QPoint at) {
  // A failed assertion leaves this function and not its caller. Callers can therefore pass a
  // lookup's result straight in: a null widget becomes a test failure here instead of a crash, and
  // the caller's own wait then fails as well.
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
  // The point (0, 0) counts as not given, so it clicks the centre: (49, 19) for a widget of 100 x
  // 40.
  QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
  drainEvents();
}

// Covers the descendants of `root`, not `root` itself. One widget can add several entries, its
// tooltip before its text, and repeated texts stay in the list. A line edit gives its placeholder,
// not what was typed into it.
QStringList visibleTexts(const QWidget* root) {
  QStringList texts;
  for (const auto* widget : root->findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (!widget->toolTip().isEmpty()) texts << widget->toolTip();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
    if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
      texts << field->placeholderText();
    }
  }
  // A null QString equals an empty one, so this drops both kinds.
  texts.removeAll(QString());
  return texts;
}

// The manifest is joined from plain strings without escaping, so `id` must hold no quotes or
// backslashes. `extra` lands right after the publisher object and has to bring its own comma, as
// in `, "key": 1`.
void writePackage(const std::filesystem::path& path, const std::string& id,
                  const std::string& component, const std::string& extra) {
  std::filesystem::create_directories(path.parent_path());
  const std::string manifest = R"({"manifest_version": 1, "id": ")" + id +
                               R"(", "name": "Plug-in )" + id +
                               R"(", "version": "1", "type": "content-resolver",)"
                               R"( "description": "For tests", "publisher": {"name": "Tests"})" +
                               extra + "}";
  testing::packTestPlugin(path, manifest, component);
}

// Has to be called before the step that opens the dialog. A fault is recorded with ADD_FAILURE,
// which marks the test as failed but does not stop it.
void answerNextFileDialog(const QString& path) {
  testing::answerNextFileDialog(path, testing::kWaitLimitMs,
                                [](const QString& fault) { ADD_FAILURE() << fault.toStdString(); });
}

void JourneyFixture::SetUp() {
  StartupFixture::SetUp();
  // GTEST_SKIP returns from here, so the process that skips keeps its environment unchanged.
  // GoogleTest still calls TearDown afterwards, which is why stop() must cope with a start() that
  // never ran.
  if (testing::ranInAProcessOfItsOwn()) GTEST_SKIP() << "ran in a process of its own";
  const QByteArray home = dir.path().string().c_str();
  qputenv("XDG_RUNTIME_DIR", home + "/runtime");
  QDir().mkpath(QString::fromUtf8(home + "/runtime"));
  // No keyring and no presence peer: the machine's session bus is not this journey's.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
  qputenv(bridge::NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/bin");
  // Nothing answers there: the hosted catalogue is never fetched from the network.
  plugins::PluginBootstrapService::hostedCatalogueUrl =
      QStringLiteral("http://127.0.0.1:1/none.json");
  player::testing::useSilentOutput();
  // A screen outside the app's texts fails the journey.
  l10n::strictLocalizationScopes() = true;
}

void JourneyFixture::TearDown() {
  stop();
  StartupFixture::TearDown();
}

MyApp& JourneyFixture::start(QSize size) {
  testing::noteProgramStarted();
  BootstrapSteps steps = BootstrapSteps::standard();
  // The native library is started once per process.
  steps.initNativeLib = testing::startNativeLibOnce;
  // A profile past its first start, in English: the journeys begin in the app proper.
  steps.loadFirstRunFlags = [standard = steps.loadFirstRunFlags]() -> QCoro::Task<> {
    // The database is looked up when the start-up reaches this step, not when start() puts the
    // step together.
    const db::SettingsDAO settings(db::DBProvider::db);
    auto onboarding = OnboardingService::markDone(settings);
    co_await onboarding;
    auto bootstrapped =
        settings.putSettingBool(plugins::PluginBootstrapService::bootstrappedKey, true);
    co_await bootstrapped;
    auto language = settings.putSettingStr(QStringLiteral("languageCode"), QStringLiteral("en"));
    co_await language;
    // `standard` was copied before the step was replaced, so this runs the original one and not
    // this lambda again. It comes last so that it runs with the three settings already written.
    auto flags = standard();
    co_await flags;
  };
  window_ = std::make_unique<MainWindow>();
  DesktopWindow::setWindow(window_.get());
  window_->resize(size);
  window_->show();
  std::unique_ptr<QWidget> child = testing::await(startApp({}, std::move(steps)));
  // Taken before the child is moved into the frame. root_ does not own the app; being a QPointer,
  // it turns null once the window has destroyed it.
  root_ = qobject_cast<MyApp*>(child.get());
  EXPECT_NE(root_, nullptr) << "the start-up failed";
  window_->setChild(std::make_unique<WindowFrame>(std::move(child)));
  EXPECT_TRUE(root_ && waitUntil([&] { return root_->isRouterReady(); }));
  EXPECT_TRUE(root_ && waitUntil([&] { return plugins().state().isInitialized; }));
  return *root_;
}

// The order matters: plug-in work is awaited while the app still exists, the player is stopped,
// and DesktopWindow lets go of the window before it is destroyed. A second call, as when a journey
// stops the app itself and TearDown follows, finds root_ null and skips the plug-ins.
void JourneyFixture::stop() {
  if (root_ && root_->providers()) {
    drainEvents();
    testing::await(plugins().idle());
  }
  if (auto* player = player::PlayerInitializer::instance().player()) {
    testing::await(player->stop());
  }
  DesktopWindow::setWindow(nullptr);
  window_.reset();
  drainEvents();
  forget();
}

// Checks nothing, so it needs a started app that has its providers; stop() tests both before
// calling it.
plugins::PluginBloc& JourneyFixture::plugins() const { return root_->providers()->pluginBloc(); }

QString JourneyFixture::snackbar() const {
  ScaffoldMessenger* messenger = SnackbarService::messengerKey().currentState();
  Snackbar* current = messenger ? messenger->currentSnackbar() : nullptr;
  return current ? current->message() : QString();
}

ModalRoute* JourneyFixture::topRoute() const { return ModalRoute::topmostOver(root_.data()); }

// Looks for the button under two names, since just one on show will do: for branch 2 first
// "branchButton2", then "barButton2".
void JourneyFixture::openBranch(int branch) {
  QWidget* button = shown(QStringLiteral("branchButton%1").arg(branch));
  if (!button) button = shown(QStringLiteral("barButton%1").arg(branch));
  click(button);
  EXPECT_TRUE(waitUntil([&] { return AppRouter::globalRouter().shell()->currentIndex() == branch; }));
}

QWidget* JourneyFixture::branchTop(int branch) const {
  Navigator* navigator = AppRouter::globalRouter().branchNavigator(branch);
  QWidget* page = navigator ? navigator->top() : nullptr;
  if (auto* provided = qobject_cast<ProvidedPage*>(page)) return provided->screen();
  return page;
}

SettingsView* JourneyFixture::openSettingsHub() {
  if (AppRouter::globalRouter().shell()->currentIndex() != 0) openBranch(0);
  QWidget* gear = nullptr;
  // The predicate also stores the button it finds. If the wait runs out, `gear` is still null and
  // click() reports it.
  EXPECT_TRUE(waitUntil([&] { return (gear = shown(QStringLiteral("settingsButton"))); }));
  click(gear);
  SettingsView* hub = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    QWidget* top = branchTop(0);
    hub = qobject_cast<SettingsView*>(top);
    // The hub may be the top page itself or sit somewhere inside it.
    if (!hub && top) hub = top->findChild<SettingsView*>();
    return hub != nullptr && hub->isVisible();
  }));
  return hub;
}

QWidget* JourneyFixture::openSettingsPage(const QString& pageName) {
  SettingsView* hub = openSettingsHub();
  if (!hub) return nullptr;
  click(hub->findChild<QWidget*>(QStringLiteral("settingsRow-") + pageName));
  QWidget* page = nullptr;
  EXPECT_TRUE(waitUntil([&] {
    page = branchTop(0);
    // The checks run in this order because a non-null page proves that the navigator used last
    // exists. Where the hub is nested in its page, that page differs from `hub` too, so it is the
    // route's name that tells the new page from the old.
    return page && page != hub && page->isVisible() &&
           AppRouter::globalRouter().branchNavigator(0)->routes().last().name == pageName;
  })) << pageName.toStdString();
  return page;
}

PluginManagerScreen* JourneyFixture::openPluginManager() {
  QWidget* page = openSettingsPage(QStringLiteral("PluginManagerScreen"));
  auto* manager = qobject_cast<PluginManagerScreen*>(page);
  return manager || !page ? manager : page->findChild<PluginManagerScreen*>();
}

// Returns after the click without waiting for the installation to finish; the caller waits for the
// outcome it expects.
void JourneyFixture::installThroughManager(PluginManagerScreen* manager,
                                           const std::filesystem::path& package) {
  ASSERT_NE(manager, nullptr);
  answerNextFileDialog(QString::fromStdString(package.string()));
  click(manager->findChild<QWidget*>(QStringLiteral("installButton")));
}

IconButton* JourneyFixture::iconButton(QWidget* page, Glyph glyph, const QString& tooltip) const {
  if (!page) return nullptr;
  for (IconButton* button : page->findChildren<IconButton*>()) {
    if (button->isVisible() && button->glyph() == glyph &&
        (tooltip.isEmpty() || button->toolTip() == tooltip)) {
      return button;
    }
  }
  return nullptr;
}

void JourneyFixture::goBack(int branch) {
  QWidget* page = branchTop(branch);
  ASSERT_NE(page, nullptr);
  QWidget* button = iconButton(page, Glyph::back);
  if (!button) {
    for (QWidget* b : page->findChildren<QWidget*>(QStringLiteral("backButton"))) {
      // There is no break, so the last visible match is the one clicked.
      if (b->isVisible()) button = b;
    }
  }
  click(button);
  // Leaving may destroy the page, so from here on its pointer is compared and not dereferenced.
  EXPECT_TRUE(waitUntil([&] { return branchTop(branch) != page; }));
}

// Pending events are handled first so that the picture shows the current state. The result of
// save() is not checked: a picture that cannot be written does not fail the journey.
void JourneyFixture::picture(const QString& name) const {
  drainEvents();
  window_->grab().save(QStringLiteral(CORVANE_BINARY_DIR "/tests/") + name +
                       QStringLiteral(".png"));
}

}  // namespace corvane::app::journey_b

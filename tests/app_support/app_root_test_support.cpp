/*
 * Runs the whole app inside a test process and takes it down again, so that one start leaves
 * nothing to the next. SetUp() points the environment at the test's own folder and clears
 * leftovers, startApp() bootstraps with some steps replaced and waits until the window is usable,
 * and TearDown() removes the window before the services it uses. The services, the database and
 * the router are reached through static members, which is why forget() has to run between starts.
 * The other helpers write plug-ins to disk, click through the pages and read back what is shown.
 */
#include "tests/app_support/app_root_test_support.h"

#include <QDir>
#include <fstream>
#include <QMouseEvent>

#include "app/bridge/native_lib.h"
#include "app/service_locator.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/settings/settings_view.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_updater_tools.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/onboarding_service.h"
#include "app/screens/widgets/provided_page.h"
#include "tests/app/db/db_test_support.h"
#include "tests/support/cvx_builder.h"

namespace corvane::app::settings::testing {
namespace {

// The widget application and the native library, once for the program.
class Environment : public app::testing::AppEnvironment {
 public:
  void SetUp() override {
    AppEnvironment::SetUp();
    qputenv(bridge::NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/bin");
  }
};

// GoogleTest takes ownership and deletes the object. Registering during static initialisation puts
// it in place before any test runs.
const auto* environment =
    ::testing::AddGlobalTestEnvironment(new Environment);  // NOLINT(cppcoreguidelines-owning-memory)

std::string fixtureWasm(const std::string& type) {
  static const std::map<std::string, std::string> components = {
      {"content-resolver", "plugin-content-resolver"},
      {"chart-provider", "plugin-chart-provider"},
      {"lyrics-provider", "plugin-lyrics-provider"},
      {"search-suggestion-provider", "plugin-search-suggestions"},
      {"content-importer", "plugin-content-importer"},
  };
  // A type that is not in the table throws std::out_of_range.
  return app::testing::testComponent(components.at(type));
}

// Runs both before and after a test, so it also meets a process in which nothing has started;
// hence the two conditions.
void forget() {
  // The update check a start began, and the answer it keeps for the process, are that start's.
  updater::cancelAppUpdateCheck();
  updater::environment() = app::testing::offlineUpdateEnvironment();
  db::DBProvider::cancelMaintenance();
  // As the program does when it quits: the services' last writes before the database closes.
  if (ServiceLocator::isSetUp()) ServiceLocator::finishPendingWork();
  if (auto open = db::Database::getInstance(db::DBProvider::instanceName)) open->close();
  // Drops the future of the database just closed, so that the next start is not handed one that is
  // already shut.
  db::DBProvider::db = db::DbFuture();
  ServiceLocator::resetForTesting();
  OnboardingService::resetForTesting();
}

}  // namespace

// Handling an event can post others, so several rounds are made, each limited to about 10 ms. This
// waits for no particular result; use waitUntil() for that.
void drain() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

namespace {

// The values are pasted in unescaped, so they must not contain quotes or backslashes. The extra
// text goes right before the closing brace and has to be empty or start with a comma, such as ,
// "key": 1.
std::string manifestText(const std::string& id, const std::string& type, const std::string& extra,
                         int manifestVersion) {
  return "{\"manifest_version\": " + std::to_string(manifestVersion) +
                               ", \"id\": \"" + id + "\", \"name\": \"Plug-in " + id +
                               "\", \"version\": \"3\", \"type\": \"" + type +
                               "\", \"description\": \"For tests\", \"publisher\": {\"name\": "
                               "\"Corvane tests\"}" +
                               extra + "}";
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

}  // namespace

void writePluginFolder(const std::filesystem::path& folder, const std::string& id,
                       const std::string& type, int manifestVersion) {
  std::filesystem::create_directories(folder);
  writeFile(folder / "manifest.json", manifestText(id, type, "", manifestVersion));
  writeFile(folder / "plugin.wasm", fixtureWasm(type));
}

void writePackage(const std::filesystem::path& path, const std::string& id,
                  const std::string& type, const std::string& extra, int manifestVersion) {
  std::filesystem::create_directories(path.parent_path());
  const std::string manifest = manifestText(id, type, extra, manifestVersion);
  corvane::testing::write_cvx(path, {corvane::testing::CvxEntry::file("manifest.json", manifest),
                                     corvane::testing::CvxEntry::file("plugin.wasm",
                                                                      fixtureWasm(type))});
}

// A null point means the centre, and QPoint(0, 0) is null, so the top left corner cannot be asked
// for. A failed assertion leaves only this function; the caller carries on.
void click(QWidget* widget, QPoint at) {
  ASSERT_NE(widget, nullptr);
  ASSERT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
  QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
  drain();
}

SettingsView* AppTest::openHub() {
  if (AppRouter::globalRouter().shell()->currentIndex() != 0) {
    click(root->findChild<QWidget*>("branchButton0"));
  }
  // The home page builds its title bar once the app's holders are ready.
  QWidget* gear = nullptr;
  // The button is looked up anew on each poll because it may not exist yet. EXPECT is used since
  // ASSERT cannot return from a function with a result, so callers may get null.
  EXPECT_TRUE(waitUntil([&] {
    gear = root->findChild<QWidget*>("settingsButton");
    return gear && gear->isVisible();
  }));
  click(gear);
  EXPECT_TRUE(waitUntil([&] { return top<SettingsView>() != nullptr; }));
  return top<SettingsView>();
}

void AppTest::SetUp() {
  const QByteArray home = dir.path().string().c_str();
  qputenv("HOME", home);
  qputenv("XDG_DATA_HOME", home + "/data");
  qputenv("XDG_CONFIG_HOME", home + "/config");
  qputenv("XDG_DOCUMENTS_DIR", home + "/Documents");
  qputenv("XDG_RUNTIME_DIR", home + "/runtime");
  // No keyring here: the session bus of the machine is not this test's.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home + "/no-bus");
  QDir().mkpath(home + "/runtime");
  forget();
}

void AppTest::TearDown() {
  // The window goes first because its widgets still use the services that forget() takes apart;
  // the events its destruction posts are handled in between.
  root.reset();
  drain();
  forget();
  drain();
}

void AppTest::startApp(QSize size) {
  BootstrapSteps steps = BootstrapSteps::standard();
  // Nothing of the network and no music folders: the hosted catalogue and the scan stay out.
  steps.ensureHostedRepositories = []() -> QCoro::Task<> { co_return; };
  steps.startLocalMusicAutoScan = []() -> QCoro::Task<> { co_return; };
  // The library is loaded once per process.
  steps.initNativeLib = app::testing::startNativeLibOnce;
  db::testing::await(bootstrapApp(steps));
  db::testing::await(OnboardingService::markDone(db::SettingsDAO(db::DBProvider::db)));
  // The texts the tests compare are English; without a setting the app follows the system's
  // languages, and this machine's match none of the app's (that gives the list's first).
  db::testing::await(db::SettingsDAO(db::DBProvider::db)
                         .putSettingStr(QStringLiteral("languageCode"), QStringLiteral("en")));
  // The services and the database are ready but no widget exists, so a test can still change what
  // the window will read as it is built.
  if (beforeRoot) beforeRoot();
  root = std::make_unique<MyApp>(QStringList());
  if (ScaffoldMessenger* messenger = SnackbarService::messengerKey().currentState()) {
    // The last text is kept here so that it can be checked after the bar has gone. The messenger
    // is also the context object, so the connection ends with it.
    QObject::connect(messenger, &ScaffoldMessenger::snackbarShown, messenger,
                     [this](const QString& message) { lastSnackbar = message; });
  }
  root->resize(size);
  root->show();
  ASSERT_TRUE(waitUntil([&] { return root->isRouterReady(); }));
  ASSERT_TRUE(waitUntil([&] { return bloc().state().isInitialized; }));
}

// Valid only while the window exists, from startApp() until TearDown().
plugins::PluginBloc& AppTest::bloc() const { return root->providers()->pluginBloc(); }

// Looks at the first branch only. A page inside a ProvidedPage is unwrapped, so callers can cast
// the result to the screen's own type; null means there is no navigator or no page.
QWidget* AppTest::topPage() const {
  Navigator* navigator = AppRouter::globalRouter().branchNavigator(0);
  if (!navigator) return nullptr;
  QWidget* page = navigator->top();
  if (auto* provided = qobject_cast<ProvidedPage*>(page)) return provided->screen();
  return page;
}

QString AppTest::snackbar() const { return lastSnackbar; }

void AppTest::clearSnackbar() {
  if (ScaffoldMessenger* messenger = SnackbarService::messengerKey().currentState()) {
    messenger->removeCurrentSnackbar();
  }
  lastSnackbar.clear();
}

void AppTest::grab(const QString& name) const {
  // Lets pending layout and paint events finish, so the picture shows the present state.
  drain();
  root->grab().save(QStringLiteral(CORVANE_BINARY_DIR "/tests/") + name + ".png");
}

QString AppTest::pluginsDir() const {
  return db::DBProvider::appSuppDir + QStringLiteral("/plugins");
}

}  // namespace corvane::app::settings::testing

/*
 * Drives the whole program in tests: serves a plug-in catalogue, its packages and three tones from
 * a loopback server, starts the real window against it and works the widgets with clicks and keys.
 * `SetUp` points the process at a profile and a server, which must happen before `start` builds
 * the window; `TearDown` stops the player before the server goes. A journey that comes after a
 * program start in the same process is run again in a child process, and environment variables
 * carry the parent's profile and server address to a child that needs them. The steps poll with
 * `waitUntil` instead of sleeping, since start-up, search and playback finish at their own pace.
 */
#include "tests/app/journeys/journey_support_a.h"

#include <QAbstractItemView>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include "app/bridge/native_lib.h"
#include "app/l10n/localization_scope.h"
#include "app/main.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/search/search_result_card.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/overlays/onboarding_overlay.h"
#include "app/screens/overlays/plugin_bootstrap_overlay.h"
#include "app/screens/widgets/window_caption.h"
#include "app/screens/widgets/window_frame.h"
#include "app/services/corvane_music_player.h"
#include "app/services/desktop_window.h"
#include "app/services/player_initializer.h"
#include "app/services/plugin_bootstrap_service.h"
#include "app/utils/country_info.h"
#include "tests/app/player/player_test_support.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::testing {

namespace {

using corvane::testing::CannedResponse;
using corvane::testing::RecordedRequest;

// The services and the native library end with the application, before the process's exit.
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new AppEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

// Answers the bytes of a .cvx package: the manifest is put together here, and `packTestPlugin`
// packs it with the named component into a file.
std::string package(const std::string& id, const std::string& type, const std::string& component) {
  const std::string manifest = R"({"manifest_version": 1, "id": ")" + id +
                               R"(", "name": "Plug-in )" + id + R"(", "version": "1", "type": ")" +
                               type +
                               R"(", "description": "For tests", "publisher": {"name": "Tests"}})";
  corvane::testing::TempDir folder;
  const auto path = folder.path() / (id + ".cvx");
  packTestPlugin(path, manifest, component);
  // The file is read into the returned string before `folder` goes out of scope.
  return corvane::testing::read_file(path);
}

// Shared by the server, which makes a tone and an album line from each row, and by `trackId`,
// which finds the file of a title. A title changed here must also change in the journeys that
// expect it.
const struct {
  const char* file;
  const char* title;
  int frequency;
} kTracks[] = {{"one.wav", "One", 330}, {"two.wav", "Two", 440}, {"three.wav", "Three", 550}};

// "bytes=FROM-" or "bytes=FROM-TO" of a Range header, within `size`.
std::optional<std::pair<size_t, size_t>> byteRange(const RecordedRequest& request, size_t size) {
  // No header, another unit or a suffix range such as "bytes=-5" gives no range, and `answer` then
  // sends the whole file.
  const auto range = request.header("Range");
  if (!range || range->rfind("bytes=", 0) != 0) return std::nullopt;
  const std::string spec = range->substr(6);
  const size_t dash = spec.find('-');
  if (dash == std::string::npos || dash == 0) return std::nullopt;
  const size_t from = std::stoul(spec.substr(0, dash));
  // The end is inclusive and cut to the last byte. For a size of 100, "bytes=90-" and
  // "bytes=90-500" both give {90, 99}, while "bytes=100-" starts past the end and gives none.
  size_t to = size - 1;
  if (dash + 1 < spec.size()) to = std::min(to, size_t(std::stoul(spec.substr(dash + 1))));
  if (from > to) return std::nullopt;
  return std::pair{from, to};
}

// Set once a program started in this process.
bool& startedHere() {
  static bool started = false;
  return started;
}

// Marks a process made by `runThisTestInChild`. `ranInAProcessOfItsOwn` answers false when it is
// set, so a child does not start a further child for the same reason.
constexpr const char* kChildVariable = "CORVANE_JOURNEY_CHILD";

}  // namespace

// Must be called while a test runs, since the filter is built from the current test's suite and
// name. The child is this same executable.
int runThisTestInChild(const QStringList& environment, QString* output) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
  // Splits at the first "=" and leaves later ones in the value: "A=b=c" sets A to "b=c". An entry
  // replaces an inherited variable of the same name.
  for (const QString& entry : environment) {
    env.insert(entry.section(u'=', 0, 0), entry.section(u'=', 1));
  }
  child.setProcessEnvironment(env);
  // Test failures and the warnings on the error channel arrive as one text, which the caller can
  // print when the child fails.
  child.setProcessChannelMode(QProcess::MergedChannels);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2")
                   .arg(QString::fromLatin1(test->test_suite_name()),
                        QString::fromLatin1(test->name()))});
  // A limit for a child that hangs, not a wait: it ends as soon as the child does.
  const bool ended = child.waitForFinished(10 * kWaitLimitMs);
  *output = QString::fromUtf8(child.readAll());
  // The killed child is waited for, so that it has ended before `child` is destroyed. -1 cannot be
  // taken for success by callers that compare with 0.
  if (!ended) {
    child.kill();
    child.waitForFinished();
    return -1;
  }
  // A crashed child has no meaningful exit code, so it counts as -1 too.
  return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

// The child's failure is recorded on the running test without ending it, and the answer is still
// true: the caller skips its own body, but the test counts as failed.
bool ranInAProcessOfItsOwn() {
  if (!startedHere() || !qEnvironmentVariableIsEmpty(kChildVariable)) return false;
  QString output;
  EXPECT_EQ(runThisTestInChild({}, &output), 0) << output.toStdString();
  return true;
}

void noteProgramStarted() { startedHere() = true; }

// `server_` is the last member, so it is built after the mutex, the maps and the gate that its
// handler uses, and destroyed before them.
JourneyServer::JourneyServer() : server_([this](const RecordedRequest& r) { return answer(r); }) {
  const std::string at = base();
  std::string plugins;
  const struct {
    const char* id;
    const char* type;
    const char* component;
  } served[] = {{"radio", "content-resolver", "plugin-content-resolver"},
                {"words", "search-suggestion-provider", "plugin-search-suggestions"},
                {"lyrics", "lyrics-provider", "plugin-lyrics-provider"}};
  // Each plug-in gets a package under /pkg/ and an entry in the repository's list; the comma goes
  // before every entry but the first, as JSON allows none at the end.
  for (const auto& [id, type, component] : served) {
    files_[std::string("/pkg/") + id + ".cvx"] = package(id, type, component);
    plugins += std::string(plugins.empty() ? "" : ",") + R"({"id": ")" + id +
               R"(", "name": "Plug-in )" + id +
               R"(", "version": "1", "manifest_version": 1, "download_url": ")" + at + "/pkg/" +
               id + R"(.cvx", "asset_name": ")" + id + R"(.cvx"})";
  }
  // The look-ups chain: repositories.json names repo.json, whose entries name the packages.
  // `SetUp` hands the program the first address.
  files_["/repo.json"] = R"({"name": "Main", "plugins": [)" + plugins + "]}";
  files_["/repositories.json"] =
      R"({"repositories": [{"url": ")" + at + R"(/repo.json", "install": true}]})";
  // What the content resolver reads for a search, and for the album it finds.
  files_["/search"] = "album:" + at + "/album Road Album\n";
  std::string album;
  // An album line is the stream's address, a space and the title. The tones last 60 seconds, which
  // the restart journey relies on when it expects "1:00" and finds the middle at 30.
  for (const auto& track : kTracks) {
    album += at + "/" + track.file + " " + track.title + "\n";
    files_[std::string("/") + track.file] = corvane::testing::read_file(
        player::testing::Tones::instance().tone(60, track.frequency).toStdString());
  }
  files_["/album"] = album;
}

// Lets a download still held at the gate go on, so that its handler can finish before `server_` is
// destroyed.
JourneyServer::~JourneyServer() { packages_.open(); }

// A path that was never requested answers 0. Requests for paths the server does not have are
// counted as well.
int JourneyServer::hitsOf(const std::string& path) {
  std::lock_guard lock(mutex_);
  return hits_[path];
}

CannedResponse JourneyServer::answer(const RecordedRequest& request) {
  std::string body;
  {
    // The lock covers the count and a copy of the body, and is released before the gate below.
    // Otherwise `hitsOf` would block for as long as a package is held. A held download is already
    // counted.
    std::lock_guard lock(mutex_);
    ++hits_[request.target];
    const auto it = files_.find(request.target);
    if (it == files_.end()) return CannedResponse::text("missing", 404);
    body = it->second;
  }
  // Waits here while packages are held; other paths do not pass the gate.
  if (request.target.rfind("/pkg/", 0) == 0 && holding_) packages_.pass();
  if (request.target.find(".wav") == std::string::npos) return CannedResponse::text(body);
  CannedResponse response;
  response.headers = {{"Content-Type", "audio/wav"}, {"Accept-Ranges", "bytes"}};
  // Both ends are inclusive, hence the + 1: for {90, 99} of 100 bytes the header says "bytes
  // 90-99/100" and the body has 10 bytes.
  if (const auto range = byteRange(request, body.size())) {
    response.status = 206;
    response.reason = "Partial Content";
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                       std::to_string(range->second) + "/" +
                                                       std::to_string(body.size()));
    response.body = body.substr(range->first, range->second - range->first + 1);
  } else {
    response.body = std::move(body);
  }
  return response;
}

void JourneyFixture::SetUp() {
  StartupFixture::SetUp();
  // The base part of the set-up has run by now, but the server and window have not been made.
  // `TearDown` still runs after a skip, so it has to cope with both being null.
  if (ranInAProcessOfItsOwn()) GTEST_SKIP() << "ran in a process of its own";
  // A parent process's profile: the second start of a restart finds what the first left.
  if (const QByteArray given = qgetenv("CORVANE_JOURNEY_HOME"); !given.isEmpty()) {
    qputenv("HOME", given);
    qputenv("XDG_DATA_HOME", given + "/data");
    qputenv("XDG_CONFIG_HOME", given + "/config");
    qputenv("XDG_CACHE_HOME", given + "/cache");
    qputenv("XDG_DOCUMENTS_DIR", given + "/Documents");
  }
  // Read back from the environment, so the runtime folder lies in the profile in use, whether a
  // parent gave it or not.
  const QByteArray home = qgetenv("HOME");
  qputenv("XDG_RUNTIME_DIR", home + "/run");
  QDir().mkpath(QString::fromUtf8(home + "/run"));
  // No desktop bus: the system media controls stay off, and nothing of the user's session is
  // touched.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  // The device's locale names no country: the onboarding's choice is the only one.
  qputenv("LC_ALL", "C");
  qputenv(bridge::NativeLib::kFolderVariable, CORVANE_BINARY_DIR "/bin");
  // With a parent's server `server` stays null and the hits are counted in the parent, which is
  // why the restart journey checks them there.
  if (const QByteArray given = qgetenv("CORVANE_JOURNEY_SERVER"); !given.isEmpty()) {
    base = given.toStdString();
  } else {
    server = std::make_unique<JourneyServer>();
    base = server->base();
  }
  plugins::PluginBootstrapService::hostedCatalogueUrl =
      QString::fromStdString(url("/repositories.json"));
  // A bootstrap that has to try again does so almost at once instead of slowing the journey.
  plugins::PluginBootstrapService::retryPause = std::chrono::milliseconds(1);
  // The server has no "/geo", so the look-up gets a 404 and yields no country.
  CountryInfoService::setCountryLookupUris({QUrl(QString::fromStdString(url("/geo")))});
  player::testing::useSilentOutput();
  // A screen that finds no catalogue of texts fails the journey.
  l10n::strictLocalizationScopes() = true;
}

void JourneyFixture::TearDown() {
  // Does nothing after `quitWith`, which has already destroyed the window.
  window.reset();
  drainEvents();
  if (auto* music = player::PlayerInitializer::instance().player()) {
    await(music->stop());
    // A resolution ahead of time (of a related track added at the end, say) waits on a plug-in
    // whose answer only this event loop delivers: it ends before the journey does.
    EXPECT_TRUE(waitUntil([&] { return !music->resolver().isResolvingAny(); }));
  }
  DesktopWindow::resetForTesting();
  StartupFixture::TearDown();
  // Last, because the player and the plug-ins may still ask the server for something while they
  // are being stopped above.
  server.reset();
}

void JourneyFixture::start() {
  // Noted before anything is built, so a start that fails half-way also sends later journeys to a
  // process of their own.
  noteProgramStarted();
  window = std::make_unique<MainWindow>();
  DesktopWindow::setWindow(window.get());
  window->show();
  await(runStartUp(window.get(), {}));
  ASSERT_NE(find<MyApp>(), nullptr) << "the start-up failed";
}

// Leaves `window` null, so `find`, `caption` and `root` must not be used afterwards.
void JourneyFixture::quitWith(const std::function<void()>& userAction) {
  // The program's own event loop, as it runs while the user works: it ends with the window.
  QTimer::singleShot(0, window.get(), userAction);
  QTimer limit;
  limit.setSingleShot(true);
  // Ends the loop if the window does not close, so the journey fails instead of hanging.
  QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::quit(); });
  limit.start(kWaitLimitMs);
  QApplication::exec();
  // A single-shot timer is inactive once it has fired: still active means that the loop ended
  // before the limit.
  EXPECT_TRUE(limit.isActive()) << "the window did not close";
  EXPECT_FALSE(window->isVisible());
  window.reset();
}

WindowCaption* JourneyFixture::caption() const {
  auto* frame = find<WindowFrame>();
  return frame ? frame->caption() : nullptr;
}

// Throws rather than answering null, as it returns a reference; `start` has checked that the app
// is there.
MyApp& JourneyFixture::root() const {
  MyApp* found = find<MyApp>();
  if (!found) throw std::logic_error("the window shows no app");
  return *found;
}

void JourneyFixture::passFirstStart(const QString& language, const QString& country) {
  auto* onboarding = waitForShown<OnboardingOverlay>();
  ASSERT_NE(onboarding, nullptr);
  ASSERT_TRUE(waitUntil([&] { return onboarding->isLoaded(); }));
  // The lists are picked by the data of their entries, such as "fr" and "FR", not by the shown
  // names, which depend on the language.
  pickFromList(find<QComboBox>(QStringLiteral("onboardingLanguage")), language);
  pickFromList(find<QComboBox>(QStringLiteral("onboardingCountry")), country);
  QTest::mouseClick(find<QAbstractButton>(QStringLiteral("onboardingContinue")), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return root().providers() != nullptr && root().isRouterReady(); }))
      << shownTexts(window.get()).join(" | ").toStdString();
}

// Answers null when a step fails, with the failure already recorded by the step itself or by
// `waitForShown`, so callers need only check the pointer.
AlbumView* JourneyFixture::openAlbumFromSearch() {
  QAbstractButton* nav = branchButton(2);
  if (!nav) return nullptr;
  QTest::mouseClick(nav, Qt::LeftButton);
  auto* search = waitForShown<SearchScreen>();
  if (!search) return nullptr;
  auto* field = search->findChild<QLineEdit*>(QStringLiteral("searchField"));
  // The search goes to the search plug-in the bootstrap picked.
  if (!waitUntil([&] { return search->selectedPluginId() == QStringLiteral("radio"); })) {
    ADD_FAILURE() << "the search screen has no plug-in";
    return nullptr;
  }
  QTest::mouseClick(field, Qt::LeftButton);
  // The query is the address of the server's "/search", whose answer names the album.
  QTest::keyClicks(field, albumQuery());
  QTest::keyClick(field, Qt::Key_Return);
  MediaCard* card = nullptr;
  // Looks the cards up afresh on each poll, since results arrive after Enter. If several shown
  // cards match, the last one is taken.
  if (!waitUntil([&] {
        for (auto* c : search->findChildren<MediaCard*>()) {
          if (c->isVisible() && c->title() == QStringLiteral("Road Album")) card = c;
        }
        return card != nullptr;
      })) {
    ADD_FAILURE() << "no result card for the album: " << shownTexts(search).join(" | ").toStdString();
    return nullptr;
  }
  QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
  auto* album = waitForShown<AlbumView>();
  if (!album) return nullptr;
  // The page can show something other than tracks at first; on failure its kind and text tell what
  // it stuck at.
  if (!waitUntil([&] { return album->bodyKind() == QStringLiteral("tracks"); })) {
    ADD_FAILURE() << "the album shows " << album->bodyKind().toStdString() << ": "
                  << album->bodyText().toStdString();
    return nullptr;
  }
  return album;
}

// Tries the rail's name and then the bar's, "branchButton2" before "barButton2" for the search,
// and takes the first that is visible, as the other may exist but be hidden.
QAbstractButton* JourneyFixture::branchButton(int branch) const {
  for (const char* prefix : {"branchButton", "barButton"}) {
    auto* button = find<QAbstractButton>(QString::fromLatin1(prefix) + QString::number(branch));
    if (button && button->isVisible()) return button;
  }
  ADD_FAILURE() << "no navigation button for branch " << branch;
  return nullptr;
}

player::CorvaneMusicPlayer& JourneyFixture::player() const {
  auto* music = player::PlayerInitializer::instance().player();
  if (!music) throw std::logic_error("the player is not set up");
  return *music;
}

QStringList JourneyFixture::queueTitles() const {
  QStringList titles;
  for (const auto& track : player().queueTracks()) titles << track.title();
  return titles;
}

// Converted to fractional seconds: 1500 ms gives 1.5.
double JourneyFixture::positionSeconds() const {
  return std::chrono::duration<double>(player().engine().position()).count();
}

// The resolver's id, "::" and the stream's address, so "Two" ends in "/two.wav". An unknown title
// gives an empty string.
QString JourneyFixture::trackId(const QString& title) const {
  for (const auto& track : kTracks) {
    if (title == QLatin1String(track.title)) {
      return QStringLiteral("radio::") + QString::fromStdString(url("/") + track.file);
    }
  }
  return {};
}

void pickFromList(QComboBox* field, const QString& value) {
  ASSERT_NE(field, nullptr);
  // -1 when no entry has that value, which the next check turns into a failure.
  const int target = field->findData(value);
  ASSERT_GE(target, 0) << value.toStdString();
  field->setFocus();
  QTest::keyClick(field, Qt::Key_F4);
  QAbstractItemView* list = field->view();
  ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
  // The arrows start from the row the open list stands on. At most one loop runs: from row 2 to
  // row 5 it is three times Down, from 5 to 2 three times Up.
  const int from = list->currentIndex().row();
  for (int i = from; i < target; ++i) QTest::keyClick(list, Qt::Key_Down);
  for (int i = from; i > target; --i) QTest::keyClick(list, Qt::Key_Up);
  QTest::keyClick(list, Qt::Key_Return);
  // Catches a list whose arrows did not land on the row counted above.
  ASSERT_EQ(field->currentData().toString(), value);
}

// `area` must be an ancestor of `from`, as `mapTo` and `mapFrom` require.
void dragTo(QWidget* from, QPoint to, QWidget* area) {
  const QPoint start = from->rect().center();
  QTest::mousePress(from, Qt::LeftButton, {}, start);
  const QPoint startInArea = from->mapTo(area, start);
  for (int i = 1; i <= 10; ++i) {
    // The path is kept in the coordinates of `area` and mapped back at each step, because `from`
    // may itself move with the drag. From x 50 to 150 the steps are 60, 70 and so on; the tenth is
    // exactly `to`.
    const QPoint at = from->mapFrom(area, startInArea + (to - startInArea) * i / 10);
    // A move names no button of its own but reports the left one as held, which is how a widget
    // tells a drag from hovering.
    QMouseEvent move(QEvent::MouseMove, at, from->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(from, &move);
  }
  const QPoint end = from->mapFrom(area, to);
  // The reverse of the move: the left button is the one that changed, and none is held any more.
  QMouseEvent release(QEvent::MouseButtonRelease, end, from->mapToGlobal(end), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(from, &release);
}

QStringList shownTexts(const QWidget* root) {
  QStringList texts;
  for (const auto* widget : root->findChildren<QWidget*>()) {
    // A widget inside a hidden parent is not visible either, so the texts of hidden pages stay
    // out.
    if (!widget->isVisible()) continue;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
  }
  // Buttons with just an icon and empty labels would otherwise add blank entries.
  texts.removeAll(QString());
  return texts;
}

// Clicks the first match and stops, so one call never presses two buttons; finding none fails the
// test.
void clickIcon(QWidget* root, Glyph glyph) {
  for (auto* button : root->findChildren<IconButton*>()) {
    if (button->isVisible() && button->glyph() == glyph) {
      QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
      return;
    }
  }
  ADD_FAILURE() << "no shown button with glyph " << int(glyph);
}

}  // namespace corvane::app::testing

// corvane-gallery OUT_DIR [--language CODE] [NAME...]
// Starts the app's real start-up in a profile of its own (test plug-ins installed and loaded, a
// library with playlists and liked tracks, a queue), then opens every route, sheet and dialog
// in turn and saves a picture of the window at a compact, a medium and a wide size into OUT_DIR
// as NAME-SIZE.png. In another language than English (CODE, as the language setting writes it)
// only the compact size is pictured. With NAMEs, only the screens whose names start with one of
// them.
// It exits non-zero, naming the screen, when Qt warned while a screen was shown, when a screen
// showed a placeholder, an error or a loading state that never ended, or when its text did not
// fit (tools/gallery/fit_check.h); icon buttons without a label are told as notes. A screen that
// cannot be opened, pictured or closed within a bound is a fault too, naming what it waited on;
// what it opened is closed and the walk goes on (tools/gallery/screen_bound.h).
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <span>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/downloader/downloader_cubit.h"
#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/blocs/lyrics/lyrics_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/mini_player/mini_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/blocs/timer/timer_bloc.h"
#include "app/core/models/playlist.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/theme/progress_spinner.h"
#include "app/main.h"
#include "app/main_window.h"
#include "app/my_app.h"
#include "app/plugins/blocs/import/content_import_cubit.h"
#include "app/routes/app_router.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/explore/browse_navigation.h"
#include "app/screens/explore/explore_screen.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/explore/home_shelves.h"
#include "app/screens/library/create_playlist_dialog.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/library/import_process_screen.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/offline_screen.h"
#include "app/screens/library/playlist_edit_view.h"
#include "app/screens/library/playlist_view.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/equalizer_view.h"
#include "app/screens/player/fullscreen_lyrics_view.h"
#include "app/screens/player/lyrics_search.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/player_play_control.h"
#include "app/screens/player/up_next_panel.h"
#include "app/screens/search/search_screen.h"
#include "app/screens/settings/lastfm_settings.h"
#include "app/screens/settings/plugin_card.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/plugin_repository_view.h"
#include "app/screens/settings/repository_detail_screen.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/settings/store_kit.h"
#include "app/screens/sheets/playlist_options_sheet.h"
#include "app/screens/sheets/smart_replace_dialog.h"
#include "app/screens/sheets/track_options_sheet.h"
#include "app/screens/utility/about_screen.h"
#include "app/screens/utility/changelog_screen.h"
#include "app/screens/utility/history_view.h"
#include "app/screens/utility/notification_view.h"
#include "app/screens/utility/timer_view.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/screens/widgets/window_frame.h"
#include "app/service_locator.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/corvane_updater_tools.h"
#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/desktop_window.h"
#include "app/services/feed/feed_service.h"
#include "app/services/onboarding_service.h"
#include "app/services/player/mpv_player.h"
#include "app/services/plugin/plugin_service.h"
#include "app/services/plugin_bootstrap_service.h"
#include "app/services/scrobble/lastfm_api.h"
#include "app/services/scrobble/lastfm_secrets.h"
#include "tests/app_support/file_dialog_answer.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/loopback_http_server.h"
#include "tools/gallery/fit_check.h"
#include "tools/gallery/screen_bound.h"

namespace {

// The route on top of the app in `place` (the window or the app's root): routes lie over the
// app's root, inside the window's frame.
corvane::app::ModalRoute* topRoute(QWidget* place) {
  using corvane::app::MyApp;
  auto* app = qobject_cast<MyApp*>(place);
  if (!app) app = place->findChild<MyApp*>();
  return corvane::app::ModalRoute::topmostOver(app ? static_cast<QWidget*>(app) : place);
}

using namespace corvane::app;

constexpr int kStartLimitMs = 120000;
// How long a screen may take to replace its loading state with what it loaded.
constexpr int kLoadLimitMs = 8000;
// How long a shown screen is watched for movement before its picture, and how often.
constexpr int kSettleLimitMs = 1000;
constexpr int kSettleStepMs = 100;
// How long a screen may take to be opened and pictured at every size, and again to be closed:
// many times what the slowest takes (a plug-in's delete held behind a late answer) on a busy
// machine, and far less than a whole language's run.
constexpr int kStepLimitMs = 60000;

struct Size {
  const char* name;
  QSize size;
};
const Size kSizes[] = {{"compact", {400, 800}}, {"medium", {800, 800}}, {"wide", {1280, 800}}};

// The language the app speaks in this run. English is pictured at every size; the others, whose
// longer words and other letters are what a run in them looks for, at the compact one, where
// room is tightest.
QString language = QStringLiteral("en");
std::span<const Size> sizes() {
  return language == QStringLiteral("en") ? std::span<const Size>(kSizes)
                                          : std::span<const Size>(kSizes, 1);
}

// ---- warnings -----------------------------------------------------------------------------

QtMessageHandler previousHandler = nullptr;
QStringList* warningSink = nullptr;

// Qt's own warnings (its "default" and "qt.*" categories), a widget found outside the app's
// texts and an error shown to the user count against the screen shown; the app's other named
// logs only pass through.
void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString category = QString::fromLatin1(context.category ? context.category : "default");
  const bool warning = type != QtDebugMsg && type != QtInfoMsg;
  const bool qtOwn =
      category == QStringLiteral("default") || category.startsWith(QStringLiteral("qt."));
  // An error the app reports to the user while a screen is shown is a fault of the screen too.
  // The test catalogue names items of a plug-in "x" that no profile has, on purpose.
  // The offscreen platform says so of every window that has a size of its own, the dialogs.
  if (message == QStringLiteral("This plugin does not support propagateSizeHints()")) {
    if (previousHandler) previousHandler(type, context, message);
    return;
  }
  const bool appError = category == QStringLiteral("GlobalEventListener") &&
                        message.startsWith(QStringLiteral("App error: ")) &&
                        !message.contains(QStringLiteral("Plugin 'x' not found"));
  if (warningSink && ((warning && (qtOwn || category == QStringLiteral("LocalizationScope"))) ||
                      appError)) {
    warningSink->append(category + QStringLiteral(": ") + message);
  }
  if (previousHandler) previousHandler(type, context, message);
}

// ---- the profile --------------------------------------------------------------------------

const QString kCover = QStringLiteral("cover.png");

// A cover the profile's tracks point to, so that pictures show artwork without a network.
QString writeCover(const QString& folder) {
  QImage image(240, 240, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, 240, 240);
  gradient.setColorAt(0, QColor::fromHsv(200, 160, 200));
  gradient.setColorAt(1, QColor::fromHsv(320, 170, 120));
  painter.fillRect(image.rect(), gradient);
  painter.end();
  const QString path = folder + u'/' + kCover;
  image.save(path);
  return QUrl::fromLocalFile(path).toString();
}

QString coverUrl;
// Where the tracks' audio is served from: the test resolver streams an id that is an address.
std::string audioBase;
// The loopback's plug-in repository.
std::string repositoryUrl;
// The loopback answers the held chart late; set on its thread once it was asked.
std::atomic<bool> slowChartAsked = false;
constexpr std::chrono::seconds kSlowChartDelay{10};

// A few seconds of a quiet tone as a WAV file.
std::string toneWav() {
  constexpr int rate = 8000;
  constexpr int seconds = 30;
  constexpr int samples = rate * seconds;
  std::string wav;
  auto u32 = [&wav](quint32 v) {
    for (int i = 0; i < 4; ++i) wav += char((v >> (8 * i)) & 0xff);
  };
  auto u16 = [&wav](quint16 v) {
    wav += char(v & 0xff);
    wav += char(v >> 8);
  };
  wav += "RIFF";
  u32(36 + samples * 2);
  wav += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(1);
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  wav += "data";
  u32(samples * 2);
  for (int i = 0; i < samples; ++i) u16(quint16(qint16(800 * std::sin(i * 0.3))));
  return wav;
}

const QString kChangelog = QStringLiteral(
    "# Changelog\n\n## [Unreleased]\n### Added\n- A sleep timer that fades out\n\n"
    "## [3.2.0] - 2026-11-02\n### Added\n- **Lyrics** follow the song\n"
    "- Plug-ins show their `api` keys\n### Fixed\n- Faster search\n\n"
    "## [3.1.2] - 2026-09-14\n### Fixed\n- The queue keeps its order\n");

// The announcement feed: an announcement with an action and a notice.
const std::string kFeed = R"({"items": [
  {"id": "tour", "kind": "announcement", "title": "Lyrics that follow the song",
   "body": "Open the lyrics from the player: the line being sung is lit, and a tap jumps to it.",
   "action": {"label": "Read more", "url": "https://example.org/lyrics"}},
  {"id": "maintenance", "kind": "notice", "title": "Plug-in store maintenance",
   "body": "The store may answer slowly on Sunday night while its servers move."}
]})";

// A release newer than the program.
const std::string kRelease = R"({"tag_name": "v9.0.0+900", "assets": []})";

// A plug-in repository: a newer copy of an installed plug-in, the same copy of another, and
// one not installed.
const std::string kRepository = R"({"name": "Gallery plug-ins",
  "description": "Plug-ins for trying the store", "generated_at": "2026-11-20T09:00:00Z",
  "plugins": [
  {"id": "radio", "name": "Radio", "version": "2", "manifest_version": 1,
   "description": "Streams from the stations you follow",
   "download_url": "https://plugins.example.test/radio-2.cvx", "asset_name": "dist/radio.cvx",
   "publisher": {"name": "Corvane"}},
  {"id": "lyrics", "name": "Lyrics", "version": "1", "manifest_version": 1,
   "description": "A plug-in of the gallery's profile",
   "download_url": "https://plugins.example.test/lyrics-1.cvx", "asset_name": "dist/lyrics.cvx",
   "publisher": {"name": "Corvane"}},
  {"id": "waves", "name": "Waves", "version": "3", "manifest_version": 1,
   "description": "Ambient soundscapes for focus and sleep",
   "download_url": "https://plugins.example.test/waves-3.cvx", "asset_name": "dist/waves.cvx",
   "publisher": {"name": "Tidewater"}}
]})";

// The radio plug-in's searches, which its storage sends to the loopback: the import's items
// each as itself, anything else two tracks and an album. Late while `holdFinds` is set.
std::atomic<bool> holdFinds = false;
corvane::testing::CannedResponse findAnswer(const std::string& target) {
  const std::string id = "radio::" + audioBase;
  std::string lines;
  if (target.find("Full") != std::string::npos) {
    lines = id + "full.wav Full\tA, B\t123456\n";
  } else if (target.find("Bare") != std::string::npos) {
    lines = id + "bare.wav Bare\tMira Vale\t200000\n";
  } else {
    lines = id + "t1.wav Harbour Lights\tMira Vale\t215000\n" + id +
            "t6.wav Harbour Rain\tThe Quiet Hours, Mira Vale\t198000\nalbum:al1 Evening Tides\n";
  }
  auto response = corvane::testing::CannedResponse::text(lines);
  if (holdFinds) response.delay = kSlowChartDelay;
  return response;
}

// The radio plug-in's albums whose id is a loopback address, by its "Artist One": "tides"
// whole, "paged" with a further page that comes late, "gone" not there.
corvane::testing::CannedResponse albumAnswer(const std::string& target) {
  using corvane::testing::CannedResponse;
  if (target == "/album/gone") return CannedResponse::text("This album is not available", 404);
  std::string lines = "t1 Harbour Lights\nt2 Northern Line\nt3 Paper Boats\n";
  if (target == "/album/paged") lines += "next " + audioBase + "album/later\n";
  auto response = CannedResponse::text(lines);
  if (target == "/album/later") response.delay = kSlowChartDelay;
  return response;
}

// The stand-in of the Last.fm service: a token, then the session of the user "listener".
corvane::testing::CannedResponse lastFmAnswer(const corvane::testing::RecordedRequest& request) {
  using corvane::testing::CannedResponse;
  const auto q = request.target.find('?');
  const std::string query = q == std::string::npos ? request.body : request.target.substr(q + 1);
  const QString method =
      QUrlQuery(QString::fromStdString(query)).queryItemValue(QStringLiteral("method"));
  if (method == QStringLiteral("auth.getToken")) {
    return CannedResponse::text(R"({"token":"GALLERYTOKEN"})");
  }
  if (method == QStringLiteral("auth.getSession")) {
    return CannedResponse::text(R"({"session":{"name":"listener","key":"GALLERYSESSION"}})");
  }
  return CannedResponse::text("{}");
}

bridge::Artwork artwork() {
  return bridge::Artwork(coverUrl, std::nullopt, std::nullopt, bridge::ImageLayout::square);
}

bridge::Track track(const QString& id, const QString& title, const QStringList& artists) {
  QList<bridge::ArtistSummary> who;
  for (const QString& artist : artists) {
    who << bridge::ArtistSummary(QStringLiteral("radio::") + artist.toLower(), artist,
                                 std::nullopt, std::nullopt, std::nullopt);
  }
  const bridge::AlbumSummary album(QStringLiteral("radio::al1"), QStringLiteral("Evening Tides"),
                                   bridge::SharedList<bridge::ArtistSummary>(who.mid(0, 1)),
                                   artwork(), std::nullopt, 2024u, std::nullopt);
  const QString address = QString::fromStdString(audioBase) + id + QStringLiteral(".wav");
  return bridge::Track(QStringLiteral("radio::") + address, title,
                       bridge::SharedList<bridge::ArtistSummary>(who), album, 215000u, artwork(),
                       std::nullopt, false, std::nullopt);
}

bridge::Track track(const QString& id, const QString& title, const QString& artist) {
  return track(id, title, QStringList{artist});
}


// Made once: records compare their lists by identity, so the same track is the same value.
const QList<bridge::Track>& tracks() {
  static const QList<bridge::Track> made{track(QStringLiteral("t1"), QStringLiteral("Harbour Lights"), QStringLiteral("Mira Vale")),
          track(QStringLiteral("t2"), QStringLiteral("Northern Line"), QStringLiteral("The Quiet Hours")),
          track(QStringLiteral("t3"), QStringLiteral("Paper Boats"), QStringLiteral("Mira Vale")),
          track(QStringLiteral("t4"), QStringLiteral("A Long Way Round"),
                QStringLiteral("Sun Arcade")),
          // Its title and artists are longer than any place that shows them on one line: the
          // player's title, the queue's rows, the mini player, the lyrics page's header, the
          // track lists.
          track(QStringLiteral("t9"),
                QStringLiteral(
                    "The Lighthouse Keeper's Daughter and the Long Winter by the Northern Sea"),
                QStringList{QStringLiteral("Mira Vale"), QStringLiteral("The Quiet Hours"),
                            QStringLiteral("Sun Arcade Orchestra and the Northern Lights Choir")})};
  return made;
}

// The last of the profile's tracks, whose names overflow.
const bridge::Track& longTrack() { return tracks().last(); }

// A track whose download stays under way while its pictures are taken.
const bridge::Track& slowTrack() {
  static const bridge::Track made =
      track(QStringLiteral("slow-tide"), QStringLiteral("Slow Tide"), QStringLiteral("Mira Vale"));
  return made;
}

struct TestPlugin {
  const char* id;
  const char* type;
  const char* component;
  const char* extra;  // more manifest fields
};
const TestPlugin kPlugins[] = {
    {"radio", "content-resolver", "plugin-content-resolver",
     R"(, "keys_required": {"api_key": {"description": "The key of your account", "is_secret": true},)"
     R"( "region": {"description": "Where your account was made", "is_secret": false}})"},
    {"words", "search-suggestion-provider", "plugin-search-suggestions", ""},
    {"charts", "chart-provider", "plugin-chart-provider", ""},
    {"lyrics", "lyrics-provider", "plugin-lyrics-provider", ""},
    {"importer", "content-importer", "plugin-content-importer", ""},
};

std::string readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

int pluginFaults = 0;

// Installs and loads the test plug-ins through the plug-in service, as the manager does.
QCoro::Task<> installPlugins(QString folder) {
  auto& service = ServiceLocator::pluginService();
  for (const TestPlugin& plugin : kPlugins) {
    const QString id = QString::fromLatin1(plugin.id);
    const QString package = folder + u'/' + id + QStringLiteral(".cvx");
    const std::string manifest =
        std::string(R"({"manifest_version": 1, "id": ")") + plugin.id + R"(", "name": ")" +
        QString(id).replace(0, 1, id[0].toUpper()).toStdString() +
        R"(", "version": "1", "type": ")" + plugin.type +
        R"(", "description": "A plug-in of the gallery's profile", "publisher": {"name": "Corvane"})" +
        plugin.extra + "}";
    corvane::testing::write_cvx(
        package.toStdString(),
        {corvane::testing::CvxEntry::file("manifest.json", manifest),
         corvane::testing::CvxEntry::file(
             "plugin.wasm", readFile(QStringLiteral(CORVANE_SOURCE_DIR "/tests/fixtures/wasm/") +
                                     QString::fromLatin1(plugin.component) +
                                     QStringLiteral(".wasm")))});
    try {
      auto installing = service.installPlugin(package, true, QStringLiteral("US"));
      const bridge::PluginInstallResult result = co_await installing;
      if (result.status() == bridge::PluginInstallStatus::installed) continue;
    } catch (...) {
    }
    std::fprintf(stderr, "gallery: the plug-in %s was not installed\n", plugin.id);
    ++pluginFaults;
  }
}

// A returning user's settings: set up, bootstrapped, the test plug-ins as the defaults.
QCoro::Task<> writeSettings() {
  const corvane::app::db::SettingsDAO settings(corvane::app::db::DBProvider::db);
  co_await settings.putSettingBool(OnboardingService::settingKey, true);
  co_await settings.putSettingBool(plugins::PluginBootstrapService::bootstrappedKey, true);
  co_await settings.putSettingStr(plugins::PluginBootstrapService::homePluginKey,
                                  QStringLiteral("radio"));
  co_await settings.putSettingStr(plugins::PluginBootstrapService::searchPluginKey,
                                  QStringLiteral("radio"));
  co_await settings.putSettingStr(plugins::PluginBootstrapService::suggestionPluginKey,
                                  QStringLiteral("words"));
  co_await settings.putSettingStr(QStringLiteral("languageCode"), language);
  co_await settings.putSettingStr(QStringLiteral("countryCode"), QStringLiteral("US"));
  // The queue's tracks have no stream: the player must not go looking for copies elsewhere.
  co_await settings.putSettingBool(QStringLiteral("autoResolveUnavailableTracks"), false);
  // The newer release the loopback offers was announced in an earlier run: the inbox shows its
  // card, and no prompt covers the pictures.
  co_await settings.putSettingStr(QStringLiteral("updatePrompted"), QStringLiteral("9.0.0+900"));
}

// The start-up's own steps, with the profile prepared between them through the services.
BootstrapSteps profileSteps(QString folder) {
  BootstrapSteps steps = BootstrapSteps::standard();
  steps.initializePluginSystem = [standard = steps.initializePluginSystem, folder]()
      -> QCoro::Task<> {
    auto starting = standard();
    co_await starting;
    auto installing = installPlugins(folder);
    co_await installing;
  };
  steps.loadFirstRunFlags = [standard = steps.loadFirstRunFlags]() -> QCoro::Task<> {
    auto writing = writeSettings();
    co_await writing;
    auto loading = standard();
    co_await loading;
  };
  return steps;
}

// The library and the queue, through the root's own holders and the player.
QCoro::Task<> fillLibrary(StateProviders* providers) {
  LibraryItemsCubit& library = providers->libraryItemsCubit();
  const QList<bridge::Track> all = tracks();
  for (const QString& name : {QStringLiteral("Road trip"), QStringLiteral("Late evenings")}) {
    auto creating = library.createPlaylist(name);
    co_await creating;
  }
  for (const bridge::Track& t : all) {
    auto adding = library.addToPlaylist(t, QStringLiteral("Road trip"));
    co_await adding;
  }
  for (const bridge::Track& t : {all[1], slowTrack()}) {
    auto adding = library.addToPlaylist(t, QStringLiteral("Late evenings"));
    co_await adding;
  }
  for (int i : {0, 2}) {
    auto liking = library.setTrackLiked(all[i], true);
    co_await liking;
  }
  // Two earlier plays, as the player's play tracker records them: the history and the home
  // page's recently played shelf have something to show.
  const db::HistoryDAO history(db::DBProvider::db, db::TrackDAO(db::DBProvider::db));
  for (int i : {2, 1}) {
    auto recording = history.recordPlay(all[i]);
    co_await recording;
  }
  if (auto* cubit = corvanePlayerCubit()) {
    // Played from the library's playlist, then paused, so every picture shows the same moment.
    player::CorvaneMusicPlayer& music = cubit->musicPlayer();
    auto loading =
        music.loadPlaylist(Playlist(all, QStringLiteral("Road trip"), PlaylistType::userPlaylist),
                           true, 0);
    co_await loading;
  }
}

bool trackPlaying() {
  auto* cubit = corvanePlayerCubit();
  return cubit && cubit->musicPlayer().mediaItem.value().has_value() &&
         cubit->musicPlayer().engine().position() > std::chrono::milliseconds(0);
}

// ---- the walk -----------------------------------------------------------------------------

// The bound of the step under way, the wait it is in and the last of its waits whose condition
// did not come.
corvane::gallery::ScreenBound* stepBound = nullptr;
const std::source_location* waitingAt = nullptr;
std::optional<std::source_location> unmetAt;

QString placeOf(const std::source_location& where) {
  return QFileInfo(QString::fromUtf8(where.file_name())).fileName() + u':' +
         QString::number(where.line());
}

// Runs the app until the condition holds; false when it did not within the limit, or at once
// when the step's bound has passed.
bool waitFor(const std::function<bool()>& condition, int limitMs,
             std::source_location where = std::source_location::current()) {
  auto expired = [] { return stepBound && stepBound->expired(); };
  const std::source_location* outer = std::exchange(waitingAt, &where);
  const bool met = !expired() &&
                   QTest::qWaitFor([&] { return expired() || condition(); }, limitMs) &&
                   !expired();
  waitingAt = outer;
  if (!met) unmetAt = where;
  return met;
}

template <class T>
QList<T*> shown(QWidget* root) {
  QList<T*> found;
  for (T* widget : root->findChildren<T*>()) {
    if (widget->isVisible()) found << widget;
  }
  return found;
}

template <class T>
T* shownOne(QWidget* root) {
  const QList<T*> all = shown<T>(root);
  return all.isEmpty() ? nullptr : all.last();
}

class Gallery {
 public:
  Gallery(MainWindow& window, QString out, QStringList only)
      : window_(window), out_(std::move(out)), only_(std::move(only)) {}

  MyApp* root() const { return window_.findChild<MyApp*>(); }
  AppRouter& router() const { return AppRouter::globalRouter(); }
  // The page on top, which sheets are opened from.
  QWidget* context() const {
    Navigator* navigator = router().rootNavigator();
    QWidget* top = navigator ? navigator->top() : nullptr;
    return top ? top : static_cast<QWidget*>(root());
  }
  int failures() const { return failures_.size(); }
  const QStringList& failureList() const { return failures_; }
  // The screen being visited.
  const QString& current() const { return current_; }

  bool wanted(const QString& name) const {
    if (only_.isEmpty()) return true;
    for (const QString& prefix : only_) {
      if (name.startsWith(prefix)) return true;
    }
    return false;
  }

  // Opens a screen, takes its pictures and closes it again.
  struct Screen {
    QString name;
    std::function<bool()> open;   // false when it could not be opened
    std::function<void()> close;  // nothing: back to where the walk was
    bool mayBeEmpty = false;      // the profile holds nothing for it, by design
    std::function<void()> settle;  // at each size, once loaded: brings the part to show into view
    bool showsLoading = false;     // a loading state is what the picture is of
    std::function<QWidget*()> picturedWindow;  // nothing: the app's window
    bool showsError = false;                   // an error is what the picture is of
  };

  void visit(const Screen& screen) {
    if (!wanted(screen.name)) return;
    // What an earlier step said is no part of this screen.
    if (auto* messenger = SnackbarService::messengerKey().currentState()) {
      messenger->removeCurrentSnackbar();
    }
    std::fprintf(stderr, "gallery: %s\n", screen.name.toUtf8().constData());
    current_ = screen.name;
    QStringList warnings;
    warningSink = &warnings;
    {
      const Step step(*this, screen.name);
      const bool opened = screen.open();
      // A step past its bound was told as such.
      if (!opened && !step.bound.expired()) {
        fail(screen.name, QStringLiteral("could not be opened") +
                              (unmetAt ? QStringLiteral(": the wait at %1 came to nothing")
                                             .arg(placeOf(*unmetAt))
                                       : QString()));
      }
      for (const Size& size : sizes()) {
        if (!opened || step.bound.expired()) break;
        shoot(screen, size, warnings);
      }
    }
    {
      // Whatever the screen's steps came to, the next one starts from the walk's place.
      const Step step(*this, screen.name + QStringLiteral(" (closing)"));
      corvane::gallery::closeShownWindows();
      if (screen.close) screen.close();
      closeModals();
    }
    warningSink = nullptr;
    current_.clear();
    QTest::qWait(50);
  }

  void fail(const QString& what, const QString& why) { record(what + QStringLiteral(": ") + why); }

  void closeModals() {
    while (ModalRoute* route = topRoute(&window_)) {
      QPointer<ModalRoute> gone(route);
      route->pop();
      waitFor([&] { return gone.isNull(); }, 3000);
      if (gone) break;
    }
  }

  void back() {
    closeModals();
    while (router().canPop()) router().pop();
    QTest::qWait(30);
  }

 private:
  void shoot(const Screen& screen, const Size& size, QStringList& warnings) {
    window_.resize(size.size);
    QTest::qWait(200);
    // Screens that load first show a skeleton or a spinner; wait for what they loaded.
    if (!screen.showsLoading) waitFor([&] { return loading().isEmpty(); }, kLoadLimitMs);
    if (screen.settle) screen.settle();
    if (stepBound && stepBound->expired()) return;
    // Until what moves has come to rest (a tab's label unfolding, a sheet sliding up), as a
    // person looking at it would wait; a spinner never does, and is taken as it turns.
    QTest::qWait(250);
    QWidget* pictured = screen.picturedWindow ? screen.picturedWindow() : &window_;
    if (!pictured) {
      fail(screen.name, QStringLiteral("its window is not shown"));
      return;
    }
    QImage picture = pictured->grab().toImage();
    for (int i = 0; i < kSettleLimitMs / kSettleStepMs; ++i) {
      QTest::qWait(kSettleStepMs);
      QImage next = pictured->grab().toImage();
      const bool still = next == picture;
      picture = std::move(next);
      if (still) break;
    }
    QString label = screen.name + u' ' + QString::fromLatin1(size.name);
    if (language != QStringLiteral("en")) label += QStringLiteral(" in ") + language;
    const QString file = out_ + u'/' + screen.name + u'-' + QString::fromLatin1(size.name) +
                         QStringLiteral(".png");
    if (!picture.save(file)) fail(label, QStringLiteral("the picture was not saved"));
    if (!warnings.isEmpty()) {
      fail(label, QStringLiteral("Qt warned: ") + warnings.join(QStringLiteral(" | ")));
      warnings.clear();
    }
    {
      // Measuring paints every widget once more; what Qt says meanwhile was said already.
      QStringList* sink = std::exchange(warningSink, nullptr);
      for (const QString& fault : corvane::gallery::textFitFaults(pictured)) fail(label, fault);
      warningSink = sink;
    }
    if (!shown<PlaceholderPage>(&window_).isEmpty()) {
      fail(label, QStringLiteral("shows the placeholder of a screen not built"));
    }
    if (const QStringList still = loading(); !still.isEmpty() && !screen.showsLoading) {
      fail(label, QStringLiteral("is still loading: ") + still.join(QStringLiteral(", ")));
    }
    // Told, not failed: a missing label shows in no picture.
    for (const QString& button : unlabelledButtons()) {
      std::fprintf(stderr, "gallery: note: %s shows a button without a label: %s\n",
                   label.toUtf8().constData(), button.toUtf8().constData());
    }
    for (SignBoardWidget* board : shown<SignBoardWidget>(&window_)) {
      if (board->kind() == SignBoardWidget::Kind::error && !screen.showsError) {
        fail(label, QStringLiteral("shows an error: ") + board->message());
      } else if (board->kind() != SignBoardWidget::Kind::error && !screen.mayBeEmpty) {
        fail(label, QStringLiteral("shows an empty state: ") + board->message());
      }
    }
  }

  // The loading states shown: skeletons and spinners.
  QStringList loading() const {
    QStringList found;
    for (const QWidget* w : shown<LoadingSkeleton>(&window_)) found << w->objectName();
    for (const QWidget* w : shown<ProgressSpinner>(&window_)) {
      const QWidget* owner = w;
      while (owner && owner->objectName().isEmpty()) owner = owner->parentWidget();
      found << QStringLiteral("spinner in ") + (owner ? owner->objectName() : QString());
    }
    return found;
  }

  // Buttons shown with neither a text nor a name for screen readers and tooltips.
  QStringList unlabelledButtons() const {
    QStringList found;
    auto describe = [](const QWidget* w) {
      QString name = QString::fromLatin1(w->metaObject()->className());
      if (!w->objectName().isEmpty()) name += u' ' + w->objectName();
      const QWidget* owner = w->parentWidget();
      while (owner && owner->objectName().isEmpty()) owner = owner->parentWidget();
      if (owner) name += QStringLiteral(" in ") + owner->objectName();
      return name;
    };
    // Rows, tiles and cards paint their own texts; the plain Qt buttons and the icon buttons
    // are the ones that can be left with nothing to read.
    for (const QAbstractButton* button : shown<QAbstractButton>(&window_)) {
      const char* type = button->metaObject()->className();
      if (qstrcmp(type, "QPushButton") != 0 && qstrcmp(type, "QToolButton") != 0) continue;
      if (button->text().trimmed().isEmpty() && button->accessibleName().isEmpty() &&
          button->toolTip().isEmpty())
        found << describe(button);
    }
    for (const IconButton* button : shown<IconButton>(&window_)) {
      if (button->accessibleName().isEmpty() && button->toolTip().isEmpty())
        found << describe(button);
    }
    found.removeDuplicates();
    return found;
  }

  void record(const QString& line) {
    failures_ << line;
    std::fprintf(stderr, "gallery: %s\n", line.toUtf8().constData());
  }

  // One step of a visit under its bound: what it waits on when the bound passes is named from
  // the walk's own wait and the loading states shown.
  struct Step {
    corvane::gallery::ScreenBound bound;
    corvane::gallery::ScreenBound* outer;
    Step(Gallery& g, const QString& name)
        : bound(name, kStepLimitMs, &g.window_,
                [&g] {
                  QStringList waiting;
                  if (waitingAt) waiting << QStringLiteral("the wait at ") + placeOf(*waitingAt);
                  if (const QStringList still = g.loading(); !still.isEmpty())
                    waiting << QStringLiteral("a load that did not end: ") +
                                   still.join(QStringLiteral(", "));
                  return waiting.join(QStringLiteral("; "));
                },
                [&g](const QString& fault) { g.record(fault); }),
          outer(std::exchange(stepBound, &bound)) {
      unmetAt.reset();
    }
    ~Step() { stepBound = outer; }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
  };

  MainWindow& window_;
  QString out_;
  QStringList only_;
  QStringList failures_;
  QString current_;
};

// ---- the screens --------------------------------------------------------------------------

// Runs one of the app's own steps to its end; false when it did not end in time.
QCoro::Task<> runStep(std::function<QCoro::Task<>()> step, std::shared_ptr<bool> done) {
  auto running = step();
  co_await running;
  *done = true;
}

bool awaitStep(std::function<QCoro::Task<>()> step) {
  auto done = std::make_shared<bool>(false);
  auto running = runStep(std::move(step), done);
  return waitFor([&] { return *done; }, kLoadLimitMs);
}

// Clicks the shown button of that name; false when there is none.
bool clickShown(QWidget* root, const QString& name) {
  std::function<void()> click;
  waitFor(
      [&] {
        for (auto* candidate : root->findChildren<QAbstractButton*>(name)) {
          if (candidate->isVisible() && candidate->isEnabled()) click = [candidate] { candidate->click(); };
        }
        return bool(click);
      },
      3000);
  if (!click) return false;
  click();
  return true;
}

// Runs a script of the test resolver (its storage) through the plug-in service, after the
// calls it is already answering.
bool radioScript(QString script) {
  return awaitStep([script]() -> QCoro::Task<> {
    auto running = ServiceLocator::pluginService().execute(
        QStringLiteral("radio"), bridge::PluginRequest_ContentResolver(
                                     bridge::ContentResolverCommand_GetTrackDetails(
                                         QStringLiteral("script:") + script)));
    co_await running;
  });
}

// From now on the radio plug-in's searches ask the loopback (its storage keeps the address), so
// their tracks come with artists; the mixed results before it are the search cards' picture.
bool searchesFromLoopback() {
  static bool set = false;
  if (!set)
    set = radioScript(QStringLiteral("set search-url ") + QString::fromStdString(audioBase) +
                      QStringLiteral("find"));
  return set;
}

// The album page of one of the loopback's albums (albumAnswer).
QString albumLocation(const char* page) {
  const QString id = QString::fromStdString(audioBase) + QStringLiteral("album/") +
                     QString::fromLatin1(page);
  return QStringLiteral("/AlbumView?pluginId=radio&id=") +
         QString::fromLatin1(QUrl::toPercentEncoding(id)) + QStringLiteral("&title=Evening%20Tides");
}

// The album page of that loopback album on top of the home page, once it shows that much.
bool albumShowing(Gallery& g, const char* page, const std::function<bool(AlbumView&)>& shows) {
  g.router().go(QStringLiteral("/Explore"));
  g.router().push(albumLocation(page));
  return waitFor(
      [&] {
        auto* album = shownOne<AlbumView>(g.root());
        return album && shows(*album);
      },
      kLoadLimitMs);
}

// The library page in its reorder mode, as its button turns it on; null when it is not shown.
LibraryScreen* libraryReordering(Gallery& g) {
  g.router().go(QStringLiteral("/Library"));
  LibraryScreen* library = nullptr;
  if (!waitFor([&] { return (library = shownOne<LibraryScreen>(g.root())); }, 3000))
    return nullptr;
  library->enterReorder();
  return library;
}

// The saved playlist "Road trip" open on its page.
PlaylistView* roadTrip(Gallery& g) {
  g.router().go(QStringLiteral("/Library"));
  g.router().push(QStringLiteral("/Library/PlaylistView"), QStringLiteral("Road trip"));
  PlaylistView* page = nullptr;
  waitFor(
      [&] {
        page = shownOne<PlaylistView>(g.root());
        TrackListView* list = page ? shownOne<TrackListView>(page) : nullptr;
        return list && list->shownCount() > 0;
      },
      5000);
  return page;
}

// Plays that track alone from the start, as a user's tap on it does, and pauses it there.
// Plays the playlist from that track and pauses it once it plays.
bool playFrom(const Playlist& playlist, int index) {
  auto* cubit = corvanePlayerCubit();
  if (!cubit) return false;
  player::CorvaneMusicPlayer& music = cubit->musicPlayer();
  if (!awaitStep([&music, playlist, index]() -> QCoro::Task<> {
        auto loading = music.loadPlaylist(playlist, true, index);
        co_await loading;
      }))
    return false;
  const QString id = playlist.tracks().at(index).id();
  if (!waitFor([&] { return music.currentMedia().id() == id && trackPlaying(); }, kLoadLimitMs))
    return false;
  return awaitStep([&music]() -> QCoro::Task<> {
    auto pausing = music.pause();
    co_await pausing;
  });
}

bool playAlone(const bridge::Track& only) {
  return playFrom(Playlist({only}, QStringLiteral("Alone"), PlaylistType::userPlaylist), 0);
}

// The library's playlist played from its track whose names overflow.
bool longTrackPlaying() {
  return playFrom(Playlist(tracks(), QStringLiteral("Road trip"), PlaylistType::userPlaylist),
                  int(tracks().size()) - 1);
}

// The library page with its search open and that query typed into it.
bool librarySearched(Gallery& g, const QString& query) {
  g.router().go(QStringLiteral("/Library"));
  LibraryScreen* library = nullptr;
  if (!waitFor([&] { return (library = shownOne<LibraryScreen>(g.root())); }, 3000)) return false;
  library->openSearch();
  QTest::keyClicks(library->searchField(), query);
  return library->isSearchOpen();
}

// The importer's page with that address submitted, once it shows that view.
bool importShowing(Gallery& g, const QString& address, ImportProcessScreen::View view) {
  if (!searchesFromLoopback()) return false;
  // What an earlier import left, cancelled as the page's Cancel does.
  g.root()->providers()->contentImportCubit().reset();
  g.router().go(QStringLiteral("/Library/ImportProcess?pluginId=importer"));
  ImportProcessScreen* page = nullptr;
  if (!waitFor(
          [&] {
            page = shownOne<ImportProcessScreen>(g.root());
            return page && page->view() == ImportProcessScreen::View::urlInput;
          },
          3000))
    return false;
  page->urlField()->setText(address);
  page->submitUrl();
  return waitFor([&] { return page->view() == view; }, kLoadLimitMs);
}

// The mini player's card over the home page, showing one flag of its holder's state.
bool miniPlayerInState(Gallery& g, bool blocs::MiniPlayerState::*flag) {
  g.router().go(QStringLiteral("/Explore"));
  MiniPlayerCard* card = nullptr;
  if (!waitFor([&] { return (card = shownOne<MiniPlayerCard>(g.root())); }, 3000)) return false;
  blocs::MiniPlayerState state = g.root()->providers()->miniPlayerCubit().state();
  state.*flag = true;
  card->setState(state);
  return true;
}

// Downloads that track through the app's downloader, as the track options' Download does, and
// waits until it is stored (or, with `stored` false, only until its task is under way).
bool downloaded(Gallery& g, const bridge::Track& song, bool stored) {
  DownloaderCubit& downloads = g.root()->providers()->downloaderCubit();
  auto starting = [&downloads, song]() -> QCoro::Task<> {
    auto downloading = downloads.downloadSong(song, false);
    co_await downloading;
  };
  auto done = std::make_shared<bool>(false);
  auto running = runStep(starting, done);
  return waitFor(
      [&] {
        const DownloaderState& state = downloads.state();
        if (stored) {
          return std::any_of(state.downloaded.begin(), state.downloaded.end(),
                             [&](const bridge::Track& t) { return t.id() == song.id(); });
        }
        return std::any_of(state.active.begin(), state.active.end(),
                           [&](const DownloadProgress& p) {
                             return p.task.track.id() == song.id() && !p.task.taskId.isEmpty();
                           });
      },
      kLoadLimitMs);
}

// What an earlier step said (the deletes, the playlists made) is no part of the next picture.
void dropSnackbar() {
  if (auto* messenger = SnackbarService::messengerKey().currentState()) {
    messenger->removeCurrentSnackbar();
  }
}

// Puts that track into more playlists than the add-to-playlist row has room for, or takes
// those playlists away again.
constexpr int kCrowdedPlaylists = 30;
QString crowdedPlaylist(int i) { return QStringLiteral("Mix %1").arg(i, 2, 10, QChar('0')); }
bool crowdPlaylists(Gallery& g, const bridge::Track& song) {
  LibraryItemsCubit& library = g.root()->providers()->libraryItemsCubit();
  auto filling = [&library, song]() -> QCoro::Task<> {
    for (int i = 0; i < kCrowdedPlaylists; ++i) {
      auto creating = library.createPlaylist(crowdedPlaylist(i));
      co_await creating;
      auto adding = library.addToPlaylist(song, crowdedPlaylist(i));
      co_await adding;
    }
  };
  auto done = std::make_shared<bool>(false);
  auto running = runStep(filling, done);
  if (!waitFor([&] { return *done; }, kLoadLimitMs)) return false;
  dropSnackbar();
  return true;
}
void uncrowdPlaylists(Gallery& g) {
  g.back();
  LibraryItemsCubit& library = g.root()->providers()->libraryItemsCubit();
  for (int i = 0; i < kCrowdedPlaylists; ++i) library.removePlaylistByName(crowdedPlaylist(i));
}

// Cancels the downloads under way, as their cards' cancel does, and goes back.
void cancelDownloads(Gallery& g) {
  DownloaderCubit& downloads = g.root()->providers()->downloaderCubit();
  for (const DownloadProgress& p : downloads.state().active) {
    auto cancelling = downloads.cancelDownload(p.task.taskId);
  }
  g.back();
}

// The sleep timer's page with a countdown of that many seconds started, as its start button does.
bool sleepTimerStarted(Gallery& g, qint64 seconds) {
  g.router().go(QStringLiteral("/Explore"));
  g.router().push(QStringLiteral("/SleepTimer"));
  if (!waitFor([&] { return shownOne<TimerView>(g.root()) != nullptr; }, 3000)) return false;
  g.root()->providers()->timerBloc().add(blocs::TimerStarted{seconds});
  return true;
}

QList<Gallery::Screen> routeScreens(Gallery& g) {
  AppRouter& router = g.router();
  auto go = [&router](QString location, QVariant extra = {}) {
    return [&router, location, extra] {
      router.go(location, extra);
      return true;
    };
  };
  auto push = [&router](QString location, QVariant extra = {}) {
    return [&router, location, extra] {
      router.go(QStringLiteral("/Explore"));
      router.push(location, extra);
      return true;
    };
  };
  auto back = [&g] { g.back(); };
  // A track downloaded, then that location.
  auto downloadedThenGo = [&g, &router](QString location) {
    return [&g, &router, location] {
      if (!downloaded(g, tracks()[3], true)) return false;
      router.go(location);
      return true;
    };
  };
  // The card back at its holder's state.
  auto miniPlayerAsItIs = [&g] {
    if (auto* card = shownOne<MiniPlayerCard>(g.root()))
      card->setState(g.root()->providers()->miniPlayerCubit().state());
    g.back();
  };
  auto closeLibrarySearch = [&g] {
    if (auto* library = shownOne<LibraryScreen>(g.root())) library->closeSearch();
    g.back();
  };
  const bridge::Track first = tracks().first();
  const QString release = kChangelog;
  return {
      {QStringLiteral("explore"), go(QStringLiteral("/Explore")), back},
      {QStringLiteral("chart"),
       go(QStringLiteral("/Explore/ChartScreen?pluginId=charts&chartId=top&chartTitle=Top%2050")),
       back},
      {QStringLiteral("settings"), go(QStringLiteral("/Explore/Settings")), back},
      {QStringLiteral("library"), go(QStringLiteral("/Library")), back},
      {QStringLiteral("import-sources"), go(QStringLiteral("/Library/ImportMediaFromPlatforms")),
       back},
      {QStringLiteral("import-process"),
       go(QStringLiteral("/Library/ImportProcess?pluginId=importer")), back},
      {QStringLiteral("playlist"),
       [&router] {
         router.go(QStringLiteral("/Library"));
         router.push(QStringLiteral("/Library/PlaylistView"), QStringLiteral("Road trip"));
         return true;
       },
       back},
      // The results scrolled down to the artist and playlist cards.
      {QStringLiteral("search-cards"), go(QStringLiteral("/Search?query=Tides")), back, false,
       [&g] {
         auto* search = shownOne<SearchScreen>(g.root());
         PlaylistCard* playlist = nullptr;
         waitFor(
             [&] {
               const auto cards = search ? shown<PlaylistCard>(search) : QList<PlaylistCard*>();
               playlist = cards.isEmpty() ? nullptr : cards.first();
               return playlist != nullptr;
             },
             3000);
         // The first playlist's whole card clear of the mini player, the artists above it.
         if (playlist) search->resultsArea()->ensureWidgetVisible(playlist, 0, 100);
       }},
      {QStringLiteral("search"),
       [&router] {
         if (!searchesFromLoopback()) return false;
         router.go(QStringLiteral("/Search?query=Harbour"));
         return true;
       },
       back},
      {QStringLiteral("local-music"), go(QStringLiteral("/LocalMusic")), back, true},
      // The downloads folder, scanned as a music folder, with a downloaded track in it.
      // Scanned anew, as its rescan button does: the page may have shown the folder empty.
      {QStringLiteral("local-music-tracks"),
       [&g, open = downloadedThenGo(QStringLiteral("/LocalMusic"))] {
         return open() && clickShown(g.root(), QStringLiteral("rescan"));
       },
       back},
      {QStringLiteral("offline"), go(QStringLiteral("/Offline")), back, true},
      {QStringLiteral("album"), push(albumLocation("tides")), back},
      // Its further page asked for and not yet answered.
      {QStringLiteral("album-more"),
       [&g] {
         return albumShowing(g, "paged", [](AlbumView& album) {
           return album.contentBloc().state().albumDetailStatus == DetailStatus::loadingMore;
         });
       },
       // The plug-in answers one call at a time: the late page ends before the next album asks.
       [&g] {
         if (auto* album = shownOne<AlbumView>(g.root())) {
           waitFor([album] {
             return album->contentBloc().state().albumDetailStatus != DetailStatus::loadingMore;
           }, 2 * kLoadLimitMs);
         }
         g.back();
       },
       false,
       [&g] {
         if (auto* album = shownOne<AlbumView>(g.root())) {
           QScrollBar* bar = album->scrollArea()->verticalScrollBar();
           bar->setValue(bar->maximum());
         }
       },
       true},
      {QStringLiteral("album-failed"),
       [&g] {
         return albumShowing(g, "gone", [](AlbumView& album) {
           return album.bodyKind() == QStringLiteral("error");
         });
       },
       back, false, {}, false, {}, true},
      {QStringLiteral("artist"),
       push(QStringLiteral("/ArtistView?pluginId=radio&id=ar1&title=Mira%20Vale")), back},
      {QStringLiteral("online-playlist"),
       push(QStringLiteral("/OnlPlaylistView?pluginId=radio&id=pl1&title=Weekend%20Mix")), back},
      {QStringLiteral("song-info"),
       push(QStringLiteral("/SongInfo?pluginId=radio&id=t1&title=Harbour%20Lights"),
            QVariant::fromValue(first)),
       back},
      {QStringLiteral("long-title-song-info"),
       push(QStringLiteral("/SongInfo?pluginId=radio&id=t9&title=The%20Lighthouse"),
            QVariant::fromValue(longTrack())),
       back},
      {QStringLiteral("sleep-timer"), push(QStringLiteral("/SleepTimer")), back},
      {QStringLiteral("about"), push(QStringLiteral("/About")), back},
      {QStringLiteral("history"), push(QStringLiteral("/History")), back},
      // Once the feed and the release check have answered.
      {QStringLiteral("notifications"),
       [&g, &router] {
         router.go(QStringLiteral("/Explore"));
         router.push(QStringLiteral("/Notifications"));
         NotificationView* inbox = nullptr;
         if (!waitFor([&] { return (inbox = shownOne<NotificationView>(g.root())); }, 3000))
           return false;
         // Fetched anew, as its refresh button does, unless the home page fetched it already.
         if (inbox->cards().size() < 3) inbox->refreshButton()->click();
         // The feed's two items, and the update's card once the release check has answered.
         waitFor([&] { return inbox->cards().size() == 3; }, kLoadLimitMs);
         return inbox->cards().size() >= 2;
       },
       back},
      {QStringLiteral("add-to-playlist"),
       [&g, &router] {
         g.root()->providers()->addToPlaylistCubit().setTrack(tracks()[3]);
         router.go(QStringLiteral("/AddToPlaylist"));
         return true;
       },
       back},
      // The track in more playlists than the row of their circles holds.
      {QStringLiteral("add-to-playlist-crowded"),
       [&g, &router] {
         if (!crowdPlaylists(g, tracks()[2])) return false;
         g.root()->providers()->addToPlaylistCubit().setTrack(tracks()[2]);
         router.go(QStringLiteral("/AddToPlaylist"));
         // Until the overflow circle, the last to come in, shows its count.
         return waitFor(
             [&] {
               auto* page = shownOne<AddToPlaylistScreen>(g.root());
               auto* overflow = page ? page->findChild<QWidget*>(QStringLiteral("overflow"))
                                     : nullptr;
               if (!overflow) return false;
               const QImage circle = overflow->grab().toImage();
               for (int y = 0; y < circle.height(); ++y) {
                 for (int x = 0; x < circle.width(); ++x) {
                   if (circle.pixelColor(x, y).blue() > 200) return true;
                 }
               }
               return false;
             },
             kLoadLimitMs);
       },
       [&g] { uncrowdPlaylists(g); }},
      {QStringLiteral("changelog"), go(QStringLiteral("/Changelog"), release), back},
      {QStringLiteral("changelog-empty"), go(QStringLiteral("/Changelog"), QString()), back, true},
      // A track downloaded, and another whose download has not yet had an answer.
      {QStringLiteral("offline-downloads"), downloadedThenGo(QStringLiteral("/Offline")), back},
      // The downloads searched: the field opened and a query typed.
      {QStringLiteral("offline-search"),
       [&g, open = downloadedThenGo(QStringLiteral("/Offline"))] {
         if (!open()) return false;
         OfflineScreen* page = nullptr;
         if (!waitFor([&] { return (page = shownOne<OfflineScreen>(g.root())); }, 3000))
           return false;
         page->searchToggle()->click();
         if (!page->isSearchOpen()) return false;
         QTest::keyClicks(page->searchField(), QStringLiteral("Way"));
         return true;
       },
       [&g] {
         if (auto* page = shownOne<OfflineScreen>(g.root())) {
           page->searchField()->clear();
           page->setSearchOpen(false);
         }
         g.back();
       }},
      {QStringLiteral("offline-downloading"),
       [&g, &router] {
         if (!downloaded(g,
                         track(QStringLiteral("slow-drift"), QStringLiteral("Slow Drift"),
                               QStringLiteral("Sun Arcade")),
                         false))
           return false;
         router.go(QStringLiteral("/Offline"));
         return true;
       },
       [&g] { cancelDownloads(g); },
       false,
       {},
       true},
      // The matching held: the searches it makes are answered late.
      {QStringLiteral("import-resolving"),
       [&g] {
         holdFinds = true;
         return importShowing(g, QStringLiteral("https://import.test/summer"),
                              ImportProcessScreen::View::resolving);
       },
       [&g] {
         holdFinds = false;
         g.back();
         // The held searches end before the next import asks the plug-in.
         radioScript(QStringLiteral("get search-url"));
       },
       false,
       {},
       true},
      {QStringLiteral("import-review"),
       [&g] {
         return importShowing(g, QStringLiteral("https://import.test/summer"),
                              ImportProcessScreen::View::review);
       },
       back},
      {QStringLiteral("import-error"),
       [&g] { return importShowing(g, QStringLiteral("fail"), ImportProcessScreen::View::error); },
       back,
       false,
       {},
       false,
       {},
       true},
      {QStringLiteral("library-search"),
       [&g] { return librarySearched(g, QStringLiteral("Harbour")); }, closeLibrarySearch},
      {QStringLiteral("library-search-none"),
       [&g] { return librarySearched(g, QStringLiteral("Zanzibar")); }, closeLibrarySearch, true},
      {QStringLiteral("library-reorder"),
       [&g] {
         LibraryScreen* library = libraryReordering(g);
         return library && library->isReordering();
       },
       [&g] {
         if (auto* library = shownOne<LibraryScreen>(g.root())) library->exitReorder();
         g.back();
       }},
      // A row held by its handle and dragged down a little, not yet dropped.
      {QStringLiteral("library-dragged"),
       [&g] {
         LibraryScreen* library = libraryReordering(g);
         LibraryReorderList* list = library ? library->reorderList() : nullptr;
         if (!list || list->cards().size() < 2) return false;
         const QPoint from = list->handleRect(0).center();
         QTest::mousePress(list, Qt::LeftButton, {}, from);
         const QPointF to = from + QPoint(0, 40);
         QMouseEvent move(QEvent::MouseMove, to, list->mapToGlobal(to), Qt::NoButton,
                          Qt::LeftButton, Qt::NoModifier);
         QApplication::sendEvent(list, &move);
         return list->isDragging();
       },
       [&g] {
         if (auto* library = shownOne<LibraryScreen>(g.root())) {
           if (LibraryReorderList* list = library->reorderList()) {
             QTest::mouseRelease(list, Qt::LeftButton, {}, list->handleRect(0).center());
           }
           library->exitReorder();
         }
         g.back();
       }},
      {QStringLiteral("mini-player-spinner"),
       [&g] { return miniPlayerInState(g, &blocs::MiniPlayerState::isBuffering); },
       miniPlayerAsItIs,
       false,
       {},
       true},
      {QStringLiteral("mini-player-replay"),
       [&g] { return miniPlayerInState(g, &blocs::MiniPlayerState::isCompleted); },
       miniPlayerAsItIs},
      {QStringLiteral("sleep-timer-running"), [&g] { return sleepTimerStarted(g, 45 * 60); },
       [&g] {
         g.root()->providers()->timerBloc().add(blocs::TimerReset{});
         g.back();
       }},
      {QStringLiteral("sleep-timer-finished"),
       [&g] {
         return sleepTimerStarted(g, 1) &&
                waitFor(
                    [&] {
                      return g.root()->providers()->timerBloc().state().kind ==
                             blocs::TimerStateKind::runComplete;
                    },
                    5000);
       },
       [&g] {
         g.root()->providers()->timerBloc().add(blocs::TimerReset{});
         g.back();
       }},
      // The history as a user reaches it: the title of the home page's recently played shelf.
      {QStringLiteral("history-from-shelf"),
       [&g, &router] {
         router.go(QStringLiteral("/Explore"));
         HomeCategoryLabel* title = nullptr;
         if (!waitFor(
                 [&] {
                   auto* explore = shownOne<ExploreScreen>(g.root());
                   HomeTrackShelf* shelf = explore ? explore->recentlyShelf() : nullptr;
                   title = shelf ? shelf->findChild<HomeCategoryLabel*>() : nullptr;
                   return title && title->isVisible();
                 },
                 5000))
           return false;
         QTest::mouseClick(title, Qt::LeftButton);
         return waitFor([&] { return shownOne<HistoryView>(g.root()) != nullptr; }, 3000);
       },
       back},
      // Back from the changelog lands on About.
      {QStringLiteral("changelog-back-about"),
       [&g, &router, release] {
         router.go(QStringLiteral("/Changelog"), release);
         ChangelogScreen* changelog = nullptr;
         if (!waitFor([&] { return (changelog = shownOne<ChangelogScreen>(g.root())); }, 3000))
           return false;
         changelog->back();
         return waitFor([&] { return shownOne<About>(g.root()) != nullptr; }, 3000);
       },
       back},
  };
}

// The settings hub's area of that page name, opened from its row as a user does.
bool openSettings(Gallery& g, const QString& page) {
  g.router().go(QStringLiteral("/Explore/Settings"));
  QWidget* hub = nullptr;
  if (!waitFor([&] { return (hub = shownOne<SettingsView>(g.root())); }, 3000)) return false;
  auto* row = hub->findChild<SettingsTile*>(QStringLiteral("settingsRow-") + page);
  if (!row) return false;
  row->click();
  return waitFor([&] { return shownOne<SettingsView>(g.root()) == nullptr; }, 3000);
}

// Each area of the settings hub.
QList<Gallery::Screen> settingsScreens(Gallery& g) {
  QList<Gallery::Screen> screens;
  for (const SettingsView::Entry& entry : SettingsView::entries(g.root(), settingsServices())) {
    const QString page = entry.pageName;
    screens.append({QStringLiteral("settings-") + page,
                    [&g, page] { return openSettings(g, page); }, [&g] { g.back(); }});
  }
  return screens;
}

// Opens the full player and shows its play control with one flag of the holder's state set.
template <class OpenPlayer>
bool playerInState(Gallery& g, const OpenPlayer& player, bool blocs::MiniPlayerState::*flag) {
  if (!player()) return false;
  auto* view = shownOne<AudioPlayerView>(g.root());
  blocs::MiniPlayerState state = g.root()->providers()->miniPlayerCubit().state();
  state.*flag = true;
  view->playControl()->setState(state);
  QTest::qWait(300);
  return view->playControl()->form() != PlayerPlayControl::Form::playPause;
}

using corvane::app::testing::shownFileDialog;

// Answers the next file dialog with that path, as a user choosing the file does; a dialog that
// does not close with it is a fault of the screen being visited.
void answerNextFileDialog(Gallery& g, const QString& path) {
  corvane::app::testing::answerNextFileDialog(
      path, kLoadLimitMs,
      [&g, screen = g.current()](const QString& fault) { g.fail(screen, fault); });
}

// A backup of the library saved through the storage page's Save, as a user saves one; made once.
QString savedBackup(Gallery& g) {
  static const QString path = QDir::homePath() + QStringLiteral("/Documents/gallery-backup.json");
  if (QFile::exists(path)) return path;
  QDir().mkpath(QFileInfo(path).absolutePath());
  if (!openSettings(g, QStringLiteral("BackupSettings"))) return {};
  answerNextFileDialog(g, path);
  if (!clickShown(g.root(), QStringLiteral("backupSaveRow"))) return {};
  return waitFor([] { return QFile::exists(path); }, kLoadLimitMs) ? path : QString();
}

// The kit dialog of that name shown on top of the app, or null.
QWidget* shownModal(QWidget* root, const QString& name) {
  ModalRoute* route = topRoute(root);
  return route && !route->isClosing() && route->content()->objectName() == name ? route->content()
                                                                                : nullptr;
}

// The options of restoring the saved backup (Storage, Restore Backup), as the file is chosen.
backup::BackupPreview* restoreOptionsShown(Gallery& g) {
  const QString backup = savedBackup(g);
  if (backup.isEmpty() || !openSettings(g, QStringLiteral("BackupSettings"))) return nullptr;
  answerNextFileDialog(g, backup);
  if (!clickShown(g.root(), QStringLiteral("restoreBackupRow"))) return nullptr;
  QWidget* options = nullptr;
  waitFor([&] { return (options = shownModal(g.root(), QStringLiteral("backupPreview"))); },
          kLoadLimitMs);
  return options ? options->findChild<backup::BackupPreview*>() : nullptr;
}

bool modalShown(QWidget* root) {
  return waitFor([&] { return topRoute(root) != nullptr; }, 3000);
}

// The plug-in manager with that plug-in's card shown; null when it is not.
PluginCard* pluginCardShown(Gallery& g, const QString& id) {
  if (!openSettings(g, QStringLiteral("PluginManagerScreen"))) return nullptr;
  PluginCard* card = nullptr;
  waitFor(
      [&] {
        auto* manager = shownOne<PluginManagerScreen>(g.root());
        card = manager ? manager->card(id) : nullptr;
        return card && card->isVisible();
      },
      5000);
  return card && card->isVisible() ? card : nullptr;
}

// That plug-in's details sheet, opened from its card in the manager.
bool openPluginDetails(Gallery& g, MainWindow& window, const QString& id) {
  PluginCard* card = pluginCardShown(g, id);
  if (!card) return false;
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(60, 20));
  return modalShown(&window);
}

// Clicks the action of that label in the dialog on top; false when it has none.
bool clickDialogAction(ModalRoute* dialog, const QString& label) {
  if (!dialog) return false;
  for (auto* candidate : dialog->findChildren<QAbstractButton*>()) {
    if (candidate->accessibleName() == label) {
      candidate->click();
      return true;
    }
  }
  return false;
}

QList<Gallery::Screen> sheetScreens(Gallery& g, MainWindow& window) {
  AppRouter& router = g.router();
  auto back = [&g] { g.back(); };
  auto pluginSheet = [&g, &window] {
    return openPluginDetails(g, window, QStringLiteral("radio"));
  };
  auto player = [&g] {
    g.root()->providers()->playerOverlayCubit().showPlayer();
    return waitFor([&] { return shownOne<AudioPlayerView>(g.root()) != nullptr; }, 3000);
  };
  // The full player's lyrics page, opened from its button.
  auto lyrics = [&g, player]() -> FullscreenLyricsView* {
    if (!player()) return nullptr;
    shownOne<AudioPlayerView>(g.root())->lyricsButton()->click();
    FullscreenLyricsView* view = nullptr;
    waitFor([&] { return (view = shownOne<FullscreenLyricsView>(g.root())) != nullptr; }, 3000);
    return view;
  };
  auto hidePlayer = [&g] {
    g.closeModals();
    g.root()->providers()->playerOverlayCubit().hidePlayer();
    QTest::qWait(400);
    g.back();
  };
  // The full player's queue sheet, opened.
  auto upNext = [&g, &window, player] {
    // Wide windows show the queue beside the player anyway; the sheet is the narrow one's.
    window.resize(kSizes[0].size);
    if (!player()) return false;
    auto* view = shownOne<AudioPlayerView>(g.root());
    QTest::qWait(200);
    if (!view->upNextController().isExpanded()) view->upNextController().toggle();
    return waitFor([&] { return view->upNextController().isExpanded(); }, 3000);
  };
  // Collapsed before the player goes down: a covered player's sheet does not move.
  auto hideUpNext = [&g, hidePlayer] {
    if (auto* view = shownOne<AudioPlayerView>(g.root())) {
      view->upNextController().collapse();
      waitFor([&] { return !view->upNextController().isExpanded(); }, 3000);
    }
    hidePlayer();
  };
  return {
      {QStringLiteral("track-options"),
       [&g, &window] {
         showMoreBottomSheet(g.context(), tracks().first());
         return modalShown(&window);
       },
       back},
      // Opened from the options button of a saved playlist's first row.
      {QStringLiteral("track-options-row"),
       [&g, &window] {
         PlaylistView* page = roadTrip(g);
         TrackListView* list = page ? shownOne<TrackListView>(page) : nullptr;
         if (!list) return false;
         QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                           list->delegate().moreButtonRect(list->shownRowRect(0)).center());
         return modalShown(&window);
       },
       back},
      // The saved playlist's editor, opened from its page's options.
      {QStringLiteral("playlist-editor"),
       [&g, &window] {
         PlaylistView* page = roadTrip(g);
         auto* more = page ? qobject_cast<QAbstractButton*>(
                                 page->actionButton(textsOf(g.root()).buttonMore()))
                           : nullptr;
         if (!more) return false;
         more->click();
         if (!modalShown(&window) ||
             !clickDialogAction(topRoute(&window), textsOf(g.root()).playlistEdit()))
           return false;
         return waitFor([&] { return shownOne<PlaylistEditView>(g.root()) != nullptr; }, 3000);
       },
       back},
      {QStringLiteral("track-options-downloaded"),
       [&g, &window] {
         if (!downloaded(g, tracks()[3], true)) return false;
         showMoreBottomSheet(g.context(), tracks()[3]);
         return modalShown(&window);
       },
       back},
      {QStringLiteral("playlist-options-library"),
       [&g, &window, &router] {
         router.go(QStringLiteral("/Library"));
         const auto& state = g.root()->providers()->libraryItemsCubit().state();
         qint64 id = 0;
         for (const auto& item : state.playlists) {
           if (item.name == QStringLiteral("Road trip")) id = item.id;
         }
         showPlaylistOptsExtSheet(g.context(), QStringLiteral("Road trip"),
                                  QStringLiteral("Road trip"), false, id);
         return modalShown(&window);
       },
       back},
      {QStringLiteral("playlist-options-page"),
       [&g, &window] {
         showPlaylistOptsInrSheet(
             g.context(), Playlist(tracks(), QStringLiteral("Road trip"), PlaylistType::userPlaylist),
             [] {});
         return modalShown(&window);
       },
       back},
      {QStringLiteral("create-playlist"),
       [&g, &window] {
         createPlaylistDialog(g.context(), g.root()->providers()->libraryItemsCubit());
         return modalShown(&window);
       },
       back},
      {QStringLiteral("smart-replace"),
       [&g, &window] {
         auto* cubit = corvanePlayerCubit();
         if (!cubit) return false;
         pushSmartReplaceDialog(g.context(), tracks().first(), &cubit->musicPlayer());
         return modalShown(&window);
       },
       back},
      {QStringLiteral("player"), player, hidePlayer},
      // The play control in the states the mini player's holder reports, over the paused track.
      {QStringLiteral("player-buffering"),
       [&g, player] { return playerInState(g, player, &blocs::MiniPlayerState::isBuffering); },
       hidePlayer,
       false,
       {},
       true},
      {QStringLiteral("player-completed"),
       [&g, player] { return playerInState(g, player, &blocs::MiniPlayerState::isCompleted); },
       hidePlayer},
      {QStringLiteral("player-error"),
       [&g, player] { return playerInState(g, player, &blocs::MiniPlayerState::isError); },
       hidePlayer},
      {QStringLiteral("player-up-next"), upNext, hideUpNext},
      {QStringLiteral("player-segments"),
       [&g, &window, player] {
         if (!player()) return false;
         auto* view = shownOne<AudioPlayerView>(g.root());
         view->segmentsButton()->click();
         return modalShown(&window);
       },
       hidePlayer},
      {QStringLiteral("player-lyrics"),
       [&g, player] {
         if (!player()) return false;
         auto* view = shownOne<AudioPlayerView>(g.root());
         QWidget* before = g.context();
         view->lyricsButton()->click();
         return waitFor([&] { return g.context() != before; }, 3000);
       },
       hidePlayer},
      {QStringLiteral("lyrics-settings"),
       [&window, lyrics] {
         auto* view = lyrics();
         if (!view) return false;
         view->openSettings();
         return modalShown(&window);
       },
       hidePlayer},
      {QStringLiteral("lyrics-search"),
       [&g, lyrics] {
         auto* view = lyrics();
         if (!view) return false;
         view->runAction(FullscreenLyricsView::Action::search);
         return waitFor([&] { return shownOne<LyricsSearchDelegate>(g.root()) != nullptr; }, 3000);
       },
       hidePlayer},
      {QStringLiteral("equalizer"),
       [&g] {
         EqualizerView::open(g.context());
         return waitFor([&] { return shownOne<EqualizerView>(g.root()) != nullptr; }, 3000);
       },
       back},
      {QStringLiteral("plugin-details"), pluginSheet, back},
      {QStringLiteral("plugin-api-keys"),
       [&window, pluginSheet] {
         if (!pluginSheet()) return false;
         ModalRoute* sheet = topRoute(&window);
         if (!clickShown(sheet, QStringLiteral("keysButton"))) return false;
         return waitFor([&] { return topRoute(&window) != sheet; }, 3000);
       },
       back},
      {QStringLiteral("plugin-store"),
       [&g] {
         return openSettings(g, QStringLiteral("PluginManagerScreen")) &&
                clickShown(g.root(), QStringLiteral("tabStore"));
       },
       back, true},
      {QStringLiteral("add-repository"),
       [&g, &window] {
         return openSettings(g, QStringLiteral("PluginManagerScreen")) &&
                clickShown(g.root(), QStringLiteral("tabStore")) &&
                clickShown(g.root(), QStringLiteral("addRepository")) && modalShown(&window);
       },
       back, true},
      // Qt's own file dialog, as it opens where the desktop has none: the plug-in package's.
      {QStringLiteral("plugin-package-dialog"),
       [&g] {
         return openSettings(g, QStringLiteral("PluginManagerScreen")) &&
                clickShown(g.root(), QStringLiteral("installButton")) &&
                waitFor([] { return shownFileDialog() != nullptr; }, 3000);
       },
       back,
       false,
       {},
       false,
       [] { return static_cast<QWidget*>(shownFileDialog()); }},
      {QStringLiteral("recovery-copies"),
       [&g, &window] {
         return openSettings(g, QStringLiteral("BackupSettings")) &&
                clickShown(g.root(), QStringLiteral("recoveryCopiesRow")) && modalShown(&window);
       },
       back, true},
      {QStringLiteral("restore-backup-options"),
       [&g] { return restoreOptionsShown(g) != nullptr; }, back},
      // Replacing the library, chosen in the options, asks once more.
      {QStringLiteral("restore-backup-replace"),
       [&g] {
         backup::BackupPreview* options = restoreOptionsShown(g);
         if (!options) return false;
         QComboBox* mode = options->modeBox();
         const int replace = mode->findData(int(backup::BackupImportMode::replace));
         if (replace < 0) return false;
         mode->setCurrentIndex(replace);
         auto* dialog = qobject_cast<CorvaneDialogSurface*>(shownModal(g.root(), QStringLiteral("backupPreview")));
         if (!dialog) return false;
         dialog->buttons().last()->click();
         return waitFor([&g] { return shownModal(g.root(), QStringLiteral("backupReplaceConfirm")); },
                        kLoadLimitMs);
       },
       back},
      {QStringLiteral("reset-app"),
       [&g, &window] {
         return openSettings(g, QStringLiteral("BackupSettings")) &&
                clickShown(g.root(), QStringLiteral("resetAppRow")) && modalShown(&window);
       },
       back},
      // The saved playlist's download of all its tracks, one of them still under way.
      {QStringLiteral("playlist-download-all"),
       [&g, &window] {
         g.router().go(QStringLiteral("/Library"));
         g.router().push(QStringLiteral("/Library/PlaylistView"), QStringLiteral("Late evenings"));
         PlaylistView* page = nullptr;
         QWidget* button = nullptr;
         const QString tooltip = textsOf(g.root()).playlistDownloadTooltip();
         if (!waitFor(
                 [&] {
                   page = shownOne<PlaylistView>(g.root());
                   button = page ? page->actionButton(tooltip) : nullptr;
                   // Once the tracks are there: until then it has nothing to download.
                   return button && button->isVisible() && !button->property("empty").toBool();
                 },
                 5000))
           return false;
         static_cast<QAbstractButton*>(button)->click();
         if (!modalShown(&window)) return false;
         const QString confirm = textsOf(g.root()).dialogDownloadAll();
         QPointer<ModalRoute> asking = topRoute(&window);
         if (!clickDialogAction(asking, confirm)) return false;
         // The question gives way to the downloads' progress.
         return waitFor([&] { return !asking && topRoute(&window); }, 5000);
       },
       [&g] { cancelDownloads(g); },
       false,
       {},
       true},
      // The track whose names overflow, playing: in the full player (its queue beside it on
      // wide windows), the narrow window's queue sheet, the lyrics page and the mini player.
      {QStringLiteral("long-title-player"), [player] { return longTrackPlaying() && player(); },
       hidePlayer},
      {QStringLiteral("long-title-up-next"), [upNext] { return longTrackPlaying() && upNext(); },
       hideUpNext},
      {QStringLiteral("long-title-lyrics"),
       [lyrics] { return longTrackPlaying() && lyrics() != nullptr; }, hidePlayer},
      {QStringLiteral("long-title-mini-player"),
       [&g] {
         if (!longTrackPlaying()) return false;
         g.router().go(QStringLiteral("/Explore"));
         return waitFor([&] { return shownOne<MiniPlayerCard>(g.root()) != nullptr; }, 3000);
       },
       back},
      // A track whose lyrics the user saved while they were blank. Last: it leaves the queue
      // holding that one track.
      {QStringLiteral("lyrics-none"),
       [&g, lyrics] {
         const bridge::Track quiet = track(QStringLiteral("t5"), QStringLiteral("Quiet Interlude"),
                                           QStringLiteral("Sun Arcade"));
         blocs::LyricsCubit& cubit = g.root()->providers()->lyricsCubit();
         if (!awaitStep([&cubit, quiet]() -> QCoro::Task<> {
               auto saving = cubit.setLyricsToDB(
                   Lyrics(QStringLiteral("Sun Arcade"), QStringLiteral("blank"),
                          QStringLiteral(" "), LyricsProvider::plugin, quiet.title()),
                   quiet.id());
               co_await saving;
             }))
           return false;
         if (!playAlone(quiet)) return false;
         auto* view = lyrics();
         return view && waitFor([&] { return !view->message().isEmpty(); }, kLoadLimitMs);
       },
       hidePlayer},
  };
}

// ---- the states that change the profile, after all others ---------------------------------

// The plug-in whose delete is held while its pictures are taken: a chart of it asks the
// loopback for an answer that comes late, and the unload waits for the plug-in's turn.
const QString kDeletedPlugin = QStringLiteral("charts");

bool pluginListed(Gallery& g, const QString& id) {
  for (const auto& info : g.root()->providers()->pluginBloc().state().availablePlugins) {
    if (info->manifest().id() == id) return true;
  }
  return false;
}

// Deletes that plug-in as its details sheet's Delete and the question after it do.
bool deleteFromSheet(Gallery& g, MainWindow& window, const QString& id) {
  if (!openPluginDetails(g, window, id)) return false;
  ModalRoute* sheet = topRoute(&window);
  if (!clickShown(sheet, QStringLiteral("deleteButton"))) return false;
  if (!waitFor([&] { return topRoute(&window) != sheet; }, 3000)) return false;
  return clickDialogAction(topRoute(&window), textsOf(g.root()).pluginManagerDeleteConfirm());
}

QList<Gallery::Screen> changingScreens(Gallery& g, MainWindow& window, std::string slowChart) {
  AppRouter& router = g.router();
  auto back = [&g] { g.back(); };
  return {
      // The importer's review saved to the library, as its save button does.
      {QStringLiteral("import-done"),
       [&g] {
         if (!importShowing(g, QStringLiteral("https://import.test/summer"),
                            ImportProcessScreen::View::review))
           return false;
         auto* page = shownOne<ImportProcessScreen>(g.root());
         if (!page || !page->saveButton()) return false;
         page->saveButton()->click();
         return waitFor([&] { return page->view() == ImportProcessScreen::View::done; },
                        kLoadLimitMs);
       },
       back},
      // Signed in on the Last.fm page with its own buttons, against the loopback's stand-in of
      // the service; signed out again with the page's remove button.
      {QStringLiteral("lastfm-signed-in"),
       [&g] {
         if (!openSettings(g, QStringLiteral("LastDotFM"))) return false;
         auto* page = shownOne<LastDotFM>(g.root());
         if (!page) return false;
         page->keyField()->clear();
         QTest::keyClicks(page->keyField(), QStringLiteral("GALLERYKEY"));
         page->secretField()->clear();
         QTest::keyClicks(page->secretField(), QStringLiteral("GALLERYSECRET"));
         page->startButton()->click();
         // The page gives the browser a moment before it lets the session be asked for.
         if (!waitFor([&] { return page->sessionButton()->isEnabled(); }, kLoadLimitMs))
           return false;
         page->sessionButton()->click();
         return waitFor([&] { return page->removeButton() && page->statusCard(); }, kLoadLimitMs);
       },
       [&g] {
         if (auto* page = shownOne<LastDotFM>(g.root()); page && page->removeButton())
           page->removeButton()->click();
         g.back();
       },
       false,
       // Scrolled down to the signed-in card and its remove button.
       [&g] {
         if (auto* page = shownOne<LastDotFM>(g.root()); page && page->removeButton())
           page->scrollArea()->ensureWidgetVisible(page->removeButton());
       }},
      // The loopback's repository, added through the store tab's dialog and opened from its card.
      {QStringLiteral("repository-detail"),
       [&g, &window] {
         if (!openSettings(g, QStringLiteral("PluginManagerScreen")) ||
             !clickShown(g.root(), QStringLiteral("tabStore")))
           return false;
         auto* manager = shownOne<PluginManagerScreen>(g.root());
         PluginRepositoryView* store = manager ? manager->store() : nullptr;
         if (!store || !waitFor([&] { return store->shownBody() != QStringLiteral("loading"); },
                                kLoadLimitMs))
           return false;
         const QString url = QString::fromStdString(repositoryUrl);
         if (!store->card(url)) {
           store->addButton()->click();
           if (!modalShown(&window)) return false;
           auto* dialog = qobject_cast<AddRepositoryDialog*>(topRoute(&window)->content());
           if (!dialog) return false;
           QTest::keyClicks(dialog->field(), url);
           dialog->submitButton()->click();
         }
         RepoCard* card = nullptr;
         if (!waitFor([&] { return (card = store->card(url)) && card->isVisible(); }, kLoadLimitMs))
           return false;
         QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, 24));
         return waitFor([&] { return shownOne<RepositoryDetailScreen>(g.root()) != nullptr; },
                        3000);
       },
       back},
      // The chart plug-in's card while its delete waits for the chart it is still answering.
      {QStringLiteral("plugin-deleting"),
       [&g, &window, &router, slowChart] {
         router.go(chartLocation(kDeletedPlugin,
                                 QStringLiteral("script:http 0 ") +
                                     QString::fromStdString(slowChart) + QStringLiteral(" t=60"),
                                 QStringLiteral("Held")));
         if (!waitFor([] { return slowChartAsked.load(); }, kLoadLimitMs) ||
             !deleteFromSheet(g, window, kDeletedPlugin))
           return false;
         return waitFor(
             [&] {
               auto* manager = shownOne<PluginManagerScreen>(g.root());
               PluginCard* card = manager ? manager->card(kDeletedPlugin) : nullptr;
               return card && card->deletingIndicator()->isVisible();
             },
             3000);
       },
       back,
       false,
       {},
       true},
      // The chart chip once no chart plug-in is left.
      {QStringLiteral("plugin-no-match"),
       [&g, &window] {
         // Alone, it deletes the plug-in itself.
         const bool deleting = g.root()->providers()->pluginBloc().state().operationFor(
                                   kDeletedPlugin) == plugins::PluginOperation::deleting;
         if (pluginListed(g, kDeletedPlugin) && !deleting &&
             !deleteFromSheet(g, window, kDeletedPlugin))
           return false;
         // The held chart's answer comes late, and the delete ends after it.
         if (!waitFor([&] { return !pluginListed(g, kDeletedPlugin); }, 30000)) return false;
         g.back();
         dropSnackbar();
         if (!openSettings(g, QStringLiteral("PluginManagerScreen"))) return false;
         auto* manager = shownOne<PluginManagerScreen>(g.root());
         const QString charts = textsOf(g.root()).pluginManagerFilterCharts();
         for (SettingQualityChip* chip : manager->chips()) {
           if (chip->label() == charts) chip->click();
         }
         return manager->filter() == bridge::PluginType::chartProvider;
       },
       back},
      // Every plug-in deleted, as their sheets' Delete does.
      {QStringLiteral("plugin-empty"),
       [&g] {
         plugins::PluginBloc& bloc = g.root()->providers()->pluginBloc();
         for (const auto& info : bloc.state().availablePlugins) {
           bloc.add(plugins::DeletePlugin{info->manifest().id(), info->pluginType(), true});
         }
         if (!waitFor(
                 [&] {
                   return bloc.state().availablePlugins.isEmpty() &&
                          !bloc.state().hasActiveOperations();
                 },
                 30000))
           return false;
         dropSnackbar();
         return openSettings(g, QStringLiteral("PluginManagerScreen"));
       },
       back, true},
  };
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir profile;
  if (!profile.isValid()) return 2;
  const QByteArray home = profile.path().toUtf8();
  qputenv("HOME", home);
  qputenv("XDG_DATA_HOME", home + "/data");
  qputenv("XDG_CONFIG_HOME", home + "/config");
  qputenv("XDG_CACHE_HOME", home + "/cache");
  qputenv("XDG_DOCUMENTS_DIR", home + "/Documents");
  qputenv("XDG_MUSIC_DIR", home + "/Music");
  // One language and look, whatever the machine's.
  qputenv("LC_ALL", "en_US.UTF-8");
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("corvane"));
  QStringList all = QCoreApplication::arguments();
  if (all.size() >= 4 && all[2] == QStringLiteral("--language")) {
    language = all[3];
    all.remove(2, 2);
  }
  if (all.size() < 2) {
    std::fprintf(stderr, "usage: corvane-gallery OUT_DIR [--language CODE] [NAME...]\n");
    return 2;
  }
  const QString out = QDir(all[1]).absolutePath();
  QDir().mkpath(out);
  coverUrl = writeCover(profile.path());
  const std::string tone = toneWav();
  const QString release = kChangelog;
  // The tracks' audio, the announcement feed and a newer release, all from the loopback.
  corvane::testing::LoopbackHttpServer audio(
      [&tone, &release](const corvane::testing::RecordedRequest& request) {
        using corvane::testing::CannedResponse;
        if (request.target == "/feed.json") return CannedResponse::text(kFeed);
        if (request.target == "/release.json") return CannedResponse::text(kRelease);
        if (request.target == "/CHANGELOG.md") return CannedResponse::text(release.toStdString());
        if (request.target == "/repository.json") return CannedResponse::text(kRepository);
        if (request.target.rfind("/2.0/", 0) == 0) return lastFmAnswer(request);
        if (request.target.rfind("/find", 0) == 0) return findAnswer(request.target);
        if (request.target.rfind("/album/", 0) == 0) return albumAnswer(request.target);
        if (request.target == "/held-chart") {
          slowChartAsked = true;
          CannedResponse response = CannedResponse::text("held");
          response.delay = kSlowChartDelay;
          return response;
        }
        if (request.target.find(".wav") == std::string::npos) return CannedResponse::text("", 404);
        CannedResponse response;
        // A download of this one stays under way while its pictures are taken.
        if (request.target.rfind("/slow", 0) == 0) response.delay = std::chrono::seconds(30);
        response.headers = {{"content-type", "audio/wav"}};
        response.body = tone;
        return response;
      });
  audioBase = audio.url("/");
  repositoryUrl = audio.url("/repository.json");
  // Signing in to Last.fm asks the loopback; its secrets stay in this run's memory, and the
  // service's page is not opened.
  scrobble::LastFmAPI::apiEndpoint = QString::fromStdString(audio.url("/2.0/"));
  scrobble::LastFmAPI::webRoot = QString::fromStdString(audio.url(""));
  auto keyring = std::make_shared<std::map<QString, QString>>();
  scrobble::LastFmSecrets::backend() = {
      [keyring](QString name) -> QCoro::Task<std::optional<QString>> {
        auto it = keyring->find(name);
        co_return it == keyring->end() ? std::nullopt : std::optional(it->second);
      },
      [keyring](QString name, QString value) -> QCoro::Task<> {
        (*keyring)[name] = value;
        co_return;
      },
      [keyring](QString name) -> QCoro::Task<> {
        keyring->erase(name);
        co_return;
      }};
  LastdotfmCubit::browser() = [](const QUrl&) {};
  qputenv(feed::FeedService::sourceVariable, QByteArray::fromStdString(audio.url("/feed.json")));
  updater::UpdateEndpoints& endpoints = updater::environment().endpoints;
  endpoints.releaseInfoUrl = QString::fromStdString(audio.url("/release.json"));
  endpoints.mirrorReleaseUrl = QString::fromStdString(audio.url("/mirror.json"));
  endpoints.changelogUrl = QString::fromStdString(audio.url("/CHANGELOG.md"));
  // Silent, but at the pace of real playback: the first track is still the one playing when
  // it is paused.
  player::MpvPlayer::setDefaultOptions({{"ao", "null"}});

  MainWindow window;
  DesktopWindow::setWindow(&window);
  window.resize(kSizes[2].size);
  window.show();
  bool started = false;
  auto start = [&]() -> QCoro::Task<> {
    auto desktop = DesktopWindow::initialize();
    co_await desktop;
    auto starting = startApp({}, profileSteps(profile.path()));
    std::unique_ptr<QWidget> child = co_await starting;
    window.setChild(std::make_unique<WindowFrame>(std::move(child)));
    started = true;
  };
  auto starting = start();
  Gallery gallery(window, out, all.mid(2));
  if (!waitFor([&] { return started && gallery.root() && gallery.root()->isRouterReady(); },
               kStartLimitMs)) {
    std::fprintf(stderr, "gallery: the app did not start\n");
    return 1;
  }
  bool filled = false;
  auto fill = [&]() -> QCoro::Task<> {
    auto filling = fillLibrary(gallery.root()->providers());
    co_await filling;
    filled = true;
  };
  auto filling = fill();
  if (!waitFor([&] { return filled; }, kStartLimitMs) || !waitFor(trackPlaying, kStartLimitMs)) {
    std::fprintf(stderr, "gallery: the library was not filled or its track did not play\n");
    return 1;
  }
  bool paused = false;
  auto pause = [&]() -> QCoro::Task<> {
    auto pausing = corvanePlayerCubit()->musicPlayer().pause();
    co_await pausing;
    paused = true;
  };
  auto pausing = pause();
  waitFor([&] { return paused; }, kStartLimitMs);
  if (pluginFaults > 0) return 1;
  previousHandler = qInstallMessageHandler(handleMessage);

  int count = 0;
  for (const auto& list :
       {routeScreens(gallery), settingsScreens(gallery), sheetScreens(gallery, window),
        changingScreens(gallery, window, audio.url("/held-chart"))}) {
    for (const Gallery::Screen& screen : list) {
      if (!gallery.wanted(screen.name)) continue;
      gallery.visit(screen);
      ++count;
    }
  }
  qInstallMessageHandler(previousHandler);
  // The gallery ends without the program's quit: the services' last writes go out now, while
  // the app is whole and its database open.
  ServiceLocator::finishPendingWork();
  std::fprintf(stderr, "gallery: %d screens at %zu sizes in %s into %s, %d faults\n", count,
               sizes().size(), qPrintable(language), out.toUtf8().constData(),
               gallery.failures());
  return gallery.failures() == 0 ? 0 : 1;
}

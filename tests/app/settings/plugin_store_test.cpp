/*
 * Drives the plug-in store through its widgets, with loopback HTTP servers standing in for
 * repositories and download hosts. The helpers at the top build package bytes and catalogue
 * entries, the fixture opens the screens and clicks through them, and the tests compare labels,
 * phases and badges with the stored setting and the bloc's state. The first test needs no app: it
 * checks how versions and an install phase decide a tile's button. Server handlers run apart from
 * the test's thread, so what they share with it is atomic, gated or locked, and results that
 * arrive later are polled with waitUntil.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>

#include <QScopeGuard>

#include <atomic>
#include <mutex>

#include "app/service_locator.h"
#include "app/core/services/snackbar_service.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/plugin_card.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/plugin_repository_view.h"
#include "app/screens/settings/repository_detail_screen.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/settings/store_kit.h"
#include "app/screens/settings/tile_grid.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/overscroll_refresh.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/support/cvx_builder.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::settings::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;
using plugins::RemotePluginModel;

// A packed content-resolver plug-in of that id and version, as bytes to serve.
std::string packageBytes(const std::string& id, const std::string& version) {
  // The component is a real content resolver, so the package can be installed and loaded and not
  // just downloaded. The manifest carries the given id and version, which must agree with the
  // catalogue entry for the later version checks to mean anything.
  const std::string wasm = app::testing::testComponent("plugin-content-resolver");
  return corvane::testing::zstd_compress(corvane::testing::tar_archive(
      {corvane::testing::CvxEntry::file(
           "manifest.json", corvane::testing::plugin_manifest_json(id, "content-resolver", version)),
       corvane::testing::CvxEntry::file("plugin.wasm", wasm)}));
}

// One catalogue entry as JSON text. The arguments are spliced in without escaping, so they must
// not hold quotes or backslashes. The manifest version goes in without quotes and becomes a JSON
// number, so it must be a valid JSON literal such as 1 or 2. The name becomes "Plug-in " plus the
// id, which the download failure message is later compared with.
std::string entryJson(const std::string& id, const std::string& version,
                      const std::string& downloadUrl, const std::string& manifestVersion = "1") {
  return R"({"id": ")" + id + R"(", "name": "Plug-in )" + id + R"(", "version": ")" + version +
         R"(", "manifest_version": )" + manifestVersion + R"(, "download_url": ")" + downloadUrl +
         R"(", "asset_name": "dist/)" + id + R"(.cvx", "publisher": {"name": "Store tests"}})";
}

// Walks the real screens on behalf of the tests: hub, manager, store tab, then a repository's
// detail page. Lookups go through the topmost route each time instead of keeping pointers, because
// screens and dialogs come and go during a test.
class PluginStoreTest : public AppTest {
 protected:
  // Returns once the store shows its empty or its filled body, so callers can look for cards
  // straight away. The size counts only when this call starts the app; with a root already present
  // it is ignored. A hub that is already on top is reused, which lets a test leave the manager and
  // enter it again.
  PluginManagerScreen* openStore(QSize size = QSize(1100, 760)) {
    if (!root) startApp(size);
    SettingsView* hub = top<SettingsView>() ? top<SettingsView>() : openHub();
    click(hub->findChild<SettingsTile*>("settingsRow-PluginManagerScreen"));
    EXPECT_TRUE(waitUntil([&] { return top<PluginManagerScreen>() != nullptr; }));
    PluginManagerScreen* screen = top<PluginManagerScreen>();
    click(screen->tabButton(PluginManagerScreen::Tab::store));
    // The store view may not exist yet; the null string used then matches neither body, so the
    // wait goes on.
    EXPECT_TRUE(waitUntil([&] {
      const QString body = screen->store() ? screen->store()->shownBody() : QString();
      return body == "empty" || body == "list";
    }));
    return screen;
  }
  // Types the address into the add dialog and submits it with the dialog's button.
  void addRepository(PluginRepositoryView* view, const QString& url) {
    // The ASSERT macros return from this helper alone, so a caller continues after a failure here.
    // Coming back means the dialog has closed, not that the repository was fetched; callers wait
    // for the card or the settled body themselves.
    click(view->addButton());
    ASSERT_TRUE(waitUntil([&] { return dialog() && dialog()->isVisible(); }));
    QLineEdit* field = dialog()->field();
    field->clear();
    QTest::keyClicks(field, url);
    // Enter does not submit.
    QTest::keyClick(field, Qt::Key_Return);
    drain();
    // Had Enter submitted the address, the dialog would be closing by now and this lookup would
    // give null.
    ASSERT_NE(dialog(), nullptr);
    click(dialog()->submitButton());
    ASSERT_TRUE(waitUntil([&] { return dialog() == nullptr; }));
  }
  // A route that is already closing counts as no dialog, so waiting for null ends as soon as the
  // close begins. Any other modal content also gives null through the cast.
  AddRepositoryDialog* dialog() const {
    ModalRoute* route = ModalRoute::topmostOver(root.get());
    return route && !route->isClosing() ? qobject_cast<AddRepositoryDialog*>(route->content())
                                        : nullptr;
  }
  // Reads the addresses back through a service built for this call on the database, so the tests
  // check what was persisted and not what the view happens to show.
  QStringList storedUrls() const {
    return await(plugins::PluginRepositoryService(db::SettingsDAO(db::DBProvider::db))
                     .getSavedRepositoryUrls());
  }
  bool settled(PluginRepositoryView* view) const { return view->shownBody() != "loading"; }
  bool loaded(const QString& id) const { return bloc().state().isPluginLoaded(id); }
  // Looks in the bloc's list of available plug-ins, loaded or not. An id that is not there gives a
  // null string, which equals no real version.
  QString installedVersion(const QString& id) const {
    for (const auto& info : bloc().state().availablePlugins) {
      if (info->manifest().id() == id) return info->manifest().version();
    }
    return {};
  }
  // A value-returning function cannot use ASSERT, so a missing card is reported by EXPECT and then
  // answered with null, which callers must check. The click lands near the card's top edge because
  // the card also holds an address strip and a remove button that react to clicks of their own.
  RepositoryDetailScreen* openDetail(PluginRepositoryView* view, const QString& url) {
    RepoCard* card = view->card(url);
    EXPECT_NE(card, nullptr);
    if (!card) return nullptr;
    click(card, QPoint(card->width() / 2, 24));
    EXPECT_TRUE(waitUntil([&] { return top<RepositoryDetailScreen>() != nullptr; }));
    return top<RepositoryDetailScreen>();
  }
  // The id must be one the open catalogue lists, since the tile is used without a check.
  QString label(RepositoryDetailScreen* detail, const QString& id) const {
    return detail->tile(id)->actionButton()->label();
  }
};

TEST(RemotePluginDecision, VersionsAndManifestVersionsDecideTheButton) {
  // A version text and the release number expected from it, where 0 stands for anything that is
  // not a plain whole number.
  struct Number {
    const char* text;
    qint64 release;
  };
  // Surrounding spaces are dropped, so " 12 " gives 12, while dots, a leading letter, a minus sign
  // and empty text give 0. The last text has twenty digits and exceeds the largest qint64, about
  // 9.2e18, so it gives 0 too instead of a wrapped value.
  for (const Number& n : {Number{"7", 7}, Number{" 12 ", 12}, Number{"1.2.0", 0}, Number{"v3", 0},
                          Number{"-4", 0}, Number{"", 0}, Number{"99999999999999999999", 0}}) {
    EXPECT_EQ(parseVersionInt(n.text), n.release) << n.text;
  }

  using Kind = RemoteAction::Kind;
  // One combination of catalogue entry, installed version (nullopt when not installed) and phase,
  // with the button it must lead to.
  struct Case {
    const char* remoteVersion;
    const char* remoteManifest;
    std::optional<QString> installed;
    RemoteInstallPhase phase;
    Kind kind;
  };
  using P = RemoteInstallPhase;
  // Release 5 over an installed 4 is an update, but with manifest version 2 the button stays at
  // installed. "1.2.0" and "1.1.0" both parse to 0, so neither is newer and no update is offered.
  // A failed phase wins over a possible update and gives retry. For a plug-in that is not
  // installed, manifest "1.0" is accepted like "1", while "2" and empty text are outdated.
  for (const Case& c : {
           Case{"5", "1", "4", P::idle, Kind::update},
           Case{"1.2.0", "1", "1.1.0", P::idle, Kind::installed},
           Case{"5", "2", "4", P::idle, Kind::installed},
           Case{"4", "1", "5", P::idle, Kind::installed},
           Case{"5", "1", "4", P::failed, Kind::retry},
           Case{"1", "1.0", std::nullopt, P::idle, Kind::install},
           Case{"1", "2", std::nullopt, P::idle, Kind::outdated},
           Case{"1", "", std::nullopt, P::idle, Kind::outdated},
           Case{"1", "1", std::nullopt, P::installed, Kind::installed},
           Case{"1", "1", std::nullopt, P::downloading, Kind::busy},
           Case{"1", "1", std::nullopt, P::failed, Kind::retry},
       }) {
    // Only the two version fields are filled in, so the decision may not depend on anything else
    // in the entry.
    RemotePluginModel entry;
    entry.version = c.remoteVersion;
    entry.manifestVersion = c.remoteManifest;
    EXPECT_EQ(remoteActionFor(entry, c.installed, c.phase).kind, c.kind)
        << c.remoteVersion << " " << c.remoteManifest << " " << int(c.phase);
  }
}

// Follows one plug-in through its life: add the repository, install "echo" from it, see the other
// entries fail in their own ways, then update "echo" once the catalogue lists version 2.
TEST_F(PluginStoreTest, ARepositoryIsAddedItsPluginInstalledRemotelyAndUpdatedWhenListedNewer) {
  // The package of "echo" comes from a server of its own that holds it until the test lets it
  // go, so that "echoes" (whose id holds "echo") finishes first.
  corvane::testing::Gate echoGate;
  // Counted on the server's thread and read by the test's, hence atomic.
  std::atomic<int> echoAsked = 0;
  LoopbackHttpServer slow([&](const RecordedRequest&) {
    ++echoAsked;
    // Holds the response until the gate opens. The scope guard below is declared after this server
    // and so is destroyed before it, which opens the gate before the server goes away.
    echoGate.pass();
    return CannedResponse::text(packageBytes("echo", "1"));
  });
  // Never leaves the server's thread waiting, however the test ends.
  const auto release = qScopeGuard([&] { echoGate.open(); });
  // Guards the catalogue text, which the test rewrites while the handler may be reading it. Both
  // are declared before the server that refers to them, so they outlive it.
  std::mutex lock;
  std::string catalogue;
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    std::lock_guard guard(lock);
    if (r.target == "/repo.json") return CannedResponse::text(catalogue);
    if (r.target == "/echo-2.cvx") return CannedResponse::text(packageBytes("echo", "2"));
    if (r.target == "/echoes.cvx") return CannedResponse::text(packageBytes("echoes", "1"));
    if (r.target == "/broken.cvx") return CannedResponse::text("not a package");
    return CannedResponse::text("missing", 404);
  });
  // Takes the whole "echo" entry because that is the one that changes; the other five stay the
  // same. "broken" is served as bytes that are no package, "gone" has no route and gets a 404,
  // "plain" has an http address that is not on loopback, and "future" asks for manifest version 2.
  // Together with "echo" that makes the six plug-ins the badge counts.
  const auto writeCatalogue = [&](const std::string& echoEntry) {
    std::lock_guard guard(lock);
    // 23:30 at an offset of -02:00 is 01:30 UTC on 5 March, so the date badge must read one day
    // later than the text here.
    catalogue = R"({"name": "Loopback plugins", "description": "Served by the test",
                    "generated_at": "2026-03-04T23:30:00-02:00", "plugins": [)" +
                echoEntry + "," + entryJson("echoes", "1", server.url("/echoes.cvx")) + "," +
                entryJson("broken", "1", server.url("/broken.cvx")) + "," +
                entryJson("gone", "1", server.url("/gone.cvx")) + "," +
                entryJson("plain", "1", "http://plugins.example.test/plain.cvx") + "," +
                entryJson("future", "1", server.url("/future.cvx"), "2") + "]}";
  };
  writeCatalogue(entryJson("echo", "1", slow.url("/echo-1.cvx")));
  const QString repoUrl = QString::fromStdString(server.url("/repo.json"));

  PluginManagerScreen* screen = openStore();
  PluginRepositoryView* view = screen->store();
  EXPECT_EQ(view->shownBody(), "empty");
  // The spaces around the address must not reach the setting: the stored list below holds the bare
  // address.
  addRepository(view, "  " + repoUrl + "  ");
  ASSERT_TRUE(waitUntil([&] { return view->card(repoUrl) != nullptr; }));
  EXPECT_EQ(storedUrls(), QStringList{repoUrl});
  RepoCard* card = view->card(repoUrl);
  EXPECT_EQ(card->nameText()->text(), "Loopback plugins");
  ASSERT_EQ(card->badges().size(), 2);
  EXPECT_EQ(card->badges()[0]->text(), "6 plugins");
  // The generation time in UTC: the next day.
  EXPECT_EQ(card->badges()[1]->text(), "2026-03-05");
  grab("plugin_store_wide");

  RepositoryDetailScreen* detail = openDetail(view, repoUrl);
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->topBar()->title()->text(), "Loopback plugins");
  EXPECT_EQ(label(detail, "echo"), "Install");
  EXPECT_EQ(label(detail, "future"), "Outdated");
  EXPECT_TRUE(detail->tile("future")->actionButton()->isDisabled());
  grab("repository_detail_wide");

  click(detail->tile("echo")->actionButton());
  // Once the request has reached the handler, the download is known to be under way and held at
  // the gate, so the busy button and the downloading phase below do not depend on timing.
  ASSERT_TRUE(waitUntil([&] { return echoAsked == 1; }));
  EXPECT_TRUE(detail->tile("echo")->actionButton()->isBusy());
  click(detail->tile("echoes")->actionButton());
  ASSERT_TRUE(waitUntil([&] { return detail->phase("echoes") == RemoteInstallPhase::installed; }));
  // The report of "echoes" is not one of "echo".
  EXPECT_EQ(detail->phase("echo"), RemoteInstallPhase::downloading);
  echoGate.open();
  ASSERT_TRUE(waitUntil([&] { return detail->phase("echo") == RemoteInstallPhase::installed; }));
  // The detail page's phase and the bloc's state are separate sources, so the loaded plug-in and
  // the final label get a wait of their own.
  EXPECT_TRUE(waitUntil([&] { return loaded("echo") && label(detail, "echo") == "Installed"; }));
  EXPECT_TRUE(detail->tile("echo")->actionButton()->isDisabled());

  // Failures end in "Retry" with their reason: a package the installer refuses (its report
  // names no plug-in), a missing package, and a package address without TLS.
  struct Failure {
    QString id;
    // Empty when the text comes from the installer; the bloc's error is then the one expected.
    QString reason;
    // True when the package could not be fetched at all, in which case a snackbar names the
    // plug-in as well.
    bool downloadFails;
  };
  for (const Failure& f :
       {Failure{"broken", QString(), false}, Failure{"gone", "HTTP 404", true},
        Failure{"plain", "Refusing an address without TLS: http://plugins.example.test/plain.cvx",
                true}}) {
    click(detail->tile(f.id)->actionButton());
    ASSERT_TRUE(waitUntil([&] { return detail->phase(f.id) == RemoteInstallPhase::failed; }))
        << f.id.toStdString();
    EXPECT_FALSE(detail->isWaiting(f.id));
    StoreButton* retry = detail->tile(f.id)->actionButton();
    EXPECT_EQ(retry->label(), "Retry");
    // The "?" makes a missing bloc error fail the comparison, where an empty fallback would match
    // an empty tooltip.
    const QString reason = f.reason.isEmpty() ? bloc().state().error.value_or("?") : f.reason;
    EXPECT_EQ(retry->toolTip(), reason) << f.id.toStdString();
    EXPECT_EQ(detail->lastFailure(f.id), reason);
    if (f.downloadFails) EXPECT_EQ(snackbar(), "Failed to download Plug-in " + f.id + ".");
  }
  EXPECT_FALSE(loaded("broken"));
  // The narrow width must turn the tile grid into a plain list. The wide size is restored before
  // the test goes on.
  root->resize(560, 760);
  drain();
  EXPECT_FALSE(detail->grid()->isGrid());
  grab("repository_detail_narrow");
  root->resize(1100, 760);

  // Back on the manager the plug-in is listed and loaded.
  click(detail->topBar()->backButton());
  // Compares with the earlier pointer: going back must reveal the same manager, still on its store
  // tab, and not a new one.
  ASSERT_TRUE(waitUntil([&] { return top<PluginManagerScreen>() == screen; }));
  EXPECT_EQ(screen->tab(), PluginManagerScreen::Tab::store);
  click(screen->tabButton(PluginManagerScreen::Tab::installed));
  ASSERT_NE(screen->card("echo"), nullptr);
  EXPECT_TRUE(screen->card("echo")->isVisible());
  EXPECT_TRUE(waitUntil([&] { return screen->card("echo")->loadSwitch()->isChecked(); }));
  EXPECT_EQ(installedVersion("echo"), "1");

  // The catalogue lists a newer "echo": the store offers the update, which replaces it.
  writeCatalogue(entryJson("echo", "2", server.url("/echo-2.cvx")));
  // Leaves the manager and enters it again so that the store reads the rewritten catalogue. The
  // screen, its view and the detail page are then looked up anew, as the old pointers belong to
  // the screen that was left.
  click(screen->topBar()->backButton());
  screen = openStore();
  ASSERT_TRUE(waitUntil([&] { return screen->store()->card(repoUrl) != nullptr; }));
  detail = openDetail(screen->store(), repoUrl);
  ASSERT_NE(detail, nullptr);
  // The catalogue now has release 2 against the installed 1, so the button offers the update.
  // "echoes" is still 1 on both sides and stays installed.
  EXPECT_EQ(label(detail, "echo"), "Update");
  EXPECT_EQ(label(detail, "echoes"), "Installed");
  click(detail->tile("echo")->actionButton());
  ASSERT_TRUE(waitUntil([&] { return detail->phase("echo") == RemoteInstallPhase::installed; }));
  // Waits for the new version and the loaded state together, so the old version still being loaded
  // does not satisfy it. On a timeout the bloc's error is printed.
  EXPECT_TRUE(waitUntil([&] { return installedVersion("echo") == "2" && loaded("echo"); }))
      << bloc().state().error.value_or("").toStdString();
  EXPECT_TRUE(waitUntil([&] { return label(detail, "echo") == "Installed"; }));
}

// Covers two gestures on the same pages: a vertical overscroll that reloads the list, and a
// horizontal one that switches tabs.
TEST_F(PluginStoreTest, PullingTheLoadedListReloadsItAndASwipeChangesTheTab) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/repo.json") return CannedResponse::text(R"({"name": "Pulled", "plugins": []})");
    return CannedResponse::text("no", 404);
  });
  const QString repoUrl = QString::fromStdString(server.url("/repo.json"));
  // Started here and not by openStore, because the repository has to be in the settings before the
  // store first reads them. openStore then finds the root and does not start the app again.
  startApp(QSize(1100, 760));
  // The setting holds a JSON array of addresses as compact text. Writing it directly skips the add
  // dialog, which the first test already covers.
  await(db::SettingsDAO(db::DBProvider::db)
            .putSettingStr(plugins::PluginRepositoryService::settingKey,
                           QString::fromUtf8(QJsonDocument(QJsonArray{repoUrl})
                                                 .toJson(QJsonDocument::Compact))));
  PluginManagerScreen* screen = openStore();
  PluginRepositoryView* view = screen->store();
  ASSERT_TRUE(waitUntil([&] { return view->card(repoUrl) != nullptr && settled(view); }));
  OverscrollRefresh* pull = view->pullRefresh();
  ASSERT_TRUE(pull->isEnabled());
  // Counts just the catalogue requests; each comparison adds 0 or 1.
  const auto fetches = [&] {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target == "/repo.json";
    return n;
  };
  // The gesture is sent to a label inside a card, so it has to work from the content of the list
  // and not just on its background.
  QWidget* inside = view->card(repoUrl)->nameText();
  // One whole gesture in steps of 40: a total of 80 sends two updates and 240 sends six. A total
  // that is no multiple of 40 is rounded up to the next step.
  const auto trackpad = [&](int total) {
    app::testing::trackpadScroll(inside, QPoint(), Qt::ScrollBegin);
    for (int moved = 0; moved < total; moved += 40) {
      app::testing::trackpadScroll(inside, QPoint(0, 40), Qt::ScrollUpdate);
    }
    app::testing::trackpadScroll(inside, QPoint(), Qt::ScrollEnd);
  };

  // A short pull springs back without a request.
  std::size_t before = fetches();
  trackpad(80);
  EXPECT_EQ(pull->pull(), 0);
  EXPECT_FALSE(pull->isRefreshing());
  drain();
  EXPECT_EQ(fetches(), before);
  // Past the threshold the list reloads under the indicator, staying in view meanwhile.
  trackpad(240);
  // Checked straight after the gesture, without waiting, to catch the reload while it is still
  // running.
  EXPECT_TRUE(pull->isRefreshing());
  EXPECT_TRUE(pull->indicator()->isVisible());
  EXPECT_EQ(view->shownBody(), "list");
  ASSERT_TRUE(waitUntil([&] { return !pull->isRefreshing(); }));
  EXPECT_EQ(fetches(), before + 1);
  // The card is looked up again because the reload may have replaced the earlier one.
  ASSERT_NE(view->card(repoUrl), nullptr);
  EXPECT_EQ(view->shownBody(), "list");
  EXPECT_FALSE(pull->indicator()->isVisible());

  // A sideways swipe over a page changes the tab; one gesture makes one step.
  QWidget* store = view->card(repoUrl);
  app::testing::trackpadScroll(store, QPoint(), Qt::ScrollBegin);
  // Six updates of 60 add up to 360 within a single gesture, and still the tab moves by one.
  for (int i = 0; i < 6; ++i) app::testing::trackpadScroll(store, QPoint(60, 0), Qt::ScrollUpdate);
  app::testing::trackpadScroll(store, QPoint(), Qt::ScrollEnd);
  EXPECT_EQ(screen->tab(), PluginManagerScreen::Tab::installed);
  // The installed tab holds no plug-in here: its sign board is under the pointer.
  auto* pages = screen->findChild<QStackedWidget*>(QStringLiteral("pluginManagerPages"));
  ASSERT_NE(pages, nullptr);
  QWidget* installed = pages->currentWidget();
  // childAt gives null when no child lies at the centre; the page itself then receives the events.
  if (QWidget* under = installed->childAt(installed->rect().center())) installed = under;
  ASSERT_TRUE(installed->isVisible());
  // A short one does nothing; a tilting wheel's notch to the right brings the store back.
  app::testing::trackpadScroll(installed, QPoint(), Qt::ScrollBegin);
  // Negative x is the direction that leads back to the store, so it is the short distance that
  // keeps the tab where it is.
  app::testing::trackpadScroll(installed, QPoint(-30, 0), Qt::ScrollUpdate);
  app::testing::trackpadScroll(installed, QPoint(), Qt::ScrollEnd);
  EXPECT_EQ(screen->tab(), PluginManagerScreen::Tab::installed);
  app::testing::wheelNotches(installed, QPoint(-1, 0));
  EXPECT_EQ(screen->tab(), PluginManagerScreen::Tab::store);
}

// Runs at a narrow width with one dead and one readable repository stored beforehand, then tries
// addresses that must be refused, and finally removes the dead one.
TEST_F(PluginStoreTest, AnUnreachableRepositoryStaysListedMarkedAndCanBeRemoved) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/good.json") return CannedResponse::text(R"({"plugins": []})");
    return CannedResponse::text("no", 404);
  });
  const QString good = QString::fromStdString(server.url("/good.json"));
  QString gone;
  {
    // The server lives only within this block. After it nothing listens at the address, so a
    // request to it fails to connect instead of getting an HTTP error.
    LoopbackHttpServer closed;
    gone = QString::fromStdString(closed.url("/repo.json"));
  }
  startApp(QSize(560, 760));
  await(db::SettingsDAO(db::DBProvider::db)
            .putSettingStr(plugins::PluginRepositoryService::settingKey,
                           QString::fromUtf8(QJsonDocument(QJsonArray{gone, good})
                                                 .toJson(QJsonDocument::Compact))));
  PluginManagerScreen* screen = openStore();
  PluginRepositoryView* view = screen->store();
  // The repository that cannot be reached must have a card too, so two are expected and not one.
  ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 2; }));
  EXPECT_FALSE(view->grid()->isGrid());
  RepoCard* readable = view->card(good);
  EXPECT_TRUE(readable->isReachable());
  // The catalogue holds nothing but an empty plug-in list, so name, description and date show
  // their fallback texts while the repository still counts as reachable.
  EXPECT_EQ(readable->nameText()->text(), "Unknown Repository");
  EXPECT_EQ(readable->descriptionText()->text(), "No description provided.");
  EXPECT_EQ(readable->badges()[0]->text(), "0 plugins");
  EXPECT_EQ(readable->badges()[1]->text(), "Unknown update");
  RepoCard* unreachable = view->card(gone);
  ASSERT_NE(unreachable, nullptr);
  EXPECT_FALSE(unreachable->isReachable());
  // An unreachable card has this single badge in place of the plug-in count and the date.
  ASSERT_EQ(unreachable->badges().size(), 1);
  EXPECT_EQ(unreachable->badges()[0]->text(), "Unreachable");
  grab("plugin_store_narrow");

  // It opens nothing, but its address can be copied.
  click(unreachable, QPoint(unreachable->width() / 2, 20));
  EXPECT_EQ(top<PluginManagerScreen>(), screen);
  click(unreachable->urlStrip());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), gone);
  EXPECT_EQ(snackbar(), "Repository URL copied to clipboard");

  // Addresses the store refuses store nothing; a blank one sends no request at all.
  struct Refused {
    QString url;
    QString message;
    std::size_t requests;  // the address's own and the reload's
  };
  // The reload after a refused address fetches /good.json from this server once; the dead
  // repository's request does not arrive here. The missing file therefore costs 1 + 1 = 2
  // requests, and the address without a scheme costs just the reload's 1. The blank one triggers
  // neither a request nor a message.
  for (const Refused& r : {Refused{"   ", "", 0},
                           Refused{QString::fromStdString(server.url("/missing.json")),
                                   "Invalid repository URL or repository file.", 2},
                           Refused{"repo.example.test/r.json",
                                   "Invalid repository URL or repository file.", 1}}) {
    // The last two cases expect the same message, so a leftover one would pass for the new one;
    // the blank case needs an empty snackbar to start from.
    clearSnackbar();
    const std::size_t before = server.requests().size();
    addRepository(view, r.url);
    EXPECT_TRUE(waitUntil([&] { return settled(view) && view->cards().size() == 2; }));
    EXPECT_TRUE(waitUntil([&] { return snackbar() == r.message; }))
        << r.url.toStdString() << ": " << snackbar().toStdString();
    EXPECT_TRUE(waitUntil([&] { return server.requests().size() == before + r.requests; }))
        << r.url.toStdString();
    // The stored list must keep both addresses in their original order after each refusal, the
    // dead one included.
    EXPECT_EQ(storedUrls(), (QStringList{gone, good}));
  }

  // Removal has to work for a repository that cannot be reached, and it must take the address out
  // of the setting as well as the card out of the view.
  click(view->card(gone)->removeButton());
  ASSERT_TRUE(waitUntil([&] { return settled(view) && view->cards().size() == 1; }));
  EXPECT_EQ(view->cards()[0]->url(), good);
  EXPECT_EQ(storedUrls(), QStringList{good});
}

}  // namespace
}  // namespace corvane::app::settings::testing

/*
 * Drives the Last.fm settings page through the running app and checks its status card and relative
 * times on their own. For the page tests, a loopback server answers the API calls, a map takes the
 * place of the system keyring and a list records the addresses that would open in a browser.
 * Sign-in goes from typed keys to a token, then to the browser address, then to a session, after
 * which the API key is in the database and the session and secret are in the map. These hooks are
 * static, so the fixture sets them after the app's own setup and takes them back when the test
 * ends.
 */
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QUrlQuery>
#include <map>

#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/lastfm_settings.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/scrobble/lastfm_api.h"
#include "app/services/scrobble/lastfm_secrets.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::settings::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;

// anyFileHolds looks for these as raw bytes in the whole profile, so each must be a text that
// nothing else would write there.
const QString kSession = QStringLiteral("SESSION-5d1c9e");
const QString kSecret = QStringLiteral("SECRET-88a0f2");

// Takes the parameters from the address when it has a '?', otherwise from the body, so it serves
// both GET calls and posted forms. "/2.0/?method=auth.getToken&api_key=KEY" gives "auth.getToken";
// a request without a method gives an empty string, which the handler answers with "{}".
QString methodOf(const RecordedRequest& request) {
  const auto q = request.target.find('?');
  const std::string query = q == std::string::npos ? request.body : request.target.substr(q + 1);
  return QUrlQuery(QString::fromStdString(query)).queryItemValue(QStringLiteral("method"));
}

// The page as a user meets it, over a stand-in of the Last.fm service and a keyring that keeps
// its entries in memory (this machine's session bus has none).
class LastFmPageTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    server.set_handler([](const RecordedRequest& r) {
      const QString method = methodOf(r);
      // The trailing '&' makes KEY the whole value and not just the start of a longer one. A token
      // request with another key gets the 403, which is how the test that never types a key has
      // its start refused.
      if (method == QStringLiteral("auth.getToken") &&
          r.target.find("api_key=KEY&") == std::string::npos) {
        return CannedResponse::text(R"({"error":10,"message":"Invalid API key"})", 403);
      }
      if (method == QStringLiteral("auth.getToken")) {
        return CannedResponse::text(R"({"token":"TOKEN1"})");
      }
      if (method == QStringLiteral("auth.getSession")) {
        return CannedResponse::text(
            (R"({"session":{"name":"listener","key":")" + kSession + R"("}})").toStdString());
      }
      return CannedResponse::text("{}");
    });
    scrobble::LastFmAPI::apiEndpoint = QString::fromStdString(server.url("/2.0/"));
    scrobble::LastFmAPI::webRoot = QString::fromStdString(server.url(""));
    // The three callbacks are read, write and erase, in that order. A missing name reads as
    // nullopt, not as an empty string, so "never stored" stays distinct from "stored empty".
    scrobble::LastFmSecrets::backend() = {
        [this](QString name) -> QCoro::Task<std::optional<QString>> {
          auto it = keyring.find(name);
          co_return it == keyring.end() ? std::nullopt : std::optional(it->second);
        },
        [this](QString name, QString value) -> QCoro::Task<> {
          keyring[name] = value;
          co_return;
        },
        [this](QString name) -> QCoro::Task<> {
          keyring.erase(name);
          co_return;
        }};
    // browser() returns a reference to the opener itself; the old one is kept so that TearDown can
    // put it back after the tests have recorded addresses here.
    savedBrowser = LastdotfmCubit::browser();
    LastdotfmCubit::browser() = [this](const QUrl& url) { opened << url; };
  }
  void TearDown() override {
    LastdotfmCubit::browser() = savedBrowser;
    // The app is shut down while the keyring callbacks are still in place, so a late call from it
    // still finds the map. They capture this fixture and have to be replaced before it is
    // destroyed.
    AppTest::TearDown();
    scrobble::LastFmAPI::clearAll();
    scrobble::LastFmSecrets::backend() = scrobble::LastFmSecrets::keyring();
  }

  LastDotFM* openPage() {
    auto* row = openHub()->findChild<SettingsTile*>(QStringLiteral("settingsRow-LastDotFM"));
    EXPECT_NE(row, nullptr);
    // EXPECT only records the failure and the function goes on, so a missing row or a page that
    // never opens comes back as null, and the tests assert on the result.
    if (!row) return nullptr;
    click(row);
    EXPECT_TRUE(waitUntil([&] { return top<LastDotFM>() != nullptr; }));
    return top<LastDotFM>();
  }

  // Whether any file of the profile holds the text.
  bool anyFileHolds(const QString& text) const {
    // Hidden files and subfolders are included, so a secret in a dot file or a nested folder is
    // found too. The search stops at the first match.
    QDirIterator files(home(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8())) return true;
    }
    return false;
  }

  LoopbackHttpServer server;
  LastdotfmCubit::OpenUrl savedBrowser;
  std::map<QString, QString> keyring;
  QList<QUrl> opened;
};

// Runs one session from sign-in to removal; each stage starts from the state the one before it
// left, so the blocks cannot be reordered.
TEST_F(LastFmPageTest, SignInThroughThePageKeepsTheSessionInTheKeyringOnly) {
  startApp(QSize(420, 760));
  LastDotFM* page = openPage();
  ASSERT_NE(page, nullptr);
  // Nothing stored yet: the fields show their first texts.
  EXPECT_EQ(page->keyField()->text(), QStringLiteral("API Key"));
  EXPECT_EQ(page->secretField()->text(), QStringLiteral("Api Secret"));
  EXPECT_EQ(page->secretField()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(page->statusText()->text(), QStringLiteral("Not authenticated"));
  EXPECT_FALSE(page->sessionButton()->isEnabled());
  grab(QStringLiteral("lastfm_page_narrow"));

  // The session asked for before any start says what to do first.
  page->keyField()->clear();
  // The field starts with the real text "API Key", not a placeholder. Without the clear above, the
  // typed letters would be added to it and the server would refuse the key.
  QTest::keyClicks(page->keyField(), QStringLiteral("KEY"));
  page->secretField()->clear();
  QTest::keyClicks(page->secretField(), kSecret);
  click(page->startButton());
  // Checked without a wait: the button has to go off with the click itself, not when the token
  // arrives, so that a second start cannot overlap the first.
  EXPECT_FALSE(page->startButton()->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
  EXPECT_EQ(opened[0].toString(), QString::fromStdString(server.url("")) +
                                      QStringLiteral("/api/auth/?api_key=KEY&token=TOKEN1"));
  // The approval in the browser takes a moment; the session button waits for it.
  ASSERT_TRUE(waitUntil([&] { return page->sessionButton()->isEnabled(); }));
  click(page->sessionButton());
  // The label is fetched anew and tested for null on each poll, because parts of the page come and
  // go with the sign-in state, as the remove button and the status card do below.
  ASSERT_TRUE(waitUntil([&] {
    return page->statusText() &&
           page->statusText()->text() == QStringLiteral("Authenticated as listener");
  }));
  EXPECT_FALSE(page->startButton()->isEnabled());
  EXPECT_FALSE(page->sessionButton()->isEnabled());
  ASSERT_NE(page->removeButton(), nullptr);
  ASSERT_NE(page->statusCard(), nullptr);
  EXPECT_EQ(page->statusCard()->headline()->text(), QStringLiteral("Scrobbling is turned off"));

  // The API key goes to the database while the session and the secret go to the keyring. The read
  // is polled, as the status text alone does not show that the write is done.
  ASSERT_TRUE(waitUntil([&] {
    return await(db::CacheDAO(db::DBProvider::db).getApiToken(LastdotfmCubit::keyEntry)) ==
           QStringLiteral("KEY");
  }));
  EXPECT_EQ(keyring[LastdotfmCubit::sessionEntry], kSession);
  EXPECT_EQ(keyring[LastdotfmCubit::secretEntry], kSecret);
  // Neither the database nor any other file of the profile holds a secret.
  root->providers()->settingsCubit().setLastFMScrobble(true);
  // Scrobbling was still off after the sign-in. With it on and nothing queued, the headline
  // changes to "All caught up", and only then are the files searched.
  ASSERT_TRUE(waitUntil([&] {
    return page->statusCard() &&
           page->statusCard()->headline()->text() == QStringLiteral("All caught up");
  }));
  EXPECT_FALSE(anyFileHolds(kSession));
  EXPECT_FALSE(anyFileHolds(kSecret));
  drain();
  page->scrollArea()->ensureWidgetVisible(page->removeButton());
  grab(QStringLiteral("lastfm_page_signed_in_narrow"));
  root->resize(1100, 760);
  grab(QStringLiteral("lastfm_page_wide"));

  // Removing the keys signs out, forgets the secrets and turns scrobbling off.
  click(page->removeButton());
  ASSERT_TRUE(waitUntil([&] {
    return page->statusText() && page->statusText()->text() == QStringLiteral("Not authenticated");
  }));
  EXPECT_EQ(page->removeButton(), nullptr);
  EXPECT_EQ(page->statusCard(), nullptr);
  EXPECT_FALSE(root->providers()->settingsCubit().state().lastFMScrobble);
  // Polled, since the page may show the signed-out state before the last keyring entry is erased.
  ASSERT_TRUE(waitUntil([&] { return keyring.empty(); }));
}

TEST_F(LastFmPageTest, ScrobblingCannotBeTurnedOnWithoutASignIn) {
  startApp();
  LastDotFM* page = openPage();
  ASSERT_NE(page, nullptr);
  click(page->scrobbleToggle()->toggle());
  EXPECT_TRUE(
      waitUntil([&] { return snackbar() == QStringLiteral("First Authenticate Last.FM API."); }));
  // The message, the stored setting and the drawn switch are awaited one by one, because the
  // switch is first turned on and then taken back, and the three need not change in the same turn
  // of the event loop.
  ASSERT_TRUE(
      waitUntil([&] { return !root->providers()->settingsCubit().state().lastFMScrobble; }));
  ASSERT_TRUE(
      waitUntil([&] { return page->scrobbleToggle() && !page->scrobbleToggle()->currentValue(); }));

  // A start the service refuses gives no token; asking for the session then says to start.
  click(page->startButton());
  // The session button becomes available after a refused start as well. What tells the two cases
  // apart is that no address was opened, since without a token there is none to approve.
  ASSERT_TRUE(waitUntil([&] { return page->sessionButton()->isEnabled(); }));
  EXPECT_TRUE(opened.isEmpty());
  click(page->sessionButton());
  EXPECT_TRUE(waitUntil(
      [&] { return snackbar() == QStringLiteral("Start Auth first, then approve in browser."); }));
  EXPECT_EQ(page->statusText()->text(), QStringLiteral("Not authenticated"));
}

// The switch turned on without a sign-in goes back off even when the user leaves the page at
// once, before the page would have turned it back.
TEST_F(LastFmPageTest, ScrobblingTurnedOnWithoutASignInGoesBackOffAfterThePageIsLeft) {
  startApp();
  QPointer<LastDotFM> page = openPage();
  ASSERT_NE(page, nullptr);
  click(page->scrobbleToggle()->toggle());
  // The setting must be on at this point, right after the click. Had it already been turned back,
  // leaving the page would prove nothing.
  ASSERT_TRUE(root->providers()->settingsCubit().state().lastFMScrobble);
  click(page->topBar()->backButton());
  // The QPointer turns null when the page object is destroyed, so the last check runs with no page
  // left to do the correcting.
  ASSERT_TRUE(waitUntil([&] { return page.isNull(); }));
  EXPECT_TRUE(
      waitUntil([&] { return !root->providers()->settingsCubit().state().lastFMScrobble; }));
}

// What the status card says, and whether it offers its actions, for the queue's states.
TEST(LastFmStatusCardText, HeadlineDetailAndActionsFollowTheQueue) {
  using scrobble::ScrobbleIssue;
  using scrobble::ScrobblePhase;
  using scrobble::ScrobbleStatus;
  // No app is started here: a bare parent widget carries the English texts and the theme for both
  // cards, and owns them along with the localization scope.
  QWidget host;
  new l10n::LocalizationScope(&host, {QStringLiteral("en")});
  AppTheme().apply(&host);
  // The two cards differ only in the flag, which says whether scrobbling is on; the second one
  // reports it as turned off whatever is queued.
  auto* card = new LastFmStatusCard(nullptr, true, &host);
  auto* off = new LastFmStatusCard(nullptr, false, &host);
  struct Case {
    const char* name;
    LastFmStatusCard* card;
    ScrobbleStatus status;
    QString headline;
    // Empty means the detail is not compared for that row. For the switched-off card it is checked
    // once after the loop, as being present at all.
    QString detail;
    bool actions;
  };
  // Each status names a last track, so a row without an issue is expected to show "Song · Artist"
  // as its detail, while an issue's own text takes its place.
  const auto with = [](int pending, ScrobblePhase phase, std::optional<ScrobbleIssue> issue = {},
                       int rejected = 0) {
    ScrobbleStatus s;
    s.pending = pending;
    s.phase = phase;
    s.issue = issue;
    s.rejectedCount = rejected;
    s.lastTrack = QStringLiteral("Song · Artist");
    return s;
  };
  // In these rows the actions appear when something is pending or the phase is not idle: one
  // pending while idle shows them, none pending while retrying shows them too, and none pending
  // while idle hides them, even after 2 rejections.
  const Case cases[] = {
      {"one waiting", card, with(1, ScrobblePhase::idle), "1 scrobble waiting", "Song · Artist",
       true},
      {"synced", card, with(0, ScrobblePhase::idle), "All caught up", "Song · Artist", false},
      {"retrying with none waiting", card, with(0, ScrobblePhase::retrying, ScrobbleIssue::network),
       "Offline · will retry shortly",
       "Couldn't reach Last.fm. Your scrobbles are safe and will be sent automatically.", true},
      {"paused", card, with(3, ScrobblePhase::authPaused, ScrobbleIssue::auth),
       "Paused · sign in again", "", true},
      {"switched off while offline", off, with(2, ScrobblePhase::retrying, ScrobbleIssue::network),
       "Scrobbling is turned off", "", true},
      {"rejected", card, with(0, ScrobblePhase::idle, ScrobbleIssue::rejected, 2), "All caught up",
       "Last.fm rejected 2 scrobbles and they were discarded.", false},
  };
  host.resize(600, 400);
  host.show();
  for (const Case& c : cases) {
    c.card->showStatus(c.status);
    EXPECT_EQ(c.card->headline()->text(), c.headline) << c.name;
    if (!c.detail.isEmpty()) EXPECT_EQ(c.card->detail()->toolTip(), c.detail) << c.name;
    // isVisibleTo asks whether the actions would show if the host were shown, so the answer does
    // not depend on the window system having mapped the window.
    EXPECT_EQ(c.card->actions()->isVisibleTo(&host), c.actions) << c.name;
    // Matches just one row, "retrying with none waiting". The host has no layout, so the other
    // card is hidden and this one is sized by hand to fill the picture.
    if (c.status.phase == ScrobblePhase::retrying && c.card == card) {
      off->hide();
      host.resize(560, card->sizeHint().height());
      card->resize(host.size());
      host.grab().save(QStringLiteral(CORVANE_BINARY_DIR "/tests/lastfm_status_card.png"));
      // Needed for the later switched-off row: inside a hidden card the actions would count as not
      // visible, and that row expects them.
      off->show();
    }
  }
  // An issue is shown whether or not scrobbling is on.
  EXPECT_FALSE(off->detail()->toolTip().isEmpty());
}

// The relative time of the last send, at the edges of its units.
TEST(LastFmRelativeTime, WholeUnitsTruncated) {
  // The expected texts come from the same localization as the result, so the test fixes the unit
  // and the number, not the wording.
  const auto& en = l10n::lookupAppLocalizations(l10n::AppLocale{QStringLiteral("en"), QString()});
  // Taken once and passed in, so that the clock moving during the test cannot push a case over an
  // edge.
  const QDateTime now = QDateTime::currentDateTimeUtc();
  struct Case {
    qint64 secondsAgo;
    QString text;
  };
  // Division drops the remainder: 3599 seconds are 59 minutes, 3660 are 1 hour, and 47 hours are 1
  // day while 48 are 2. The -30 case lies half a minute in the future and still reads as just now.
  const Case cases[] = {{-30, en.lastfmJustNow()},
                        {59, en.lastfmJustNow()},
                        {59 * 60 + 59, en.lastfmMinutesAgo(59)},
                        {61 * 60, en.lastfmHoursAgo(1)},
                        {23 * 3600 + 59 * 60, en.lastfmHoursAgo(23)},
                        {47 * 3600, en.lastfmDaysAgo(1)},
                        {48 * 3600, en.lastfmDaysAgo(2)}};
  for (const Case& c : cases) {
    EXPECT_EQ(LastFmStatusCard::relativeTime(en, now.addSecs(-c.secondsAgo), now), c.text)
        << c.secondsAgo;
  }
}

}  // namespace
}  // namespace corvane::app::settings::testing

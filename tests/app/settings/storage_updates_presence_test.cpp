/*
 * Drives the settings, update, inbox and presence pages of a running app the way a user would, and
 * checks what is painted, what reaches the settings store and which files appear on disk. A test
 * first puts in place what the start will read, through beforeRoot or the update environment, then
 * calls startApp, opens a page and clicks its controls. Since much of the result arrives through
 * the event loop, checks poll with waitUntil rather than read once. The update environment,
 * DiscordService, the database and the strict localization switch are process-wide, so the
 * fixtures put back what they change there. The update server and the presence peer are local, so
 * the tests decide what either of them answers.
 */
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProgressBar>
#include <QPushButton>
#include <QtEndian>

#include "app/blocs/notification/notification_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/screens/explore/notification_icon.h"
#include "app/screens/settings/backup_settings.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/discord_settings.h"
#include "app/screens/settings/presence_preview.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/settings/updates_settings.h"
#include "app/screens/utility/check_update_view.h"
#include "app/screens/utility/notification_view.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/services/corvane_updater_tools.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/discord/discord_service.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::settings::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;
using discord::DiscordService;

// Base fixture of these pages: it switches on strict localization for the length of a test and
// offers the steps the tests share. The helpers that return a pointer record a failure and may
// still return null, so callers assert the result before using it.
class ScreensTest : public AppTest {
 protected:
  // Every widget of these pages must reach the app's catalogue through its parents.
  void SetUp() override {
    AppTest::SetUp();
    l10n::strictLocalizationScopes() = true;
  }
  void TearDown() override {
    // The switch is global, so left on it would also apply to whatever runs next in the same
    // process.
    l10n::strictLocalizationScopes() = false;
    AppTest::TearDown();
    DiscordService::resetForTesting();
    updater::cancelAppUpdateCheck();
    // Assigning through the returned reference replaces the whole environment, which drops the
    // server addresses and version functions that UpdateCheckTest sets, before its server is
    // destroyed with the fixture.
    updater::environment() = app::testing::offlineUpdateEnvironment();
  }

  // Opens the hub's row and returns the page it pushed.
  template <class Page>
  Page* openPage(const QString& pageName) {
    // The row is found by object name, for example "settingsRow-UpdatesSettings", so it does not
    // depend on the shown language.
    auto* row = openHub()->findChild<SettingsTile*>("settingsRow-" + pageName);
    // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void;
    // the early return below stands in for it.
    EXPECT_NE(row, nullptr) << pageName.toStdString();
    if (!row) return nullptr;
    click(row);
    EXPECT_TRUE(waitUntil([&] { return top<Page>() != nullptr; }));
    return top<Page>();
  }

  // Waits for a visible descendant of the page's body with that name. The body is asked for again
  // on each poll, so one that is replaced while waiting is followed. With the default type a row
  // can be found by its name alone.
  template <class T = QWidget>
  T* find(SettingsPage* page, const QString& name) {
    T* found = nullptr;
    waitUntil([&] {
      found = page->body() ? page->body()->findChild<T*>(name) : nullptr;
      return found && found->isVisible();
    });
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }

  // Reads the database directly instead of the app's cubits, so a match proves that the value was
  // written and not just held in memory.
  std::optional<QString> stored(const QString& key) {
    return await(db::SettingsDAO(db::DBProvider::db).getSettingStr(key));
  }
  // Polls because the write may finish after the click that caused it. A key without a value
  // compares unequal to any string, so the wait goes on until it is written.
  bool storedIs(const QString& key, const QString& value) {
    return waitUntil([&] { return stored(key) == value; });
  }

  // Presses the button of the open kit dialog with that label.
  void pressDialogButton(const QString& label) {
    ModalRoute* route = nullptr;
    // The dialog may open some turns of the event loop after the click, so it is waited for. A
    // failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(waitUntil([&] { return (route = ModalRoute::topmostOver(root.get())) != nullptr; }));
    CorvaneDialogButton* button = nullptr;
    for (auto* candidate : route->findChildren<CorvaneDialogButton*>()) {
      // The label is the shown text, so it has to be given in the language the app is using. If
      // two buttons share it, the last one found is pressed.
      if (candidate->action().label == label) button = candidate;
    }
    ASSERT_NE(button, nullptr) << label.toStdString();
    click(button);
    // Waits until no modal is left over the root, so the next click lands on the page. A second
    // dialog still open underneath would make this fail.
    ASSERT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(root.get()) == nullptr; }));
  }

  // Opens the row's sheet, clicks the option whose shown label matches exactly, and returns once
  // the sheet is gone.
  void chooseInSheet(SettingDropdownRow* row, const QString& label) {
    click(row);
    ASSERT_TRUE(waitUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    // QPointer becomes null when the sheet is deleted, where a plain pointer would dangle.
    QPointer<DropdownBottomSheet> sheet = row->sheet();
    DropdownOption* option = nullptr;
    for (DropdownOption* candidate : sheet->options()) {
      if (candidate->label() == label) option = candidate;
    }
    ASSERT_NE(option, nullptr) << label.toStdString();
    click(option);
    ASSERT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(root.get()) == nullptr; }));
  }

  // Takes the same page in two widths. It expects the window at 1280 by 800, which is what it
  // restores at the end, so the steps after it see the wide layout again. Each drain lets the new
  // size take effect before anything else happens.
  void grabBoth(const QString& name) {
    grab(name + "_wide");
    root->resize(480, 800);
    drain();
    grab(name + "_narrow");
    root->resize(1280, 800);
    drain();
  }

  // The feed as the inbox read it last time, put in place before the app starts.
  void readFeedBefore(const QByteArray& feed) {
    // The work runs only when startApp gets to it, so this must be called before startApp. The
    // feed is captured by value because the caller's temporary is gone by then.
    beforeRoot = [feed] {
      // The feed goes in as one string under "body", not as nested JSON, and carries the present
      // time as its fetch time.
      QJsonObject cache{{"body", QString::fromUtf8(feed)},
                        {"fetchedAt", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
      QFile file(db::DBProvider::appSuppDir + "/feed_cache.json");
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(QJsonDocument(cache).toJson());
    };
  }

  // A folder that does not exist yet gives an empty list, so this also works before the first
  // backup is taken.
  QStringList recoveryFiles() const {
    return QDir(db::DBProvider::appSuppDir + "/backups").entryList(QDir::Files);
  }
};

// Walks the storage page from its defaults through cleanup time, automatic backup, recovery copies
// and the reset request. The steps build on each other: the single recovery copy listed later is
// the one that switching on automatic backup made.
TEST_F(ScreensTest, TheStoragePageChangesWhatTheBackupServiceDoes) {
  startApp(QSize(1280, 800));
  auto* page = openPage<BackupSettings>("BackupSettings");
  ASSERT_NE(page, nullptr);
  grabBoth("settings_page_Storage");
  // A fresh installation: 30 days, both automatic behaviours off, no banner, no progress.
  auto* history = find<SettingDropdownRow>(page, "historyCleanupRow");
  ASSERT_NE(history, nullptr);
  EXPECT_EQ(history->pillLabel(), "30 Days");
  EXPECT_FALSE(find<SettingToggleTile>(page, "autoBackupRow")->currentValue());
  EXPECT_FALSE(find<SettingToggleTile>(page, "autoLyricsRow")->currentValue());
  EXPECT_FALSE(page->resetBanner()->isVisible());
  EXPECT_FALSE(page->busyBar()->isVisible());

  // The label shown is "7 Days" while the stored value is the bare number "7".
  chooseInSheet(history, "7 Days");
  EXPECT_TRUE(storedIs("autoHistoryCleanupTime", "7"));
  EXPECT_TRUE(waitUntil([&] {
    // The row is looked up by name again, so the check does not rely on the earlier row object
    // outliving the change.
    auto* row = page->body()->findChild<SettingDropdownRow*>("historyCleanupRow");
    return row && row->pillLabel() == "7 Days";
  }));

  // Switching automatic backup on takes the first automatic snapshot at once.
  EXPECT_TRUE(recoveryFiles().isEmpty());
  click(find<SettingToggleTile>(page, "autoBackupRow")->toggle());
  EXPECT_TRUE(waitUntil([&] {
    const QStringList files = recoveryFiles();
    return files.size() == 1 && files.first().startsWith("automatic_");
  })) << recoveryFiles().join(", ").toStdString();
  EXPECT_TRUE(waitUntil([&] { return stored("lastBackupTimestamp").has_value(); }));
  EXPECT_EQ(await(db::SettingsDAO(db::DBProvider::db).getSettingBool("autoBackup")), true);
  click(find<SettingToggleTile>(page, "autoLyricsRow")->toggle());
  EXPECT_TRUE(waitUntil([&] { return root->providers()->settingsCubit().state().autoSaveLyrics; }));

  // The recovery copies list the new snapshot by its reason.
  click(find(page, "recoveryCopiesRow"));
  ModalRoute* route = nullptr;
  ASSERT_TRUE(waitUntil([&] { return (route = ModalRoute::topmostOver(root.get())) != nullptr; }));
  // The dialog can be open before its list is filled, so the first tile is waited for before the
  // tiles are counted.
  ASSERT_TRUE(waitUntil([&] { return !route->findChildren<CorvaneDialogTile*>().isEmpty(); }));
  const auto copies = route->findChildren<CorvaneDialogTile*>();
  ASSERT_EQ(copies.size(), 1);
  EXPECT_EQ(copies.first()->accessibleName(), "Automatic backup");
  // Its time as year-month-day, then the hour and minute.
  EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d{2}-\d{2} \d{1,2}:\d{2}([\s\x{202F}][AP]M)?$)")
                  .match(copies.first()->elidedSubtitle())
                  .hasMatch())
      << copies.first()->elidedSubtitle().toStdString();
  grab("settings_dialog_RecoveryCopies");
  pressDialogButton("Cancel");

  // Declining the reset requests nothing; confirming it shows the banner and leaves the
  // request for the next start; the banner's button takes it back.
  const QString marker = db::DBProvider::appSuppDir + "/" + db::DBProvider::resetRequestFile;
  click(find(page, "resetAppRow"));
  pressDialogButton("Cancel");
  // An absence cannot be waited for, so pending events are handled first; otherwise a marker
  // written a moment later would be missed.
  drain();
  EXPECT_FALSE(QFile::exists(marker));
  click(find(page, "resetAppRow"));
  pressDialogButton("Reset");
  EXPECT_TRUE(waitUntil([&] { return page->resetBanner()->isVisible(); }));
  EXPECT_TRUE(QFile::exists(marker));
  EXPECT_TRUE(waitUntil([&] {
    return snackbar() == "Reset scheduled. Close and reopen Corvane to complete it.";
  }));
  // The progress bar has to be gone before the picture is taken, or the picture would depend on
  // timing.
  EXPECT_TRUE(waitUntil([&] { return !page->busyBar()->isVisible(); }));
  grab("settings_page_Storage_resetPending");
  click(page->resetBanner()->findChild<QPushButton*>("cancelResetButton"));
  EXPECT_TRUE(waitUntil([&] { return !page->resetBanner()->isVisible(); }));
  EXPECT_FALSE(QFile::exists(marker));
}

// Points the update check at a local server and fixes the installed version at 3.1.0 build 208, so
// a test decides through handler alone whether a newer release exists.
class UpdateCheckTest : public ScreensTest {
 protected:
  void SetUp() override {
    // The base goes first, so the addresses set below are laid over an environment that is already
    // prepared.
    ScreensTest::SetUp();
    updater::UpdateEnvironment& env = updater::environment();
    env.endpoints.releaseInfoUrl = QString::fromStdString(server.url("/releases/latest"));
    env.endpoints.mirrorReleaseUrl = QString::fromStdString(server.url("/best_release.json"));
    env.endpoints.changelogUrl = QString::fromStdString(server.url("/CHANGELOG.md"));
    env.isPackaged = [] { return false; };
    env.packageInfo = [] {
      return platform::PackageInfo{QStringLiteral("3.1.0"), QStringLiteral("208")};
    };
    // The server calls whatever handler holds at the time of a request. A test can therefore swap
    // the answers while the app is running, without touching the server.
    server.set_handler([this](const RecordedRequest& r) { return handler(r); });
  }

  // The default answer is a 503 for any path, so a test that sets nothing sees both release
  // sources fail.
  std::function<CannedResponse(const RecordedRequest&)> handler = [](const RecordedRequest&) {
    return CannedResponse::text("unavailable", 503);
  };
  // Declared after handler, so it is destroyed first and handler outlives the server that calls
  // it.
  LoopbackHttpServer server;
};

// Uses one view for both outcomes: the default 503 leads to the failed state, then the handler is
// swapped and the view's own button asks again.
TEST_F(UpdateCheckTest, AFailedCheckIsShownWithARetryThatReachesTheAnswer) {
  startApp(QSize(1280, 800));
  auto* updates = openPage<UpdatesSettings>("UpdatesSettings");
  ASSERT_NE(updates, nullptr);
  grabBoth("settings_page_Updates");
  click(find(updates, "checkForUpdatesRow"));
  ASSERT_TRUE(waitUntil([&] { return top<CheckUpdateView>() != nullptr; }));
  CheckUpdateView* view = top<CheckUpdateView>();

  // Neither release source answers: a failure, not "up to date".
  ASSERT_TRUE(waitUntil([&] { return view->shown() != CheckUpdateView::Shown::checking; }));
  EXPECT_EQ(view->shown(), CheckUpdateView::Shown::failed);
  // Finds the label anew on each call, since the view may show a different one after its state
  // changes; without a label the text is empty.
  const auto message = [&] {
    auto* label = view->body()->findChild<QLabel*>("updateMessage");
    return label ? label->text() : QString();
  };
  EXPECT_EQ(message(), "Couldn't check for updates. Check your connection and try again.");
  ASSERT_NE(view->actionButton(), nullptr);
  EXPECT_EQ(view->actionButton()->text(), "Try again");
  grabBoth("utility_UpdateCheck_failed");

  // The retry asks again, and this time the code host knows a newer release.
  handler = [](const RecordedRequest& r) {
    // Only the first source answers; the mirror and the changelog get a 404, so a release must be
    // offered without them. The tag "v3.1.2+210" is shown as "3.1.2+210", without its "v", and
    // counts as newer than 3.1.0 with build 208.
    if (r.target == "/releases/latest") {
      return CannedResponse::text(R"({"tag_name":"v3.1.2+210","html_url":"https://example.org/r"})");
    }
    return CannedResponse::text("", 404);
  };
  // The button is asked for again rather than kept from before, and it is now the retry.
  click(view->actionButton());
  ASSERT_TRUE(waitUntil([&] { return view->shown() == CheckUpdateView::Shown::available; }));
  EXPECT_EQ(message(), "A new version of Corvane is available");
  EXPECT_EQ(view->body()->findChild<QLabel*>("updateNewVersion")->text(), "Version: 3.1.2+210");
  EXPECT_EQ(view->body()->findChild<QLabel*>("updateCurrentVersion")->text(),
            "Current Version: 3.1.0 + 208");
  EXPECT_EQ(view->actionButton()->text(), "Download Now");
  grabBoth("utility_UpdateCheck_available");

  // Back returns to the updates page.
  click(view->topBar()->backButton());
  EXPECT_TRUE(waitUntil([&] { return top<UpdatesSettings>() != nullptr; }));
}

TEST_F(UpdateCheckTest, TheInboxCardOfANewVersionOpensTheUpdateCheck) {
  // Set before startApp, because here the app asks by itself after starting and nobody clicks a
  // check row.
  handler = [](const RecordedRequest& r) {
    if (r.target == "/releases/latest") return CannedResponse::text(R"({"tag_name":"v3.1.2+210"})");
    return CannedResponse::text("", 404);
  };
  startApp(QSize(1280, 800));
  // The inbox asks for a newer version a little while after the start.
  NotificationCubit& inbox = root->providers()->notificationCubit();
  ASSERT_TRUE(waitUntil([&] { return inbox.state().update.has_value(); }));
  // The start's own announcement of the version comes first; the user puts it off.
  pressDialogButton("Later");
  NotificationIcon* bell = root->findChild<NotificationIcon*>("notificationIcon");
  ASSERT_NE(bell, nullptr);
  EXPECT_TRUE(waitUntil([&] { return bell->badgeText() == "1"; }));
  click(bell);
  ASSERT_TRUE(waitUntil([&] { return top<NotificationView>() != nullptr; }));
  NotificationView* view = top<NotificationView>();
  ASSERT_EQ(view->cards().size(), 1);
  FeedCard* card = view->cards().first();
  EXPECT_EQ(card->values().title, "Corvane 3.1.2+210 is available");
  EXPECT_TRUE(card->values().isNew);
  // The card of a new version offers no way to dismiss it, unlike the feed items of the next test.
  EXPECT_EQ(card->dismissButton(), nullptr);
  ASSERT_NE(card->actionButton(), nullptr);
  grab("utility_Notifications_update");
  click(card->actionButton());
  ASSERT_TRUE(waitUntil([&] { return top<CheckUpdateView>() != nullptr; }));
  EXPECT_TRUE(waitUntil([&] {
    return top<CheckUpdateView>()->shown() == CheckUpdateView::Shown::available;
  }));
}

// Separates three things an item can be: unread, which the bell counts; new, which the card shows
// for the whole visit; and dismissed, which is stored.
TEST_F(ScreensTest, TheBellOpensTheInboxWhichMarksItemsSeenAndDismissesThem) {
  // The feed the inbox read last time: a plain item and an urgent one published after it.
  readFeedBefore(R"({"items":[{"id":"news","title":"Corvane news","body":"Something happened."},)"
                 R"({"id":"notice","kind":"notice","title":"Important notice","urgent":true}]})");
  startApp(QSize(1280, 800));
  NotificationCubit& inbox = root->providers()->notificationCubit();
  NotificationIcon* bell = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    bell = root->findChild<NotificationIcon*>("notificationIcon");
    return bell && bell->isVisible() && bell->badgeText() == "2";
  }));
  grabBoth("explore_bell");
  click(bell);
  ASSERT_TRUE(waitUntil([&] { return top<NotificationView>() != nullptr; }));
  NotificationView* view = top<NotificationView>();
  // Opening the inbox is enough to bring the unread count to zero; no card has to be clicked.
  EXPECT_TRUE(waitUntil([&] { return inbox.state().unread() == 0; }));
  ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 2; }));
  const auto ids = [&] {
    QStringList shown;
    for (FeedCard* card : view->cards()) shown << card->property("itemId").toString();
    return shown;
  };
  // The feed lists "news" first and "notice" second, so the cards do not simply follow the order
  // of the feed.
  EXPECT_EQ(ids(), (QStringList{"notice", "news"}));
  for (FeedCard* card : view->cards()) EXPECT_TRUE(card->values().isNew);
  grabBoth("utility_Notifications");

  click(view->cards().first()->dismissButton());
  ASSERT_TRUE(waitUntil([&] { return ids() == QStringList{"news"}; }));
  // Still new for this visit, although seen for the bell.
  EXPECT_TRUE(view->cards().first()->values().isNew);
  EXPECT_EQ(bell->badgeText(), QString());
  EXPECT_TRUE(waitUntil([&] {
    // A missing value becomes an empty text, which parses to an empty object, so the poll simply
    // goes on until the dismissal has been written.
    const auto memory = QJsonDocument::fromJson(stored("feedMemory").value_or("").toUtf8()).object();
    return memory.value("dismissed").toArray().contains(QJsonValue("notice"));
  }));
  click(view->cards().first()->dismissButton());
  ASSERT_TRUE(waitUntil([&] { return view->emptyState() != nullptr; }));
  grabBoth("utility_Notifications_empty");
  click(view->topBar()->backButton());
  EXPECT_TRUE(waitUntil([&] { return top<NotificationView>() == nullptr; }));
}

// The kind over each card is written in the capitals of the shown language: Turkish keeps the
// dot of its capital "İ".
TEST_F(ScreensTest, TheInboxWritesTheKindInTheCapitalsOfTheShownLanguage) {
  readFeedBefore(R"({"items":[{"id":"notice","kind":"notice","title":"Bakım"}]})");
  startApp(QSize(1280, 800));
  // The language changes after the start, so this also covers texts that are already on screen.
  root->providers()->settingsCubit().setLanguageCode("tr");
  NotificationIcon* bell = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    bell = root->findChild<NotificationIcon*>("notificationIcon");
    return bell && bell->isVisible() && bell->badgeText() == "1";
  }));
  ASSERT_TRUE(waitUntil([&] {
    // Compares addresses, not contents: the wait ends when the root uses the very catalogue object
    // that the lookup returns for Turkish. Opening the inbox earlier could build the card from the
    // former language.
    return &textsOf(root.get()) == &l10n::lookupAppLocalizations(l10n::AppLocale{"tr", ""});
  }));
  click(bell);
  ASSERT_TRUE(waitUntil([&] { return top<NotificationView>() != nullptr; }));
  NotificationView* view = top<NotificationView>();
  ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 1; }));
  QStringList shown;
  for (auto* label : view->cards().first()->findChildren<QLabel*>()) shown << label->text();
  // Capitals made without regard to the language would turn "i" into "I" and give "ÖNEMLI", which
  // does not match.
  EXPECT_TRUE(shown.contains(QString::fromUtf8("ÖNEMLİ"))) << shown.join(" | ").toStdString();
}

// A stand-in for the chat client on its socket: frames of an opcode and a length followed by
// JSON; the handshake is answered with READY for a user.
class PresencePeer : public QObject {
 public:
  explicit PresencePeer(const QString& folder) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // The listening check is an EXPECT because ASSERT cannot be used in a constructor.
    EXPECT_TRUE(server_.listen(folder + "/discord-ipc-0")) << server_.errorString().toStdString();
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      // A later connection takes the place of the former one, so a client that reconnects is
      // answered on its new socket.
      socket_ = server_.nextPendingConnection();
      connect(socket_, &QLocalSocket::readyRead, this, [this] { read(); });
    });
  }

 private:
  // Cuts the byte stream into frames. One readyRead may bring part of a frame or several at once,
  // so bytes collect in the buffer and the loop runs as long as a full header of 8 bytes is there.
  void read() {
    buffer_ += socket_->readAll();
    while (buffer_.size() >= 8) {
      const auto opcode = qFromLittleEndian<quint32>(buffer_.constData());
      const auto length = qFromLittleEndian<quint32>(buffer_.constData() + 4);
      // An incomplete frame stays in the buffer until more arrives: with a length of 20, nothing
      // is taken out before 28 bytes are present.
      if (buffer_.size() < 8 + static_cast<qsizetype>(length)) return;
      const auto body = QJsonDocument::fromJson(buffer_.mid(8, length)).object();
      buffer_.remove(0, 8 + length);
      if (opcode == 0) {
        write(QJsonObject{{"cmd", "DISPATCH"},
                          {"evt", "READY"},
                          {"data", QJsonObject{{"v", 1},
                                               {"user", QJsonObject{{"id", "42"},
                                                                    {"username", "tester"},
                                                                    {"global_name", "Tess"}}}}}});
      } else if (body.value("cmd").toString() == "SET_ACTIVITY") {
        // The nonce is sent back unchanged, which ties the answer to its request. Commands other
        // than this one are consumed without an answer.
        write(QJsonObject{{"cmd", "SET_ACTIVITY"},
                          {"nonce", body.value("nonce")},
                          {"data", body.value("args").toObject().value("activity")}});
      }
    }
  }
  // Sends one frame with opcode 1, both header numbers in little-endian order. For 300 bytes of
  // JSON the header is 01 00 00 00 2C 01 00 00.
  void write(const QJsonObject& body) {
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray frame(8, '\0');
    qToLittleEndian<quint32>(1, frame.data());
    qToLittleEndian<quint32>(static_cast<quint32>(json.size()), frame.data() + 4);
    socket_->write(frame + json);
    socket_->flush();
  }

  QLocalServer server_;
  // Owned by the server, which is the parent of the sockets it hands out, so it is not deleted
  // here.
  QLocalSocket* socket_ = nullptr;
  QByteArray buffer_;
};

// Follows the presence client through its states: off, on but idle, connected, reconnecting,
// changed settings and off again. The order matters, since the options exist only while the switch
// is on.
TEST_F(ScreensTest, TheDiscordSwitchStartsAndStopsThePresenceClient) {
  beforeRoot = [] {
    await(db::SettingsDAO(db::DBProvider::db)
              .putSettingStr(discord::DiscordPresenceSettings::settingKey, R"({"enabled":false})"));
  };
  startApp(QSize(1280, 800));
  // The service is put back to its beginning and initialized again only once the peer is
  // listening, so the stored "off" is read anew and a later connection finds somebody there.
  DiscordService::resetForTesting();
  PresencePeer peer(home() + "/runtime");
  await(DiscordService::initialize());
  ASSERT_FALSE(DiscordService::isRunningForTesting());

  auto* page = openPage<DiscordSettings>("DiscordSettings");
  ASSERT_NE(page, nullptr);
  // Switched off: only the switch and the footnote.
  auto* enable = find<SettingToggleTile>(page, "discordEnableRow");
  ASSERT_NE(enable, nullptr);
  EXPECT_FALSE(enable->currentValue());
  EXPECT_EQ(page->body()->findChild<QWidget*>("discordOptions"), nullptr);
  EXPECT_EQ(page->body()->findChild<PresenceConnectionTile*>(), nullptr);
  EXPECT_NE(find(page, "discordFootnote"), nullptr);
  grabBoth("settings_page_Discord_off");

  click(enable->toggle());
  // Running does not mean connected: the client has started, but the tile says only "Ready to
  // share" until there is a track to show.
  EXPECT_TRUE(DiscordService::isRunningForTesting());
  EXPECT_TRUE(waitUntil([&] {
    return stored(discord::DiscordPresenceSettings::settingKey).value_or("").contains(
        R"("enabled":true)");
  }));
  ASSERT_NE(find(page, "discordOptions"), nullptr);
  auto* tile = find<PresenceConnectionTile>(page, "presenceConnection");
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->titleLabel()->toolTip(), "Ready to share");

  // Something to show makes the client connect; the tile names the account.
  const bridge::Track track(QStringLiteral("p::1"), QStringLiteral("Song"),
                            bridge::SharedList<bridge::ArtistSummary>({bridge::ArtistSummary(
                                QString(), QStringLiteral("Echo"), {}, {}, {})}),
                            std::nullopt, 60000,
                            bridge::Artwork(QString(), {}, {}, bridge::ImageLayout::square),
                            std::nullopt, false, std::nullopt);
  DiscordService::updatePresence(track, true, 1000, 60000);
  ASSERT_TRUE(waitUntil([&] {
    // The tile is looked up on each poll and once more afterwards, because the page may have
    // replaced it when the status changed.
    auto* shown = page->body()->findChild<PresenceConnectionTile*>();
    return shown && shown->titleLabel()->toolTip() == "Connected as Tess";
  }));
  tile = page->body()->findChild<PresenceConnectionTile*>();
  EXPECT_EQ(tile->detailLabel()->toolTip(), "@tester");
  EXPECT_FALSE(tile->reconnectButton()->isSpinning());

  // Reconnecting: the icon turns while the client connects anew and comes to rest upright once
  // it is connected again.
  PresenceReconnectButton* reconnect = tile->reconnectButton();
  click(reconnect);
  EXPECT_TRUE(reconnect->isTurning());
  EXPECT_TRUE(waitUntil([&] {
    // The title alone would not do, as it can still name the account from before the click. The
    // button must also have stopped, at a turn of exactly 0.
    return !reconnect->isTurning() && reconnect->turn() == 0 &&
           tile->titleLabel()->toolTip() == "Connected as Tess";
  }));

  // The status text and the pause behaviour reach the service and its stored value.
  chooseInSheet(find<SettingDropdownRow>(page, "discordStatusTextRow"), "Song title");
  // The service takes the choice at once and is read directly, while the stored value is polled
  // below because it is written later.
  EXPECT_EQ(DiscordService::settings().value().statusDisplay, discord::DiscordStatusDisplay::details);
  click(find(page, "pausedHide"));
  EXPECT_EQ(DiscordService::settings().value().whenPaused, discord::DiscordPausedBehavior::hide);
  EXPECT_TRUE(waitUntil([&] {
    const auto json = QJsonDocument::fromJson(
        stored(discord::DiscordPresenceSettings::settingKey).value_or("").toUtf8()).object();
    return json.value("statusDisplay") == "details" && json.value("whenPaused") == "hide";
  }));
  grabBoth("settings_page_Discord_on");

  click(find<SettingToggleTile>(page, "discordEnableRow")->toggle());
  // Stopping is immediate and clears the status; the options leave the page a little later and are
  // waited for.
  EXPECT_FALSE(DiscordService::isRunningForTesting());
  EXPECT_FALSE(DiscordService::status().value().has_value());
  EXPECT_TRUE(waitUntil([&] { return page->body()->findChild<QWidget*>("discordOptions") == nullptr; }));
}

// The card of the presence switch grows as the connection row comes in and shrinks as it
// goes, over 220 ms, as painted: part of the way at the moment between.
TEST_F(ScreensTest, TheDiscordCardsHeightFollowsTheConnectionRow) {
  beforeRoot = [] {
    await(db::SettingsDAO(db::DBProvider::db)
              .putSettingStr(discord::DiscordPresenceSettings::settingKey, R"({"enabled":false})"));
  };
  startApp(QSize(1280, 800));
  DiscordService::resetForTesting();
  await(DiscordService::initialize());
  auto* page = openPage<DiscordSettings>("DiscordSettings");
  ASSERT_NE(page, nullptr);
  ASSERT_NE(find(page, "discordEnableCard"), nullptr);
  // Far beyond the 220 ms, so whatever was still moving when the page opened is at its end before
  // the first measurement.
  holdAnimationsAt(page, 10000);
  // The card's painted height: from below its rounded top corner, the rows down its left edge,
  // inside the border, that differ from the page beside the card.
  const auto paintedHeight = [&] {
    // Measures pixels instead of asking the widget for its height, so it sees what is really
    // painted partway through an animation.
    QWidget* card = page->body()->findChild<QWidget*>("discordEnableCard");
    const QPoint at = card->mapTo(page, QPoint(0, 0));
    const QImage image = page->grab(QRect(at.x() - 4, at.y(), 16, page->height() - at.y())).toImage();
    // The picture begins 4 pixels left of the card, so column 0 is page and column 14 is 10 pixels
    // inside the card. The count starts at row 10, below the corner, and ends at the first row
    // where both columns match or at the end of the picture.
    int rows = 10;
    while (rows < image.height() && image.pixel(14, rows) != image.pixel(0, rows)) ++rows;
    return rows;
  };
  const int off = paintedHeight();
  struct Case {
    const char* name;
    bool grows;
  };
  // The second round depends on the first: it starts from the grown card and must bring it back.
  for (const Case& c : {Case{"on", true}, Case{"off", false}}) {
    SCOPED_TRACE(c.name);
    const int before = paintedHeight();
    const app::testing::StillAnimationClock still;
    click(find<SettingToggleTile>(page, "discordEnableRow")->toggle());
    ASSERT_TRUE(waitUntil([&] {
      // Waits until the switch and the connection row both show the new state, so the row's
      // animation exists before it is held at a chosen time.
      auto* toggle = page->body()->findChild<SettingToggleTile*>("discordEnableRow");
      return toggle && toggle->currentValue() == c.grows &&
             (page->body()->findChild<PresenceConnectionTile*>() != nullptr) == c.grows;
    }));
    holdAnimationsAt(page, 0);
    EXPECT_EQ(paintedHeight(), before) << "it starts where it was";
    // At 80 of 220 ms the height must lie strictly between the two ends; a card that jumped would
    // equal one of them.
    holdAnimationsAt(page, 80);
    const int between = paintedHeight();
    holdAnimationsAt(page, 10000);
    const int after = paintedHeight();
    EXPECT_EQ(after > before, c.grows);
    EXPECT_GT(between, std::min(before, after));
    EXPECT_LT(between, std::max(before, after));
  }
  // After on and off the height must be exactly the first one, with no remainder from either
  // animation.
  EXPECT_EQ(paintedHeight(), off);
}

// Builds the preview straight from two streams, without opening the page, and checks its name
// lines, its time bar and its empty state.
TEST_F(ScreensTest, ThePresencePreviewNamesTheTrackAsTheCardWill) {
  startApp(QSize(1280, 800));
  struct Case {
    const char* name;
    QString title;
    QString artists;
    QString album;
    std::optional<QString> artistLine;
    std::optional<QString> albumLine;
  };
  // In the first case "Song" repeats the title, "artist a" repeats "Artist A" in other letters and
  // "2019" is a year, so only "Artist A" is left; "Song (EP)" adds nothing to the title. In the
  // second, "echo - delta!" equals "Echo, Delta" once case and punctuation are ignored.
  const std::vector<Case> cases = {
      {"names that repeat the title, the album, a year or each other go",
       "Song", "Song, Artist A, artist a, 2019", "Song (EP)", "Artist A", std::nullopt},
      {"an album that equals the artist line is left out", "Track", "Echo, Delta",
       "echo - delta!", "Echo, Delta", std::nullopt},
      {"both lines", "Track", "Echo, Delta", "Waves", "Echo, Delta", "Waves"},
  };
  // Both streams are declared before the previews that hold pointers to them, so they are
  // destroyed after them.
  ValueStream<std::optional<platform::MediaItem>> media;
  ValueStream<blocs::ProgressBarStreams> progress;
  for (const Case& c : cases) {
    platform::MediaItem item;
    item.id = "p::1";
    item.title = c.title;
    item.artist = c.artists;
    item.album = c.album;
    media.add(item);
    // The item is added before the preview exists, so the preview has to take up the stream's
    // current value when it is built.
    PresencePreview preview({}, &media, &progress, root.get());
    EXPECT_EQ(preview.shownArtistLine(), c.artistLine) << c.name;
    EXPECT_EQ(preview.shownAlbumLine(), c.albumLine) << c.name;
  }

  // The time bar: a position, past the end, and no length at all.
  using std::chrono::milliseconds;
  // The fraction stays between 0 and 1 while the text does not: 300 of 240 seconds fills the bar
  // but still reads "5:00". A length of zero gives an empty bar instead of a division by zero.
  // Minutes do not turn into hours: 4502 seconds are 75 minutes and 2 seconds, "75:02".
  const struct {
    milliseconds position, duration;
    qreal fraction;
    const char *left, *right;
  } bars[] = {{milliseconds(65000), milliseconds(240000), 65.0 / 240.0, "1:05", "4:00"},
              {milliseconds(300000), milliseconds(240000), 1.0, "5:00", "4:00"},
              {milliseconds(7000), milliseconds(0), 0.0, "0:07", "0:00"},
              {milliseconds(4502000), milliseconds(4502000), 1.0, "75:02", "75:02"}};
  PresencePreview preview({}, &media, &progress, root.get());
  for (const auto& b : bars) {
    progress.add({b.position, b.duration, {}, true});
    ASSERT_NE(preview.progressRow(), nullptr);
    EXPECT_NEAR(preview.progressRow()->shownFraction(), b.fraction, 1e-9) << b.left;
    EXPECT_EQ(preview.progressRow()->positionText(), b.left);
    EXPECT_EQ(preview.progressRow()->durationText(), b.right);
  }

  // The switches take out the artwork and the time bar; no track shows the empty card.
  PresencePreview bare(discord::DiscordPresenceSettings{}.copyWith(
                           {.showArtwork = false, .showProgress = false}),
                       &media, &progress, root.get());
  EXPECT_EQ(bare.artwork(), nullptr);
  EXPECT_EQ(bare.progressRow(), nullptr);
  // The preview with default settings has an artwork widget although the item sets no picture, so
  // its absence above comes from the switch alone.
  EXPECT_NE(preview.artwork(), nullptr);
  preview.resize(560, preview.sizeHint().height());
  QImage picture(preview.size(), QImage::Format_ARGB32);
  // A new QImage holds undefined pixels, and DrawChildren alone does not paint the widget's own
  // background, so the picture is filled first.
  picture.fill(AppColors::background);
  preview.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
  picture.save(QStringLiteral(CORVANE_BINARY_DIR "/tests/settings_presence_preview.png"));
  // Sent to a preview that is already showing a track, so this checks the change to the empty card
  // and not just a start without one.
  media.add(std::nullopt);
  EXPECT_FALSE(preview.showsTrack());
  EXPECT_EQ(preview.progressRow(), nullptr);
}

}  // namespace
}  // namespace corvane::app::settings::testing

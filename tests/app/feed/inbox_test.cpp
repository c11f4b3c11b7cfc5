/*
 * Tests the inbox and the update notice with a real settings database and a loopback server. The
 * inbox combines the fetched or cached feed with the memory kept under "feedMemory", so the tests
 * look at both its state and the stored text. An inbox must have started before its state is read,
 * and a second one over the same database and folder plays the next start of the app. The update
 * tests change a shared environment, which has to be put back after each of them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/blocs/global_events/global_events_cubit.h"
#include "app/blocs/notification/notification_cubit.h"
#include "app/services/corvane_updater_tools.h"
#include "tests/app/db/dao_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;

class InboxTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // Only now is there a database to use; the member was built with an empty future.
    settings = db::SettingsDAO(db);
    // feedJson is read at each request, so a test changes the feed by assigning to it.
    server.set_handler([this](const RecordedRequest&) { return CannedResponse::text(feedJson); });
  }
  // Returns an inbox that has started and has preview switched off. Left on, preview would lift
  // the time rules that these tests are about.
  std::unique_ptr<NotificationCubit> makeInbox() {
    auto service = std::make_unique<feed::FeedService>(
        QString::fromStdString(server.url("/CorvaneAudio/feed.json")), db::testing::folderOf(dir),
        [this] { return now; });
    auto inbox = std::make_unique<NotificationCubit>(settings, std::move(service), nullptr,
                                                     [this] { return now; });
    await(inbox->started());
    // A feed other than the hosted one starts in preview mode; these tests want the real rules.
    EXPECT_TRUE(inbox->canPreview());
    EXPECT_TRUE(inbox->state().preview);
    inbox->setPreview(false);
    return inbox;
  }
  // A setting that was never stored gives an empty object.
  QJsonObject storedMemory() {
    const auto text = await(settings.getSettingStr(QStringLiteral("feedMemory")));
    return QJsonDocument::fromJson(text.value_or(QString()).toUtf8()).object();
  }

  db::SettingsDAO settings{db::DbFuture()};
  LoopbackHttpServer server;
  std::string feedJson =
      R"({"items":[{"id":"news","title":"News","home":true},{"id":"old","title":"Old"}]})";
  QDateTime now = QDateTime::fromString(QStringLiteral("2025-06-01T12:00:00Z"), Qt::ISODate);
};

TEST_F(InboxTest, FirstStartWaitsADayForTheHomeCard) {
  auto inbox = makeInbox();
  // The first start is stored on starting, before any feed has been fetched.
  EXPECT_EQ(storedMemory().value(QStringLiteral("firstRun")).toString(),
            now.toString(Qt::ISODateWithMs));
  await(inbox->refresh());
  EXPECT_EQ(inbox->state().items.size(), 2);
  EXPECT_EQ(inbox->state().unread(), 2);
  EXPECT_FALSE(inbox->state().homeCard.has_value());
  EXPECT_FALSE(inbox->state().refreshing);

  // The first inbox is closed before the next one opens on the same settings.
  inbox->close();
  now = now.addDays(2);
  auto later = makeInbox();  // the cached feed, the stored memory
  // Two days exceed the one-day wait, and the item is there without a refresh because it comes
  // from the cache file.
  EXPECT_EQ(later->state().homeCard->id, QStringLiteral("news"));
  await(later->closeHomeCard(*later->state().homeCard));
  EXPECT_FALSE(later->state().homeCard.has_value());
  // Closing the card also marks its item as seen, which leaves only the other one new.
  EXPECT_EQ(later->state().newIds, QList<QString>{QStringLiteral("old")});
}

TEST_F(InboxTest, MarkingReadPruningAndPreview) {
  auto inbox = makeInbox();
  await(inbox->refresh(true));
  await(inbox->markAllSeen());
  EXPECT_EQ(inbox->state().unread(), 0);
  const QJsonObject marked = storedMemory();
  EXPECT_EQ(marked.value(QStringLiteral("seen")).toArray().size(), 2);

  // The stored text is replaced behind the inbox's back as a marker: had the second call written
  // anything, "{}" would be gone.
  await(settings.putSettingStr(QStringLiteral("feedMemory"), QStringLiteral("{}")));
  await(inbox->markAllSeen());  // nothing new: nothing stored
  EXPECT_EQ(await(settings.getSettingStr(QStringLiteral("feedMemory"))), QStringLiteral("{}"));

  // "old" has left the feed, so the refresh also removes its id from the stored list and the
  // memory does not grow without end.
  feedJson = R"({"items":[{"id":"news","title":"News"}]})";
  await(inbox->refresh(true));
  EXPECT_EQ(storedMemory().value(QStringLiteral("seen")).toArray(),
            QJsonArray{QStringLiteral("news")});

  inbox->setPreview(true);
  EXPECT_TRUE(inbox->state().preview);
  // The item has no action, so there is no address to open.
  EXPECT_EQ(inbox->actionUrl(inbox->state().items.first()), std::nullopt);
}

// The inbox as the app builds it, with no feed service of its own: it fetches from the address
// the environment names, and from the hosted feed when none is named.
TEST_F(InboxTest, TheAppsInboxFetchesTheFeedFromTheAddressTheEnvironmentNames) {
  // The default service keeps its cache in the application-support folder: this test's own.
  struct Restore {
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    ~Restore() {
      qunsetenv(feed::FeedService::sourceVariable);
      if (dataHome.isEmpty()) {
        qunsetenv("XDG_DATA_HOME");
      } else {
        qputenv("XDG_DATA_HOME", dataHome);
      }
    }
  } restore;
  // Qt takes the data folder from this variable on Linux, so it must be set before the inbox
  // builds its default service.
  qputenv("XDG_DATA_HOME", db::testing::folderOf(dir).toUtf8());
  const QString named = QString::fromStdString(server.url("/elsewhere/feed.json"));
  qputenv(feed::FeedService::sourceVariable, named.toUtf8());
  {
    NotificationCubit inbox(settings, nullptr, nullptr, [this] { return now; });
    await(inbox.started());
    await(inbox.refresh(true));
    // Stops here on any other count, because the next line reads the first request.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests().front().target, "/elsewhere/feed.json");
    EXPECT_EQ(inbox.state().items.size(), 2);
    inbox.close();
  }
  qunsetenv(feed::FeedService::sourceVariable);
  EXPECT_EQ(feed::FeedService().source(), feed::FeedService::defaultSource);
  {
    // No refresh is requested here; the check is only that the hosted feed offers no preview.
    NotificationCubit inbox(settings, nullptr, nullptr, [this] { return now; });
    await(inbox.started());
    EXPECT_FALSE(inbox.canPreview());
    inbox.close();
  }
}

class GlobalEventsTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    // This is a reference to state shared by the whole process, so every change made here outlives
    // the test unless TearDown resets it.
    auto& env = updater::environment();
    env.endpoints.releaseInfoUrl = QString::fromStdString(server.url("/releases/latest"));
    env.endpoints.changelogUrl = QString::fromStdString(server.url("/CHANGELOG.md"));
    // The running version is 1.0.0 build 1, which makes the release 1.1.0+7 an update.
    env.packageInfo = [] {
      return platform::PackageInfo{QStringLiteral("1.0.0"), QStringLiteral("1")};
    };
    env.settings = db::SettingsDAO(db);
    // The changelog answers 404, so the notice has to work without it.
    server.set_handler([this](const RecordedRequest& r) {
      return r.target == "/releases/latest" ? CannedResponse::text(release)
                                            : CannedResponse::text("", 404);
    });
  }
  void TearDown() override {
    // Reset first, because the environment holds a DAO on the database that the base class is
    // about to tear down.
    updater::environment() = updater::UpdateEnvironment{};
    DaoTest::TearDown();
  }
  // One start of the app; `shown` is whether the update dialog reached the screen.
  GlobalEventsState run(bool shown = true) {
    // The forced look-up comes before the cubit's own check, so each run works from the release
    // the server offers now. Showing the notice is recorded in the settings, which is how the next
    // run knows about it.
    await(updater::getAppUpdates(true));
    GlobalEventsCubit cubit{db::SettingsDAO(db)};
    await(cubit.checkForUpdates());
    if (shown) {
      if (const auto* update = std::get_if<UpdateAvailable>(&cubit.state())) {
        await(cubit.markUpdateShown(*update));
      }
    }
    return cubit.state();
  }
  LoopbackHttpServer server;
  std::string release = R"({"tag_name":"v1.1.0+7"})";
};

TEST_F(GlobalEventsTest, EachNewReleaseIsAnnouncedOnce) {
  db::SettingsDAO settings(db);
  await(settings.putSettingBool(QStringLiteral("auto_update_notify"), false));
  // With notices switched off nothing is announced, and nothing is recorded either, so the same
  // release can still be announced once they are on.
  EXPECT_EQ(run(), GlobalEventsState(GlobalEventsInitial{}));
  EXPECT_FALSE(await(settings.getSettingStr(QStringLiteral("updatePrompted"))).has_value());

  await(settings.putSettingBool(QStringLiteral("auto_update_notify"), true));
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(run(false)));  // never seen: not counted
  // The tag v1.1.0+7 is split into version 1.1.0 and build 7.
  EXPECT_EQ(run(), GlobalEventsState(UpdateAvailable{QStringLiteral("1.1.0"), QStringLiteral("7"),
                                                     GlobalEventsCubit::projectPageUrl}));
  EXPECT_EQ(run(), GlobalEventsState(GlobalEventsInitial{}));  // the same release again
  // Only the build number differs, and that is enough to count as a new release.
  release = R"({"tag_name":"v1.1.0+8"})";
  EXPECT_TRUE(std::holds_alternative<UpdateAvailable>(run()));
}

}  // namespace
}  // namespace corvane::app

/*
 * Checks how versions are compared and how an update check picks its source, reuses an answer and
 * ends when cancelled. The fixture points the process-wide update environment at a loopback
 * server, with an installed version of 1.2.3, build 45. Each test sets a handler that plays the
 * remote side, awaits getAppUpdates, and then reads the result map and counts the requests that
 * arrived. The offline environment is put back after each test.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "app/services/corvane_updater_tools.h"
#include "tests/app/db/dao_fixture.h"
#include "tests/support/loopback_http_server.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::updater {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;

TEST(UpdateVersions, ComparePartByPartThenBuilds) {
  struct Case {
    const char *cv, *cb, *nv, *nb;
    bool builds, expected;
  };
  // Parts compare as numbers, so 1.2.10 is newer than 1.2.3, and a missing part counts as zero, so
  // 1.2 equals 1.2.0. Builds matter only when the versions are equal and the flag is set: 45 to 46
  // is an update with it and none without. Build 2045 counts as 45, which makes 46 newer.
  const std::vector<Case> cases = {
      {"1.2.3", "45", "1.2.10", "46", true, true},  {"1.2.3", "2045", "1.2.3", "46", true, true},
      {"1.2.3", "45", "1.2.3", "0", true, false},   {"1.2", "1", "1.2.0", "1", true, false},
      {"v2.0", "1", "1.9.9", "999", true, false},   {"1.0-beta", "1", "1.0.0", "1", false, false},
      {"1.2.3", "45", "1.2.3", "46", false, false}, {"1.2.3", "x7", "1.2.3", "b8", true, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(isUpdateAvailable(QString::fromLatin1(c.cv), QString::fromLatin1(c.cb),
                                QString::fromLatin1(c.nv), QString::fromLatin1(c.nb), c.builds),
              c.expected)
        << c.cv << "+" << c.cb << " vs " << c.nv << "+" << c.nb;
  }
  // Only a purely numeric 2045 loses its leading 20; with a letter in front the whole number is
  // kept.
  EXPECT_EQ(parseBuild(QStringLiteral("2045")), 45);
  EXPECT_EQ(parseBuild(QStringLiteral("b2045")), 2045);
}

class UpdateCheckTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    UpdateEnvironment& env = environment();
    env.endpoints.releaseInfoUrl = QString::fromStdString(server.url("/releases/latest"));
    env.endpoints.mirrorReleaseUrl = QString::fromStdString(server.url("/best_release.json"));
    env.endpoints.changelogUrl = QString::fromStdString(server.url("/CHANGELOG.md"));
    // Read at each call, so a test can still change packaged after SetUp.
    env.isPackaged = [this] { return packaged; };
    env.packageInfo = [] {
      return platform::PackageInfo{QStringLiteral("1.2.3"), QStringLiteral("45")};
    };
    env.settings = db::SettingsDAO(db);
    // The server goes through the handler member, so a test can assign a new handler halfway
    // without registering it again.
    server.set_handler([this](const RecordedRequest& r) { return handler(r); });
  }
  void TearDown() override {
    // The environment outlives the fixture, and its isPackaged lambda holds this, so it must be
    // replaced before the fixture is destroyed.
    environment() = app::testing::offlineUpdateEnvironment();
    DaoTest::TearDown();
  }
  std::size_t requestsTo(const std::string& target) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.target == target;
    return n;
  }

  // Answers only after any test has ended.
  void answerLate() {
    handler = [](const RecordedRequest&) {
      CannedResponse slow = CannedResponse::text("", 404);
      slow.delay = std::chrono::minutes(10);
      return slow;
    };
  }
  // Awaits a fresh check and keeps how it ended: "" for a result, or the error's text.
  QCoro::Task<> check(std::optional<std::string>& ended) {
    try {
      auto checking = getAppUpdates(true);
      co_await checking;
      // Three states can be told apart: no value while the check is still running, an empty string
      // after a result, and a message after an error.
      ended = "";
    } catch (const std::exception& e) {
      ended = e.what();
    }
  }

  std::function<CannedResponse(const RecordedRequest&)> handler = [](const RecordedRequest&) {
    return CannedResponse::text("", 404);
  };
  bool packaged = false;
  // Declared after handler, so it is destroyed first and its callback never sees a destroyed
  // handler.
  LoopbackHttpServer server;
};

TEST_F(UpdateCheckTest, TheCodeHostAnswersOncePerRunUnlessForced) {
  handler = [](const RecordedRequest& r) {
    if (r.target == "/releases/latest") {
      // The tag splits at the plus sign into version 1.2.10 and build 46, without the v. The
      // Windows file comes second, so simply taking the first asset would fail the test.
      return CannedResponse::text(
          R"({"tag_name":"v1.2.10+46","html_url":"https://example.org/r",
              "assets":[{"browser_download_url":"https://example.org/linux.tar"},
                        {"browser_download_url":"https://example.org/corvane-windows.zip"}]})");
    }
    return CannedResponse::text("", 404);
  };
  const QVariantMap result = await(getAppUpdates(true));
  EXPECT_TRUE(result.value(QStringLiteral("results")).toBool());
  EXPECT_EQ(result.value(QStringLiteral("newVer")), QStringLiteral("1.2.10"));
  EXPECT_EQ(result.value(QStringLiteral("newBuild")), QStringLiteral("46"));
  EXPECT_EQ(result.value(QStringLiteral("source")), QStringLiteral("github"));
  EXPECT_EQ(result.value(QStringLiteral("download_url")),
            QStringLiteral("https://example.org/corvane-windows.zip"));
  EXPECT_FALSE(result.value(QStringLiteral("changelogs")).isValid());

  // Without force the earlier result comes back and the count stays at 1; the forced call below
  // raises it to 2.
  EXPECT_EQ(await(getAppUpdates()), result);
  EXPECT_EQ(requestsTo("/releases/latest"), 1u);
  await(getAppUpdates(true));
  EXPECT_EQ(requestsTo("/releases/latest"), 2u);
}

TEST_F(UpdateCheckTest, TheMirrorAnswersWhenTheCodeHostFails) {
  handler = [](const RecordedRequest& r) {
    if (r.target == "/best_release.json") {
      EXPECT_EQ(r.header("referer").value_or(""), "https://sourceforge.net/projects/corvane/");
      return CannedResponse::text(
          R"({"platform_releases":{"windows":{"filename":"/Corvane-v2.0.0%2B300-setup.exe",
              "url":"https://example.org/Corvane-v2.0.0%2B300-setup.exe/download"}}})");
    }
    return CannedResponse::text("", 500);
  };
  const QVariantMap result = await(getAppUpdates(true));
  EXPECT_EQ(result.value(QStringLiteral("source")), QStringLiteral("sourceforge"));
  // Version and build come from the file name, where %2B is an encoded plus sign. The download
  // address keeps its %2B as it was sent.
  EXPECT_EQ(result.value(QStringLiteral("newVer")), QStringLiteral("2.0.0"));
  EXPECT_EQ(result.value(QStringLiteral("newBuild")), QStringLiteral("300"));
  EXPECT_EQ(result.value(QStringLiteral("download_url")),
            QStringLiteral("https://example.org/Corvane-v2.0.0%2B300-setup.exe/download"));
  EXPECT_TRUE(result.value(QStringLiteral("results")).toBool());

  // With both sources refusing, the check still returns a map instead of throwing, and the map
  // still names the installed version.
  handler = [](const RecordedRequest&) { return CannedResponse::text("", 403); };
  const QVariantMap none = await(getAppUpdates(true));
  EXPECT_FALSE(none.value(QStringLiteral("results")).toBool());
  EXPECT_EQ(none.value(QStringLiteral("error")), QStringLiteral("Failed to check remote releases"));
  EXPECT_EQ(none.value(QStringLiteral("source")), QStringLiteral("none"));
  EXPECT_EQ(none.value(QStringLiteral("currVer")), QStringLiteral("1.2.3"));
}

TEST_F(UpdateCheckTest, APackagedInstallAsksOnlyForTheReleaseNotesOfANewVersion) {
  packaged = true;
  handler = [](const RecordedRequest& r) {
    return r.target == "/CHANGELOG.md" ? CannedResponse::text("## 1.2.3\n- things")
                                       : CannedResponse::text("", 500);
  };
  QVariantMap result = await(getAppUpdates(true));
  EXPECT_EQ(result.value(QStringLiteral("source")), QStringLiteral("store"));
  EXPECT_FALSE(result.value(QStringLiteral("results")).toBool());
  EXPECT_EQ(result.value(QStringLiteral("changelogs")), QStringLiteral("## 1.2.3\n- things"));
  EXPECT_EQ(requestsTo("/releases/latest"), 0u);

  // Marks the notes of the installed version as read; the stored v1.2.3 matches 1.2.3. The next
  // check is forced, so the changelog count staying at 1 comes from this setting and not from a
  // reused answer.
  await(db::SettingsDAO(db).putSettingStr(QStringLiteral("readChangelogs"),
                                          QStringLiteral("v1.2.3")));
  result = await(getAppUpdates(true));
  EXPECT_FALSE(result.value(QStringLiteral("changelogs")).isValid());
  EXPECT_EQ(requestsTo("/CHANGELOG.md"), 1u);
}

TEST_F(UpdateCheckTest, ACancelledCheckEndsAtOnceAndTheNextOneStartsAfresh) {
  answerLate();
  // Declared before the task, which writes to it by reference, so that it is destroyed after it.
  std::optional<std::string> error;
  auto waiting = check(error);
  ASSERT_TRUE(app::testing::waitUntil([&] { return requestsTo("/releases/latest") == 1; }));
  cancelAppUpdateCheck();
  ASSERT_TRUE(app::testing::waitUntil([&] { return error.has_value(); }));
  EXPECT_EQ(*error, "The update check was cancelled");
  // Gives a wrongly sent mirror request the chance to go out before the count is taken.
  db::testing::drainEvents();
  EXPECT_EQ(requestsTo("/best_release.json"), 0u) << "nothing more is asked once cancelled";

  handler = [](const RecordedRequest&) { return CannedResponse::text("", 404); };
  // Not forced, yet the count goes from 1 to 2: the cancelled check left no result behind to be
  // reused.
  const QVariantMap result = await(getAppUpdates());
  EXPECT_EQ(result.value(QStringLiteral("source")), QStringLiteral("none"));
  EXPECT_EQ(requestsTo("/releases/latest"), 2u);
}

// What the program's end does: the application object goes while a check waits for a server.
TEST_F(UpdateCheckTest, ACheckUnderWayEndsWithTheApplicationObject) {
  // In this style the child process starts the test binary again and runs this test from its
  // beginning, instead of going on from a fork of a process that may have threads running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  answerLate();
  EXPECT_EXIT(
      {
        std::optional<std::string> ended;
        auto waiting = check(ended);
        if (!app::testing::waitUntil([&] { return requestsTo("/releases/latest") == 1; })) {
          // The exit code tells the parent what happened: 2 if the request never arrived, 0 if the
          // check was cancelled, 1 for any other end or none. _Exit skips destructors and exit
          // handlers, which would otherwise run without an application object.
          std::_Exit(2);
        }
        delete QCoreApplication::instance();
        if (ended == "The update check was cancelled") std::_Exit(0);
        // The parent shows what the child wrote: how the check ended instead, if it did.
        std::fprintf(stderr, "the check %s\n",
                     ended ? ("ended with \"" + *ended + "\"").c_str() : "did not end");
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::app::updater

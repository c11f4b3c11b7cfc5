#pragma once

#include <QApplication>
#include <QCoroTask>
#include <QStandardPaths>

#include "app/app_seams.h"
#include "app/service_locator.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_updater_tools.h"
#include "app/services/db/db_provider.h"
#include "app/services/feed/feed_service.h"
#include "app/services/onboarding_service.h"
#include "tests/app/db/db_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::testing {


// A home of its own for each test: the documents, application-support and cache folders the
// platform names lie inside it, and the process-wide start-up state is forgotten around it.
class StartupFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const QByteArray home = dir.path().string().c_str();
    qputenv("HOME", home);
    qputenv("XDG_DATA_HOME", home + "/data");
    qputenv("XDG_CONFIG_HOME", home + "/config");
    qputenv("XDG_CACHE_HOME", home + "/cache");
    qputenv("XDG_DOCUMENTS_DIR", home + "/Documents");
    app();
    forget();
    // The start's update check asks a server of the test's own, which knows of no release.
    updater::UpdateEndpoints& endpoints = updater::environment().endpoints;
    endpoints.releaseInfoUrl = QString::fromStdString(releases.url("/releases/latest"));
    endpoints.mirrorReleaseUrl = QString::fromStdString(releases.url("/best_release.json"));
    endpoints.changelogUrl = QString::fromStdString(releases.url("/CHANGELOG.md"));
    // So does the inbox for its announcement feed.
    qputenv(feed::FeedService::sourceVariable, releases.url("/feed.json").c_str());
  }
  void TearDown() override {
    // Work the test started (settings written back, queued writes) finishes on the open database.
    drainEvents();
    forget();
  }
  void forget() {
    // A check the start began must not go on into the next test's database.
    updater::cancelAppUpdateCheck();
    updater::environment() = app::testing::offlineUpdateEnvironment();
    db::DBProvider::cancelMaintenance();
    // The test ends the app without quitting the event loop: the services' last writes go out
    // here, as they do when the program quits, before the database closes.
    if (ServiceLocator::isSetUp()) ServiceLocator::finishPendingWork();
    if (auto open = db::Database::getInstance(db::DBProvider::instanceName)) open->close();
    db::DBProvider::db = db::DbFuture();
    ServiceLocator::resetForTesting();
    OnboardingService::resetForTesting();
    // The player's state holder goes with the app; the player itself lives on in the process.
    endPlayerCubit();
    // The program's start puts its seams in (its first-start overlays among them); the next
    // test finds the process without them.
    removeAppSeams();
  }
  QString home() const { return folderOf(dir); }

  corvane::testing::TempDir dir;
  corvane::testing::LoopbackHttpServer releases{[](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text("", 404);
  }};
};

}  // namespace corvane::app::testing

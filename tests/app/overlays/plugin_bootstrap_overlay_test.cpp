#include "app/screens/overlays/plugin_bootstrap_overlay.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

#include "app/l10n/app_localizations.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/overlays/overlays_test_support.h"

namespace corvane::app {
namespace {

using corvane::testing::CannedResponse;
using Phase = PluginBootstrapOverlay::Phase;

class BootstrapOverlayTest : public testing::OverlayFixture {
 protected:
  void SetUp() override {
    OverlayFixture::SetUp();
    openDatabase();
    if (!bridge::NativeLib::instance().isInitialized()) {
      testing::await(bridge::NativeLib::instance().init());
    }
    service = std::make_unique<plugins::PluginService>();
  }
  void TearDown() override {
    overlay.reset();
    service.reset();
    testing::drainEvents();
    OverlayFixture::TearDown();
  }
  PluginBootstrapOverlay& open() {
    overlay = std::make_unique<PluginBootstrapOverlay>(
        *service, plugins::PluginRepositoryService(settings()), settings(), [this] { ++done; });
    overlay->resize(900, 700);
    overlay->show();
    return *overlay;
  }
  bool waitForPhase(Phase phase) {
    return testing::waitUntil([&] { return overlay->phase() == phase && overlay->runCount() > 0; });
  }
  std::unique_ptr<plugins::PluginService> service;
  std::unique_ptr<PluginBootstrapOverlay> overlay;
  int done = 0;
};

TEST_F(BootstrapOverlayTest, ASuccessfulRunInstallsTheCatalogueAndHandsOverOnce) {
  serveCatalogueOf({"radio", "words"});
  open();
  QList<int> progress;
  QObject::connect(overlay.get(), &PluginBootstrapOverlay::progressChanged,
                   [&](int percent) { progress << percent; });
  ASSERT_TRUE(testing::waitUntil([&] { return done > 0; }));
  EXPECT_EQ(overlay->phase(), Phase::success);
  EXPECT_EQ(progress.last(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(service->getLoadedPlugins().contains("radio"));
  EXPECT_EQ(testing::await(settings().getSettingStr("homePluginId")), "radio");
  EXPECT_TRUE(plugins::PluginBootstrapService::isDone);
  testing::drainEvents();
  EXPECT_EQ(done, 1);
}

TEST_F(BootstrapOverlayTest, TheRunSpeaksTheStoredLanguage) {
  testing::await(settings().putSettingStr("languageCode", "ko"));
  serve("/repositories.json", CannedResponse::text("down", 500));
  open();
  ASSERT_TRUE(waitForPhase(Phase::failed));
  const auto& korean = l10n::lookupAppLocalizations({"ko", {}});
  EXPECT_EQ(overlay->failedRetryButton()->text(), korean.pluginRepositoryActionRetry());
  EXPECT_EQ(overlay->progressLabel()->text(), korean.pluginBootstrapProgress(overlay->progress()));
}

TEST_F(BootstrapOverlayTest, AFailedRunShowsItsErrorsAndRetryFinishesTheSetup) {
  serveCatalogueOf({"radio"});
  serveOnce("/pkg/radio.cvx", CannedResponse::text("busy", 503));
  serveOnce("/pkg/radio.cvx", CannedResponse::text("busy", 503));
  serveOnce("/pkg/radio.cvx", CannedResponse::text("busy", 503));
  open();
  ASSERT_TRUE(waitForPhase(Phase::failed));
  EXPECT_EQ(overlay->errors(), QStringList{"Could not install \"Plug-in radio\": HTTP 503"});
  ASSERT_TRUE(testing::waitUntil([&] { return overlay->errorsView()->isVisible(); }));
  EXPECT_EQ(overlay->errorsView()->toPlainText(), overlay->errors().join('\n'));
  EXPECT_LE(overlay->errorsView()->maximumHeight(), 160);
  EXPECT_TRUE(overlay->failedRetryButton()->isVisible());
  EXPECT_EQ(done, 0);
  // The box only shows when the run reported errors.
  EXPECT_FALSE(overlay->errorsView()->toPlainText().isEmpty());
  testing::saveShots(*overlay, "plugin_bootstrap_failed");

  QTest::mouseClick(overlay->failedRetryButton(), Qt::LeftButton);
  EXPECT_EQ(overlay->phase(), Phase::running);
  ASSERT_TRUE(testing::waitUntil([&] { return done == 1; }));
  EXPECT_EQ(overlay->runCount(), 2);
  EXPECT_TRUE(overlay->errors().isEmpty());
}

TEST_F(BootstrapOverlayTest, WithoutAConnectionItOffersExitAndRetry) {
  plugins::PluginBootstrapService::hostedCatalogueUrl = "http://127.0.0.1:1/repositories.json";
  open();
  ASSERT_TRUE(waitForPhase(Phase::noInternet));
  const auto& texts = l10n::lookupAppLocalizations(
      l10n::resolveAppLocale(std::nullopt, QLocale::system().uiLanguages()));
  EXPECT_EQ(overlay->exitButton()->text(), texts.buttonExit());
  EXPECT_EQ(overlay->offlineRetryButton()->text(), texts.pluginRepositoryActionRetry());
  EXPECT_TRUE(overlay->exitButton()->isVisible());
  EXPECT_EQ(overlay->exitButton()->width(), overlay->offlineRetryButton()->width());

  serveCatalogueOf({"radio"});
  plugins::PluginBootstrapService::hostedCatalogueUrl =
      QString::fromStdString(url("/repositories.json"));
  QTest::mouseClick(overlay->offlineRetryButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::waitUntil([&] { return done == 1; }));
}

TEST_F(BootstrapOverlayTest, OnlyTheNewestOfTwoQuickRetriesDecides) {
  serve("/repositories.json", CannedResponse::text("down", 500));
  open();
  ASSERT_TRUE(waitForPhase(Phase::failed));
  serveCatalogueOf({"radio"});
  CannedResponse slowFailure = CannedResponse::text("down", 500);
  slowFailure.delay = std::chrono::milliseconds(500);
  serveOnce("/repositories.json", slowFailure);
  testing::LogCapture log;
  QTest::mouseClick(overlay->failedRetryButton(), Qt::LeftButton);
  overlay->retry();
  ASSERT_TRUE(testing::waitUntil([&] { return done == 1; }));
  // Whenever the first retry's failure arrives, it changes nothing.
  ASSERT_TRUE(testing::waitUntil([&] {
    return log.contains("PluginBootstrap: Failed to fetch repositories.json: HTTP 500");
  }));
  testing::drainEvents();
  EXPECT_EQ(overlay->phase(), Phase::success);
  EXPECT_EQ(done, 1);
}

TEST_F(BootstrapOverlayTest, ARunEndingAfterTheOverlayWasRemovedIsIgnored) {
  serveCatalogueOf({"radio"});
  corvane::testing::Gate catalogue;
  hold("/repositories.json", catalogue);
  testing::LogCapture log;
  open();
  ASSERT_TRUE(testing::waitUntil([&] { return hitsOf("/repositories.json") == 1; }));
  testing::saveShots(*overlay, "plugin_bootstrap_running");
  overlay.reset();
  catalogue.open();
  ASSERT_TRUE(testing::waitUntil(
      [&] { return log.contains("PluginBootstrap: Plugin bootstrap completed successfully."); }));
  testing::drainEvents();
  EXPECT_EQ(done, 0);
}

TEST_F(BootstrapOverlayTest, ReportedProgressIsHeldWithinZeroToAHundred) {
  serve("/repositories.json", CannedResponse::text("down", 500));
  open();
  ASSERT_TRUE(waitForPhase(Phase::failed));
  for (const auto& [reported, shown] : {std::pair{130, 100}, {-5, 0}, {42, 42}}) {
    overlay->reportProgress(reported);
    EXPECT_EQ(overlay->progress(), shown) << reported;
  }
}

}  // namespace
}  // namespace corvane::app

#include <gtest/gtest.h>

#include <QLabel>

#include "app/service_locator.h"
#include "app/l10n/app_localizations.h"
#include "app/main.h"
#include "app/my_app.h"
#include "app/screens/overlays/onboarding_overlay.h"
#include "app/screens/widgets/overlay_kit.h"
#include "app/screens/overlays/plugin_bootstrap_overlay.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/overlays/overlays_test_support.h"

namespace corvane::app {
namespace {

using Phase = PluginBootstrapOverlay::Phase;

class FirstStartTest : public testing::OverlayFixture {
 protected:
  void TearDown() override {
    // The start-up gave the root its overlays; the next test's root starts without them.
    MyApp::onboardingOverlay() = {};
    MyApp::pluginBootstrapOverlay() = {};
    MyApp::pluginBootstrapDone() = [] { return true; };
    OverlayFixture::TearDown();
  }
  // The program's own start-up, up to the root it shows in the window.
  std::unique_ptr<MyApp> start() {
    BootstrapSteps steps = BootstrapSteps::standard();
    // The library stays loaded for the life of this process, as it would in a new one.
    if (bridge::NativeLib::instance().isInitialized()) {
      steps.initNativeLib = []() -> QCoro::Task<> { co_return; };
    }
    std::unique_ptr<QWidget> shown = testing::await(startApp({}, std::move(steps)));
    auto* root = dynamic_cast<MyApp*>(shown.get());
    EXPECT_NE(root, nullptr);
    if (!root) return nullptr;
    shown.release();
    std::unique_ptr<MyApp> app(root);
    app->resize(1000, 700);
    app->show();
    return app;
  }
  // Ends the process-wide state of a start as a new process would not have it.
  void restart() {
    testing::drainEvents();
    forget();
    plugins::PluginBootstrapService::isDone = false;
  }
  std::optional<QString> text(const char* key) {
    return testing::await(settings().getSettingStr(QString::fromLatin1(key)));
  }
  std::optional<bool> flag(const char* key) {
    return testing::await(settings().getSettingBool(QString::fromLatin1(key)));
  }
};

TEST_F(FirstStartTest, OnboardingThenTheBootstrapThenTheAppAndASecondStartShowsNeither) {
  // A device in Canada; the catalogue offers two plug-ins.
  qputenv("LC_ALL", "en_CA.UTF-8");
  serveCatalogueOf({"radio", "words"});

  std::unique_ptr<MyApp> root = start();
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->showsOnboarding());
  auto* onboarding = qobject_cast<OnboardingOverlay*>(root->content());
  ASSERT_NE(onboarding, nullptr);
  ASSERT_TRUE(testing::waitUntil([&] { return onboarding->isLoaded(); }));
  EXPECT_EQ(root->providers(), nullptr);
  // An empty profile: the system's language, the device's country (stored at once), no
  // detection.
  EXPECT_EQ(onboarding->languageCode(), "");
  EXPECT_TRUE(testing::waitUntil([&] { return onboarding->countryCode() == "CA"; }));
  EXPECT_TRUE(testing::waitUntil([&] { return text("countryCode") == "CA"; }));
  EXPECT_FALSE(onboarding->autoDetect());

  testing::choose(onboarding->languageField(), "de");
  testing::choose(onboarding->countryField(), "AT");
  EXPECT_EQ(onboarding->continueButton()->text(),
            l10n::lookupAppLocalizations({"de", {}}).continueButton());
  QTest::mouseClick(onboarding->continueButton(), Qt::LeftButton);

  PluginBootstrapOverlay* bootstrap = nullptr;
  ASSERT_TRUE(testing::waitUntil([&] {
    bootstrap = qobject_cast<PluginBootstrapOverlay*>(root->content());
    return bootstrap != nullptr;
  }));
  EXPECT_TRUE(root->showsPluginBootstrap());
  QList<Phase> phases;
  QObject::connect(bootstrap, &PluginBootstrapOverlay::phaseChanged,
                   [&](Phase phase) { phases << phase; });
  // The bootstrap speaks the language just chosen.
  EXPECT_TRUE(testing::waitUntil([&] {
    return bootstrap->progressLabel()->text().startsWith(
        l10n::lookupAppLocalizations({"de", {}}).pluginBootstrapProgress(0).chopped(2));
  }));
  ASSERT_TRUE(testing::waitUntil([&] { return root->providers() != nullptr; }))
      << bootstrap->errors().join('\n').toStdString();
  EXPECT_TRUE(phases.contains(Phase::success));
  EXPECT_TRUE(root->isRouterReady() || testing::waitUntil([&] { return root->isRouterReady(); }));

  EXPECT_EQ(text("languageCode"), "de");
  EXPECT_EQ(text("countryCode"), "AT");
  EXPECT_EQ(flag("autoGetCountry"), false);
  EXPECT_EQ(flag("appSetupCompleted"), true);
  EXPECT_EQ(flag("repositoriesBootstrapped"), true);
  EXPECT_EQ(hitsOf("/pkg/radio.cvx"), 1);
  EXPECT_EQ(hitsOf("/pkg/words.cvx"), 1);
  QStringList loaded = ServiceLocator::pluginService().getLoadedPlugins();
  std::sort(loaded.begin(), loaded.end());
  EXPECT_EQ(loaded, (QStringList{"radio", "words"}));
  // The defaults were chosen before the overlay handed over.
  EXPECT_EQ(text("homePluginId"), "radio");
  EXPECT_EQ(text("suggestionPluginId"), "words");

  root.reset();
  restart();
  root = start();
  ASSERT_TRUE(root);
  EXPECT_FALSE(root->showsOnboarding());
  EXPECT_FALSE(root->showsPluginBootstrap());
  EXPECT_NE(root->providers(), nullptr);
  EXPECT_EQ(qobject_cast<OnboardingOverlay*>(root->content()), nullptr);
  EXPECT_EQ(qobject_cast<PluginBootstrapOverlay*>(root->content()), nullptr);
  EXPECT_EQ(hitsOf("/pkg/radio.cvx"), 1);
  root.reset();
}

}  // namespace
}  // namespace corvane::app

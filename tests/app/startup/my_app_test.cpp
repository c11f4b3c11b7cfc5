#include "app/my_app.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QUrl>
#include <stdexcept>

#include "app/core/services/snackbar_service.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/db/global_db.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app/startup/startup_test_support.h"

namespace corvane::app {
namespace {

class MyAppTest : public testing::StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    testing::await(db::DBProvider::init(home() + "/Documents", home() + "/support"));
    testing::await(ServiceLocator::setup());
    MyApp::backupImportFlow() = [this](QWidget* context, QString path) -> QCoro::Task<> {
      EXPECT_NE(context, nullptr);
      opened << path;
      if (path.endsWith("broken.json")) throw std::runtime_error("Not a backup document");
      co_return;
    };
  }
  void TearDown() override {
    MyApp::backupImportFlow() = &MyApp::showBackupImport;
    MyApp::onboardingOverlay() = {};
    MyApp::pluginBootstrapOverlay() = {};
    MyApp::pluginBootstrapDone() = [] { return plugins::PluginBootstrapService::isDone; };
    StartupFixture::TearDown();
  }
  QString file(const QString& name) {
    const QString path = home() + "/" + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{}");
    return path;
  }
  QStringList opened;
};

TEST_F(MyAppTest, AFirstStartShowsOnboardingThenTheBootstrapThenTheAppAndOnlyThenOpensTheFile) {
  const QString backup = file("backup.json");
  std::function<void()> finishOnboarding, finishBootstrap;
  MyApp::onboardingOverlay() = [&](std::function<void()> onDone) {
    finishOnboarding = onDone;
    return new QLabel("onboarding");
  };
  MyApp::pluginBootstrapOverlay() = [&](std::function<void()> onDone) {
    finishBootstrap = onDone;
    return new QLabel("bootstrap");
  };
  bool bootstrapDone = false;
  MyApp::pluginBootstrapDone() = [&] { return bootstrapDone; };

  MyApp root({backup});
  root.show();
  testing::drainEvents();
  EXPECT_TRUE(root.showsOnboarding());
  EXPECT_EQ(qobject_cast<QLabel*>(root.content())->text(), "onboarding");
  EXPECT_EQ(root.providers(), nullptr);
  EXPECT_TRUE(opened.isEmpty());

  finishOnboarding();
  testing::drainEvents();
  EXPECT_FALSE(root.showsOnboarding());
  EXPECT_TRUE(root.showsPluginBootstrap());
  EXPECT_EQ(qobject_cast<QLabel*>(root.content())->text(), "bootstrap");
  EXPECT_TRUE(opened.isEmpty());

  bootstrapDone = true;
  finishBootstrap();
  testing::drainEvents();
  ASSERT_NE(root.providers(), nullptr);
  EXPECT_TRUE(root.isRouterReady());
  EXPECT_EQ(AppRouter::globalRouter().current().name, "Explore");
  EXPECT_EQ(opened, QStringList{backup});
}

TEST_F(MyAppTest, FilesAsUrisOrPathsAreOpenedInOrderAndAFailureCostsOnlyItsFile) {
  OnboardingService::resetForTesting();
  testing::await(OnboardingService::markDone(db::SettingsDAO(db::DBProvider::db)));
  const QString first = file("first.json");
  const QString broken = file("broken.json");
  MyApp root({QUrl::fromLocalFile(first).toString(), home() + "/missing.json", broken, first});
  root.resize(800, 600);
  root.show();
  testing::drainEvents();
  EXPECT_EQ(opened, (QStringList{first, broken, first}));
  Snackbar* shown = SnackbarService::messengerKey().currentState()->currentSnackbar();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->message(), "Not a backup document");
}

TEST_F(MyAppTest, AFileWaitingWhenTheAppClosesIsNotOpened) {
  const QString backup = file("backup.json");
  MyApp::onboardingOverlay() = [&](std::function<void()>) { return new QLabel("onboarding"); };
  ::testing::internal::CaptureStderr();
  {
    MyApp root({backup});
    testing::drainEvents();
  }
  testing::drainEvents();
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(opened.isEmpty());
  EXPECT_NE(printed.find("skipping snackbar: Application closed before the document could be "
                         "opened."),
            std::string::npos)
      << printed;
}

TEST_F(MyAppTest, TheAppProvidesItsStateAndFollowsTheLanguageSetting) {
  testing::await(OnboardingService::markDone(db::SettingsDAO(db::DBProvider::db)));
  MyApp root({});
  root.show();
  testing::drainEvents();
  ASSERT_NE(root.providers(), nullptr);
  QWidget* page = AppRouter::globalRouter().branchNavigator(0)->top();
  EXPECT_EQ(StateProviders::of(page), root.providers());
  SettingsCubit& settings = root.providers()->settingsCubit();
  EXPECT_TRUE(settings.state().isLoaded);

  settings.setLanguageCode("de");
  EXPECT_EQ(QLocale().language(), QLocale::German);
  EXPECT_EQ(root.localizationScope().localizations().localeName(), "de");
  // Following the system: its languages, resolved against the ten the app speaks.
  settings.setLanguageCode("");
  const l10n::AppLocale resolved =
      l10n::resolveAppLocale(std::nullopt, QLocale::system().uiLanguages());
  EXPECT_EQ(root.localizationScope().effectiveLocale(), resolved);
  EXPECT_EQ(QLocale().name().left(2), resolved.languageCode);
}

// Plug-in answers the app cached just before the program quit reach the database before it
// closes, the ones still waiting for their debounce and a burst whose write is already under way
// alike.
TEST_F(MyAppTest, CacheWritesQueuedJustBeforeTheAppEndsAreThereWhenTheDatabaseOpensAgain) {
  testing::await(OnboardingService::markDone(db::SettingsDAO(db::DBProvider::db)));
  const QString folder = db::DBProvider::appSuppDir;
  auto& cache = ServiceLocator::pluginCache();
  const auto key = [](int i) { return QStringLiteral("chart::p%1").arg(i); };
  {
    MyApp root({});
    root.show();
    testing::drainEvents();
    // The program's own event loop, which ends as the user quits right after the answers came:
    // ten keys make a batch that is written at once; the eleventh waits for the debounce.
    QTimer::singleShot(0, &root, [&] {
      for (int i = 0; i <= plugins::PluginCacheWriter::burstSize; ++i) {
        cache.put(key(i), std::any(i), plugins::CacheType::chart, QStringLiteral("[%1]").arg(i));
      }
      EXPECT_EQ(cache.writer().writingCount(), 1);
      EXPECT_EQ(cache.writer().pendingCount(), 1);
      QCoreApplication::quit();
    });
    QApplication::exec();
  }
  // The database closes, as it does when the process ends, and opens again.
  db::Database::getInstance(db::DBProvider::instanceName)->close();
  const auto reopened =
      db::Database::open(folder, db::DBProvider::instanceName, db::globalDbSchemas());
  const db::CacheDAO dao(db::DbFuture::ready(reopened));
  for (int i = 0; i <= plugins::PluginCacheWriter::burstSize; ++i) {
    const auto row = testing::await(dao.getCache(key(i)));
    EXPECT_TRUE(row.has_value()) << key(i).toStdString();
    if (row) EXPECT_EQ(row->value, QStringLiteral("[%1]").arg(i));
  }
  reopened->close();
}

TEST(MyAppWidthClass, NamesTheFourRanges) {
  const std::pair<int, const char*> cases[] = {{0, "MOBILE"},   {450, "MOBILE"},  {451, "TABLET"},
                                               {800, "TABLET"}, {801, "DESKTOP"}, {1920, "DESKTOP"},
                                               {1921, "4K"}};
  for (const auto& [width, name] : cases) EXPECT_EQ(widthClassFor(width), name) << width;
}

}  // namespace
}  // namespace corvane::app

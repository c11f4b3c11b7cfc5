// A first start in an empty profile: the onboarding asks for the language and the country, the
// bootstrap installs the catalogue's plug-ins, and the explore screen shows what the home
// plug-in offers, in the language chosen.
#include <gtest/gtest.h>

#include "app/service_locator.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/explore/explore_screen.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/explore/home_media_card.h"
#include "app/screens/explore/home_shelves.h"
#include "app/screens/overlays/onboarding_overlay.h"
#include "app/screens/overlays/plugin_bootstrap_overlay.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/app/journeys/journey_support_a.h"

namespace corvane::app {
namespace {

using testing::shownTexts;
using testing::waitUntil;

class FirstStartJourney : public testing::JourneyFixture {
 protected:
  std::optional<QString> setting(const char* key) {
    return testing::await(
        db::SettingsDAO(db::DBProvider::db).getSettingStr(QString::fromLatin1(key)));
  }
};

TEST_F(FirstStartJourney, OnboardingThenTheBootstrapFromTheCatalogueThenAFilledExploreScreen) {
  const auto& de = l10n::lookupAppLocalizations({"de", {}});
  // The packages wait until the journey has seen the bootstrap at work.
  server->holdPackages();
  start();

  auto* onboarding = waitForShown<OnboardingOverlay>();
  ASSERT_NE(onboarding, nullptr);
  ASSERT_TRUE(waitUntil([&] { return onboarding->isLoaded(); }));
  EXPECT_EQ(root().providers(), nullptr) << "the app is built behind the onboarding";
  testing::pickFromList(find<QComboBox>("onboardingLanguage"), "de");
  // The onboarding speaks the language as soon as it is picked.
  ASSERT_TRUE(waitUntil(
      [&] { return find<QAbstractButton>("onboardingContinue")->text() == de.continueButton(); }));
  testing::pickFromList(find<QComboBox>("onboardingCountry"), "AT");
  QTest::mouseClick(find<QAbstractButton>("onboardingContinue"), Qt::LeftButton);

  auto* bootstrap = waitForShown<PluginBootstrapOverlay>();
  ASSERT_NE(bootstrap, nullptr);
  ASSERT_TRUE(waitUntil([&] {
    return server->hitsOf("/pkg/radio.cvx") + server->hitsOf("/pkg/words.cvx") +
               server->hitsOf("/pkg/lyrics.cvx") >
           0;
  }));
  ASSERT_TRUE(waitUntil([&] {
    return bootstrap->progressLabel()->text().startsWith(de.pluginBootstrapProgress(0).chopped(2));
  })) << bootstrap->progressLabel()->text().toStdString();
  EXPECT_EQ(root().providers(), nullptr);
  server->packages().open();

  // The bootstrap hands over to the app on its own.
  ASSERT_TRUE(waitUntil([&] { return root().providers() != nullptr && root().isRouterReady(); }))
      << shownTexts(window.get()).join(" | ").toStdString();
  for (const char* id : {"radio", "words", "lyrics"}) {
    EXPECT_EQ(server->hitsOf(std::string("/pkg/") + id + ".cvx"), 1) << id;
  }
  QStringList loaded = ServiceLocator::pluginService().getLoadedPlugins();
  loaded.sort();
  EXPECT_EQ(loaded, (QStringList{"lyrics", "radio", "words"}));

  // The explore screen, filled by the home plug-in the bootstrap picked.
  ASSERT_NE(waitForShown<ExploreScreen>(), nullptr);
  HomeMediaShelf* shelf = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    shelf = find<HomeMediaShelf>("shelf:s1");
    return shelf && shelf->isVisible() && !shelf->cards().isEmpty();
  })) << shownTexts(window.get()).join(" | ").toStdString();
  auto* heading = shelf->findChild<HomeSectionTitle*>();
  ASSERT_NE(heading, nullptr);
  EXPECT_TRUE(heading->isVisible());
  EXPECT_EQ(heading->title(), "For you");
  QStringList titles;
  for (const auto* card : shelf->cards()) titles << card->data().title;
  EXPECT_EQ(titles, (QStringList{"Track Nine", "Album Title", "Artist Three", "Playlist Title"}));
  // The app around it speaks German.
  const QStringList shown = shownTexts(window.get());
  EXPECT_TRUE(shown.contains(de.navHome())) << shown.join(" | ").toStdString();
  EXPECT_FALSE(shown.contains(l10n::lookupAppLocalizations({"en", {}}).navHome()));

  EXPECT_EQ(setting("languageCode"), "de");
  EXPECT_EQ(setting("countryCode"), "AT");
  EXPECT_EQ(setting("homePluginId"), "radio");
  EXPECT_EQ(setting("suggestionPluginId"), "words");
}

}  // namespace
}  // namespace corvane::app

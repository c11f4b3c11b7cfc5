#include "app/screens/overlays/onboarding_overlay.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "app/l10n/app_localizations.h"
#include "app/screens/widgets/overlay_kit.h"
#include "tests/app/overlays/overlays_test_support.h"

namespace corvane::app {
namespace {

// The catalogue the card speaks while it follows the system's language.
const l10n::AppLocalizations& systemTexts() {
  return l10n::lookupAppLocalizations(
      l10n::resolveAppLocale(std::nullopt, QLocale::system().uiLanguages()));
}

class OnboardingTest : public testing::OverlayFixture {
 protected:
  void SetUp() override {
    OverlayFixture::SetUp();
    openDatabase();
  }
  void TearDown() override {
    overlay.reset();
    OverlayFixture::TearDown();
  }
  OnboardingOverlay& open() {
    overlay = std::make_unique<OnboardingOverlay>(settings(), [this] { ++done; });
    overlay->resize(900, 700);
    overlay->show();
    EXPECT_TRUE(testing::waitUntil([&] { return overlay->isLoaded(); }));
    return *overlay;
  }
  void put(const char* key, const QString& value) {
    testing::await(settings().putSettingStr(QString::fromLatin1(key), value));
  }
  std::optional<QString> text(const char* key) {
    return testing::await(settings().getSettingStr(QString::fromLatin1(key)));
  }
  std::optional<bool> flag(const char* key) {
    return testing::await(settings().getSettingBool(QString::fromLatin1(key)));
  }
  QString shownCountry() const { return overlay->countryField()->currentData().toString(); }

  std::unique_ptr<OnboardingOverlay> overlay;
  int done = 0;
};

TEST_F(OnboardingTest, StoredChoicesAreShownAsTheCardOffersThem) {
  const struct {
    const char* name;
    std::optional<QString> language;
    std::optional<QString> country;
    const char* deviceLocale;
    QString shownLanguage;
    QString country_;
    QString shownCountry;
    std::optional<QString> storedCountry;
  } cases[] = {
      {"nothing stored, no device country", {}, {}, "C", "", "IN", "IN", std::nullopt},
      {"nothing stored, a device in Austria", {}, {}, "de_AT.UTF-8", "", "AT", "AT", "AT"},
      {"three letters count as none", "de", "DEU", "fr_ZR", "de", "CD", "IN", "CD"},
      {"Brazilian Portuguese is Portuguese", "pt_BR", "br", "de_AT", "pt", "BR", "BR", "br"},
      {"an unoffered variant follows the system", "en_US", "US", "C", "", "US", "US", "US"},
      {"a code outside the table is kept", "zz", "HK", "C", "", "HK", "IN", "HK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.language) put("languageCode", *c.language);
    if (c.country) put("countryCode", *c.country);
    qputenv("LC_ALL", c.deviceLocale);
    open();
    EXPECT_EQ(overlay->languageCode(), c.shownLanguage);
    EXPECT_EQ(overlay->languageField()->currentData().toString(), c.shownLanguage);
    EXPECT_TRUE(testing::waitUntil([&] { return overlay->countryCode() == c.country_; }))
        << overlay->countryCode().toStdString();
    EXPECT_EQ(shownCountry(), c.shownCountry);
    EXPECT_TRUE(testing::waitUntil([&] { return text("countryCode") == c.storedCountry; }));
    EXPECT_FALSE(overlay->autoDetect());
    overlay.reset();
    testing::drainEvents();
    for (const char* key : {"languageCode", "countryCode"}) put(key, "");
  }
}

TEST_F(OnboardingTest, TheFieldsListTheLanguagesAndCountriesInTheirOrder) {
  open();
  QComboBox* languages = overlay->languageField();
  ASSERT_EQ(languages->count(), 11);
  EXPECT_EQ(languages->itemText(0), systemTexts().countrySettingSystemDefault());
  EXPECT_EQ(languages->itemData(0).toString(), "");
  EXPECT_EQ(languages->itemText(1), "Deutsch");
  QComboBox* countries = overlay->countryField();
  ASSERT_EQ(countries->count(), 195);
  EXPECT_EQ(countries->itemText(0), "Afghanistan (AF)");
  EXPECT_EQ(countries->itemData(countries->count() - 1).toString(), "ZW");
}

TEST_F(OnboardingTest, ALanguagePickRelabelsTheCardAtOnceAndIsStored) {
  open();
  for (const char* code : {"ja", "de", ""}) {
    SCOPED_TRACE(code);
    testing::choose(overlay->languageField(), code);
    const auto& texts =
        *code ? l10n::lookupAppLocalizations({QString::fromLatin1(code), {}}) : systemTexts();
    EXPECT_EQ(overlay->continueButton()->text(), texts.continueButton());
    EXPECT_EQ(overlay->languageField()->itemText(0), texts.countrySettingSystemDefault());
    EXPECT_TRUE(testing::waitUntil([&] { return text("languageCode") == code; }));
  }
}

TEST_F(OnboardingTest, AutoDetectLooksTheCountryUpAndAPickTurnsItOff) {
  serve("/geo", R"({"countryCode": "se"})");
  open();
  QTest::mouseClick(overlay->autoDetectSwitch(), Qt::LeftButton);
  EXPECT_TRUE(overlay->autoDetect());
  EXPECT_TRUE(overlay->autoDetectSwitch()->isOn());
  EXPECT_FALSE(overlay->countryField()->isEnabled());
  ASSERT_TRUE(testing::waitUntil([&] { return overlay->countryCode() == "SE"; }));
  EXPECT_FALSE(overlay->detecting());
  EXPECT_EQ(shownCountry(), "SE");
  EXPECT_EQ(text("countryCode"), "SE");
  EXPECT_EQ(flag("autoGetCountry"), true);

  // A pick that still reaches the field turns detection off before it stores the country.
  testing::choose(overlay->countryField(), "FR");
  EXPECT_FALSE(overlay->autoDetect());
  EXPECT_TRUE(overlay->countryField()->isEnabled());
  EXPECT_TRUE(testing::waitUntil([&] { return text("countryCode") == "FR"; }));
  EXPECT_EQ(flag("autoGetCountry"), false);
}

TEST_F(OnboardingTest, ALookUpSwitchedOffWhileRunningStillSetsItsCountry) {
  serve("/geo", R"({"country_code": "NO"})");
  corvane::testing::Gate answer;
  hold("/geo", answer);
  open();
  QTest::mouseClick(overlay->autoDetectSwitch(), Qt::LeftButton);
  ASSERT_TRUE(testing::waitUntil([&] { return hitsOf("/geo") == 1; }));
  EXPECT_TRUE(overlay->detecting());
  testing::saveShots(*overlay, "onboarding_detecting");
  QTest::mouseClick(overlay->autoDetectSwitch(), Qt::LeftButton);
  EXPECT_FALSE(overlay->autoDetect());
  answer.open();
  ASSERT_TRUE(testing::waitUntil([&] { return !overlay->detecting(); }));
  EXPECT_EQ(overlay->countryCode(), "NO");
  EXPECT_EQ(text("countryCode"), "NO");
  EXPECT_TRUE(testing::waitUntil([&] { return flag("autoGetCountry") == false; }));
}

TEST_F(OnboardingTest, AFailedLookUpKeepsTheStoredCountry) {
  put("countryCode", "PT");
  open();
  QTest::mouseClick(overlay->autoDetectSwitch(), Qt::LeftButton);
  ASSERT_TRUE(testing::waitUntil([&] { return hitsOf("/geo") == 1 && !overlay->detecting(); }));
  EXPECT_EQ(overlay->countryCode(), "PT");
}

TEST_F(OnboardingTest, ContinueStoresEveryChoiceThenTheFlagThenHandsOverOnce) {
  put("countryCode", "HK");
  open();
  EXPECT_EQ(shownCountry(), "IN");
  QTest::mouseClick(overlay->continueButton(), Qt::LeftButton);
  QTest::mouseClick(overlay->continueButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::waitUntil([&] { return done > 0; }));
  testing::drainEvents();
  EXPECT_EQ(done, 1);
  // Written even though nothing changed; the untouched switch is stored as off.
  EXPECT_EQ(flag("autoGetCountry"), false);
  EXPECT_EQ(text("countryCode"), "HK");
  EXPECT_EQ(text("languageCode"), "");
  EXPECT_EQ(flag("appSetupCompleted"), true);
  EXPECT_TRUE(OnboardingService::isDone());
}

TEST_F(OnboardingTest, RemovedBeforeItsLoadEndsItChangesNothing) {
  overlay = std::make_unique<OnboardingOverlay>(settings(), [this] { ++done; });
  qputenv("LC_ALL", "de_AT");
  overlay.reset();
  testing::drainEvents();
  EXPECT_EQ(text("countryCode"), std::nullopt);
  EXPECT_EQ(done, 0);
}

}  // namespace
}  // namespace corvane::app

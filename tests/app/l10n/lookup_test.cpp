/*
 * Follows a language choice from the stored setting to the texts on screen. A stored code becomes
 * an AppLocale, resolving it against the system's languages picks a supported one, and the lookup
 * returns the shared catalogue for it. A LocalizationScope ties that catalogue to a widget tree
 * and announces a change only when the catalogue really differs. The label tests cover the two
 * places where raw strings are turned into names for display, languages and equalizer presets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QWidget>

#include <optional>

#include "app/l10n/app_localizations.h"
#include "tests/app_support/app_test_support.h"
#include "app/l10n/equalizer_preset_labels.h"
#include "app/l10n/language_options.h"
#include "app/l10n/localization_scope.h"

namespace corvane::app::l10n {
namespace {

// Returns an optional so that a case can be compared directly with localeForLanguageCode, whose
// answer for a blank setting is nullopt.
std::optional<AppLocale> locale(const char* language, const char* country = "") {
  return AppLocale{QString::fromUtf8(language), QString::fromUtf8(country)};
}

TEST(LocaleForLanguageCode, NormalisesTheStoredSetting) {
  struct Case {
    const char* stored;
    std::optional<AppLocale> expected;
  };
  // Spaces are trimmed, either separator is taken, the language is lowered and the second part
  // raised: "  EN-us " becomes en and US. Portuguese loses its region, and a third part is
  // dropped, so "zh_hant_tw" keeps HANT but not TW. "it" passes although it has no catalogue; that
  // is decided later, when the locale is resolved.
  const Case cases[] = {
      {"de", locale("de")},
      {"  EN-us ", locale("en", "US")},
      {"en_gb", locale("en", "GB")},
      {"pt-BR", locale("pt")},
      {"pt_pt", locale("pt")},
      {"PT", locale("pt")},
      {"zh_hant_tw", locale("zh", "HANT")},
      {"it", locale("it")},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localeForLanguageCode(QString::fromUtf8(c.stored)), c.expected) << c.stored;
  }
  EXPECT_EQ(localeForLanguageCode("en_gb")->toString(), "en_GB");
}

TEST(LookupAppLocalizations, PicksTheCatalogueByLanguageOnly) {
  struct Case {
    AppLocale locale;
    const char* localeName;
  };
  const Case cases[] = {
      {{"de", ""}, "de"},   {{"en", "GB"}, "en"}, {{"en", "US"}, "en"}, {{"es", ""}, "es"},
      {{"fr", "CA"}, "fr"}, {{"hi", "IN"}, "hi"}, {{"ja", ""}, "ja"},   {{"ko", "KR"}, "ko"},
      {{"pt", "BR"}, "pt"}, {{"tr", ""}, "tr"},   {{"zh", "TW"}, "zh"}, {{"zh", "HANT"}, "zh"},
      {{"EN", ""}, "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookupAppLocalizations(c.locale).localeName(), c.localeName)
        << c.locale.toString().toStdString();
  }
  // One instance per language, ready at once.
  EXPECT_EQ(&lookupAppLocalizations({"en", "GB"}), &lookupAppLocalizations({"en", "US"}));
}

// The lookup throws rather than falling back, so callers must resolve the locale first. "en_GB"
// given as the language code alone is refused as well: the lookup does not split codes.
TEST(LookupAppLocalizations, RejectsLanguagesOutsideTheTen) {
  for (const AppLocale& unsupported :
       {AppLocale{"it", ""}, AppLocale{"en_GB", ""}, AppLocale{"", ""}, AppLocale{"iw", "IL"}}) {
    EXPECT_THROW(lookupAppLocalizations(unsupported), UnsupportedLocaleError);
  }
  // EXPECT_THROW cannot inspect the message, hence the hand-written try. FAIL() covers the case
  // where nothing is thrown.
  try {
    lookupAppLocalizations({"it", "IT"});
    FAIL();
  } catch (const UnsupportedLocaleError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(
        "AppLocalizations.delegate failed to load unsupported locale \"it_IT\". "))
        << e.what();
  }
}

TEST(AppLocalizationsDelegate, SupportsExactlyTheTenLanguages) {
  const AppLocalizationsDelegate& delegate = AppLocalizationsDelegate::instance();
  for (const AppLocale& supported : supportedLocales()) {
    EXPECT_TRUE(delegate.isSupported(supported));
    // Upper case and a made-up country must not matter, since support is judged by the language
    // alone.
    EXPECT_TRUE(delegate.isSupported({supported.languageCode.toUpper(), "XX"}));
    EXPECT_EQ(delegate.load(supported).localeName(), supported.languageCode);
  }
  EXPECT_FALSE(delegate.isSupported({"it", ""}));
  EXPECT_FALSE(delegate.isSupported({"he", ""}));
  EXPECT_FALSE(delegate.shouldReload(AppLocalizationsDelegate()));

  QStringList codes;
  for (const AppLocale& l : supportedLocales()) {
    EXPECT_TRUE(l.countryCode.isEmpty());
    codes << l.languageCode;
  }
  // Compared as a list, so the order by code counts as well as the content.
  EXPECT_EQ(codes, QStringList({"de", "en", "es", "fr", "hi", "ja", "ko", "pt", "tr", "zh"}));
}

TEST(ResolveAppLocale, FollowsTheSettingOrTheSystemAndFallsBackToEnglish) {
  struct Case {
    std::optional<AppLocale> wanted;
    QStringList system;
    const char* expected;
  };
  // With no setting, the first supported system language wins: it-IT is skipped and ja-JP gives
  // ja. Once a setting exists, the system list is not consulted, so an unsupported "it" gives
  // English even on a French system.
  const Case cases[] = {
      {std::nullopt, {"fr-CA", "en-US"}, "fr"},
      {std::nullopt, {"it-IT", "ja-JP"}, "ja"},
      {std::nullopt, {"zh-Hans-CN"}, "zh"},
      {std::nullopt, {"it-IT", "nl"}, "en"},
      {std::nullopt, {"C"}, "en"},  // LANG=C.UTF-8
      {std::nullopt, {}, "en"},
      {locale("en", "GB"), {"fr-FR"}, "en"},
      {locale("pt"), {"en-US"}, "pt"},
      {locale("it"), {"fr-FR"}, "en"},  // a stored language outside the ten
  };
  for (const Case& c : cases) {
    // The parentheses keep the preprocessor from splitting the macro's arguments at the comma
    // inside the braces. The expected country is empty because a resolved locale carries the
    // language only.
    EXPECT_EQ(resolveAppLocale(c.wanted, c.system), (AppLocale{c.expected, ""}))
        << c.system.join(',').toStdString();
  }
}

TEST(LanguageOptions, AreTheTenLanguagesSortedByTheirOwnNames) {
  const QList<LanguageOption> options = buildLanguageOptions();
  // The order agrees with plain character codes: Latin names come first, then हिन्दी (U+0939), 中文
  // (U+4E2D), 日本語 (U+65E5) and 한국어 (U+D55C).
  const QList<LanguageOption> expected = {
      {"de", "Deutsch"},   {"en", "English"}, {"es", "Español"}, {"fr", "Français"},
      {"pt", "Português"}, {"tr", "Türkçe"},  {"hi", "हिन्दी"},   {"zh", "中文"},
      {"ja", "日本語"},    {"ko", "한국어"},
  };
  EXPECT_EQ(options, expected);
}

TEST(LanguageOptions, LabelForCode) {
  // A code without a label comes back in upper case. That includes "en-GB", whereas both spellings
  // of Brazilian Portuguese find the plain Portuguese name.
  const std::pair<const char*, const char*> cases[] = {
      {"en", "English"},      {"EN", "English"},  {"pt-BR", "Português"},
      {"pt_br", "Português"}, {"zh", "中文"},     {"hi", "हिन्दी"},
      {"it", "IT"},           {"en-GB", "EN-GB"}, {"", ""},
  };
  for (const auto& [code, label] : cases) {
    EXPECT_EQ(languageLabelForCode(QString::fromUtf8(code)), QString::fromUtf8(label)) << code;
  }
}

TEST(EqualizerPresetLabel, MapsExactPresetNamesOnly) {
  const AppLocalizations& en = lookupAppLocalizations({"en", ""});
  EXPECT_EQ(equalizerPresetLabel(en, "R&B"), en.eqPresetRB());
  EXPECT_EQ(equalizerPresetLabel(en, "Hip-Hop"), "Hip-hop");
  EXPECT_EQ(equalizerPresetLabel(en, "Bass Reducer"), "Bass reduction");
  EXPECT_EQ(equalizerPresetLabel(en, "Vocal Booster"), "Vocal boost");
  EXPECT_EQ(equalizerPresetLabel(en, "Custom"), en.eqPresetCustom());
  // A name that differs in case or punctuation is no match and is returned as it came, so a preset
  // with an unknown name still shows something.
  EXPECT_EQ(equalizerPresetLabel(en, "rock"), "rock");
  EXPECT_EQ(equalizerPresetLabel(en, "Hip Hop"), "Hip Hop");
  EXPECT_EQ(equalizerPresetLabel(en, ""), "");
  for (const AppLocale& l : supportedLocales()) {
    const AppLocalizations& catalogue = lookupAppLocalizations(l);
    EXPECT_EQ(equalizerPresetLabel(catalogue, "Flat"), catalogue.eqPresetFlat());
    EXPECT_EQ(equalizerPresetLabel(catalogue, "Treble Reducer"), catalogue.eqPresetTrebleReducer());
  }
}

// Counts the LanguageChange events that reach a label, which shows how often a language switch
// makes a widget rebuild its texts.
class LanguageChangeCounter : public QLabel {
 public:
  using QLabel::QLabel;
  int changes = 0;

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LanguageChange) {
      ++changes;
    }
    QLabel::changeEvent(event);
  }
};

// Qt needs an application object before the first widget is built, so it is fetched once ahead of
// the suite. The leading :: picks GoogleTest's namespace, not the app's own testing namespace.
class LocalizationScopeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { app::testing::app(); }
};

TEST_F(LocalizationScopeTest, ScreensFindTheNearestScopeAndNoneOutsideIt) {
  QWidget root;
  auto* scope = new LocalizationScope(&root, {"fr-FR"});
  auto* page = new QWidget(&root);
  auto* label = new QLabel(page);
  auto* dialog = new QDialog(page);  // a separate window, still under the root
  QWidget outside;

  EXPECT_EQ(LocalizationScope::of(label), scope);
  EXPECT_EQ(AppLocalizations::of(label), &lookupAppLocalizations({"fr", ""}));
  EXPECT_EQ(AppLocalizations::of(dialog), AppLocalizations::of(&root));
  EXPECT_EQ(AppLocalizations::of(&outside), nullptr);
  EXPECT_EQ(AppLocalizations::of(nullptr), nullptr);

  // A nested scope wins below it.
  auto* inner = new LocalizationScope(page, {});
  inner->setLocale(locale("ja"));
  // The same label answered French a moment ago, so the scope is searched for anew on each call
  // and not remembered per widget.
  EXPECT_EQ(AppLocalizations::of(label)->localeName(), "ja");
  EXPECT_EQ(AppLocalizations::of(&root)->localeName(), "fr");
}

TEST_F(LocalizationScopeTest, ChangingTheLanguageRebuildsTheWidgetsOnce) {
  QWidget root;
  auto* scope = new LocalizationScope(&root, {"en-US"});
  // The label sits two levels below the root, so the event has to travel down the tree and still
  // arrive just once.
  auto* label = new LanguageChangeCounter(new QWidget(&root));
  QSignalSpy changed(scope, &LocalizationScope::localizationsChanged);

  EXPECT_EQ(scope->effectiveLocale(), (AppLocale{"en", ""}));
  scope->setLocale(localeForLanguageCode("en_GB"));  // same catalogue: nothing to rebuild
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(label->changes, 0);
  // The scope keeps the locale as requested, region included, although the catalogue in use
  // ignores the region.
  EXPECT_EQ(scope->locale(), locale("en", "GB"));

  scope->setLocale(localeForLanguageCode("de"));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(label->changes, 1);
  EXPECT_EQ(AppLocalizations::of(label)->localeName(), "de");

  scope->setLocale(localeForLanguageCode("it"));  // unsupported: English
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(scope->localizations().localeName(), "en");
  scope->setLocale(localeForLanguageCode(" "));  // the system's language, English too
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(scope->localizations().localeName(), "en");
}

}  // namespace
}  // namespace corvane::app::l10n

// The language as a user changes it: chosen on the language page of the settings, one language
// after the other, every main screen is walked and nothing English is left on it, apart from
// texts the language writes the same way.

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <map>

#include "app/blocs/settings/settings_cubit.h"
#include "app/l10n/language_options.h"
#include "app/routes/app_router.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/settings/settings_view.h"
#include "tests/app/journeys/journey_support_b.h"

namespace corvane::app::journey_b {
namespace {

// The catalogue's texts by key, as its source file holds them (the descriptions left out).
QMap<QString, QString> catalogue(const QString& code) {
  QFile file(QStringLiteral(CORVANE_SOURCE_DIR "/app/l10n/messages/") + code +
             QStringLiteral(".json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << code.toStdString();
  const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
  QMap<QString, QString> texts;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.key().startsWith(u'@') && it.value().isString()) texts.insert(it.key(), it.value().toString());
  }
  return texts;
}

bool hasLetters(const QString& text) {
  static const QRegularExpression letters(QStringLiteral("\\p{L}{2,}"));
  return letters.match(text).hasMatch();
}

class LanguageJourney : public JourneyFixture {
 protected:
  // The texts on show on each main screen: the five branches and the settings hub.
  std::map<QString, QStringList> walk() {
    std::map<QString, QStringList> screens;
    const QStringList names = {"Explore", "Library", "Search", "LocalMusic", "Offline"};
    for (int branch = 0; branch < AppRouter::branchCount; ++branch) {
      openBranch(branch);
      EXPECT_TRUE(waitUntil([&] { return branchTop(branch) && branchTop(branch)->isVisible(); }));
      drainEvents();
      screens[names[branch]] = visibleTexts(window_.get());
    }
    SettingsView* hub = openSettingsHub();
    EXPECT_NE(hub, nullptr);
    drainEvents();
    screens["Settings"] = visibleTexts(window_.get());
    goBack(0);
    return screens;
  }
  // The language chosen on the language page, reached from the settings hub.
  void choose(const l10n::LanguageOption& language) {
    ASSERT_NE(openSettingsPage(QStringLiteral("CountrySettings")), nullptr);
    SettingDropdownRow* row = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (row = shown<SettingDropdownRow>(QStringLiteral("languageRow"))); }));
    click(row);
    ASSERT_TRUE(waitUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    DropdownOption* option = nullptr;
    for (DropdownOption* o : row->sheet()->options()) {
      if (o->label() == language.label) option = o;
    }
    ASSERT_NE(option, nullptr) << language.label.toStdString();
    click(option);
    ASSERT_TRUE(waitUntil([&] {
      return root().providers()->settingsCubit().state().languageCode == language.code;
    }));
    drainEvents();
    goBack(0);
    goBack(0);
  }
};

TEST_F(LanguageJourney, EachLanguageRelabelsEveryMainScreen) {
  start();
  const QMap<QString, QString> english = catalogue("en");
  const std::map<QString, QStringList> inEnglish = walk();
  for (const auto& [screen, texts] : inEnglish) {
    EXPECT_FALSE(texts.isEmpty()) << screen.toStdString();
  }

  const QList<l10n::LanguageOption> languages = l10n::buildLanguageOptions();
  ASSERT_EQ(languages.size(), 10);
  QList<l10n::LanguageOption> order;
  for (const auto& language : languages) {
    if (language.code != "en") order << language;
  }
  order << languages[languages.indexOf(l10n::LanguageOption{"en", "English"})];

  for (const l10n::LanguageOption& language : order) {
    SCOPED_TRACE(language.code.toStdString());
    choose(language);
    if (HasFatalFailure()) return;
    const QMap<QString, QString> own = catalogue(language.code);
    const QSet<QString> ownTexts(own.cbegin(), own.cend());
    // The English texts this language writes otherwise.
    QSet<QString> englishOnly;
    for (auto it = english.cbegin(); it != english.cend(); ++it) {
      if (own.value(it.key()) != it.value() && !ownTexts.contains(it.value())) englishOnly << it.value();
    }
    const std::map<QString, QStringList> shownNow = walk();
    // The search page's filter chips carry the filters' own names in every language.
    const QSet<QString> filterNames = {"All", "Track", "Album", "Artist", "Playlist"};
    for (const auto& [screen, texts] : shownNow) {
      const QStringList before = inEnglish.at(screen);
      for (const QString& text : texts) {
        if (language.code == "en" || !hasLetters(text) || ownTexts.contains(text)) continue;
        if (screen == "Search" && filterNames.contains(text)) continue;
        // A catalogue's English, or a text that was on the English screen and is unchanged.
        EXPECT_FALSE(englishOnly.contains(text) || before.contains(text))
            << "English left on " << screen.toStdString() << ": " << text.toStdString();
      }
    }
    // The navigation speaks the language.
    const QStringList explore = shownNow.at("Explore");
    for (const char* key : {"navHome", "navLibrary", "navSearch", "navLocal", "navOffline"}) {
      EXPECT_TRUE(explore.contains(own.value(QString::fromLatin1(key)))) << key;
    }
  }
  EXPECT_EQ(walk().at("Library"), inEnglish.at("Library"));
}

}  // namespace
}  // namespace corvane::app::journey_b

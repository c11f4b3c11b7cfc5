#include "app/screens/settings/country_settings.h"

#include <QVBoxLayout>

#include "app/blocs/settings/settings_cubit.h"
#include "app/l10n/app_locale.h"
#include "app/l10n/language_options.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/utils/country_info.h"

namespace corvane::app {

namespace {

bool countrySettingsShownFieldsDiffer(const SettingsState& a, const SettingsState& b) {
  return a.countryCode != b.countryCode || a.autoGetCountry != b.autoGetCountry ||
         a.languageCode != b.languageCode;
}

}  // namespace

CountrySettings::CountrySettings(SettingsCubit& settings, QWidget* parent)
    : SettingsPage(QStringLiteral("countrySettings"), parent, 16, 8),
      settings_(settings),
      shown_(settings.state()) {
  subscription_ =
      connect(&settings_, &SettingsCubit::stateChanged, this, [this](const SettingsState& next) {
        const bool differ = countrySettingsShownFieldsDiffer(shown_, next);
        shown_ = next;
        if (differ) rebuild();
      });
  rebuild();
}

CountrySettings::~CountrySettings() { disconnect(subscription_); }

QString CountrySettings::title() const { return textsOf(this).countrySettingTitle(); }

void CountrySettings::buildBody(QVBoxLayout* column) {
  const auto& t = textsOf(this);
  QWidget* host = column->parentWidget();

  QList<SettingDropdownItem<QString>> languages = {{QString(), t.countrySettingSystemDefault()}};
  for (const l10n::LanguageOption& option : l10n::buildLanguageOptions()) {
    languages.push_back({option.code, option.label});
  }
  const std::optional<l10n::AppLocale> locale = l10n::localeForLanguageCode(shown_.languageCode);
  const QString current = locale ? locale->toString() : QString();
  QString languageSubtitle = languages.first().label;
  for (const auto& item : languages) {
    if (item.value == current) {
      languageSubtitle = item.label;
      break;
    }
  }
  auto* language = makeSettingDropdownTile<QString>(
      Glyph::globe, t.countrySettingLanguageLabel(), languageSubtitle, current, languages,
      [this](const QString& code) { settings_.setLanguageCode(code); }, host);
  language->setObjectName(QStringLiteral("languageRow"));

  auto* detect = new SettingToggleTile(
      Glyph::search, t.countrySettingAutoDetect(), t.countrySettingAutoDetectSubtitle(),
      shown_.autoGetCountry, [this](bool on) { settings_.setAutoGetCountry(on); }, host);
  detect->setObjectName(QStringLiteral("autoDetectRow"));

  QList<SettingDropdownItem<QString>> choices;
  for (const CountryEntry& country : CountryInfoService::countries()) {
    choices.push_back({country.code, country.name});
  }
  const std::optional<CountryEntry> shownCountry =
      CountryInfoService::countryForCode(shown_.countryCode);
  auto* country = makeSettingDropdownTile<QString>(
      Glyph::pin, t.countrySettingCountryLabel(),
      shownCountry ? shownCountry->name : t.countrySettingUnknown(), shown_.countryCode,
      choices, [this](const QString& code) { settings_.setCountryCode(code); }, host);
  country->setObjectName(QStringLiteral("countryRow"));

  addSettingSection(column, t.settingsLanguageCountry(), QList<QWidget*>{language, detect, country}, 24);
}

}  // namespace corvane::app

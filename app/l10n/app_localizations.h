#pragma once

// The message catalogue as screens use it: the generated accessors, the lookup of a language's
// catalogue, and the delegate through which the localisation scope loads it.

#include <QStringList>

#include <array>
#include <optional>
#include <stdexcept>

#include "app/l10n/app_locale.h"
#include "app/l10n/generated/app_localizations.h"

namespace corvane::app::l10n {

// The ten languages, in this order.
inline constexpr std::array<std::u16string_view, 10> kSupportedLanguageCodes = {
    u"de", u"en", u"es", u"fr", u"hi", u"ja", u"ko", u"pt", u"tr", u"zh"};

// The supported locales: the ten language codes without country.
QList<AppLocale> supportedLocales();

class UnsupportedLocaleError : public std::runtime_error {
 public:
  explicit UnsupportedLocaleError(const AppLocale& locale);
};

// The catalogue of the locale's language (country and script play no part). Throws
// UnsupportedLocaleError for a language outside the ten.
const AppLocalizations& lookupAppLocalizations(const AppLocale& locale);

// What the localisation scope asks for the catalogue of a locale.
class AppLocalizationsDelegate {
 public:
  bool isSupported(const AppLocale& locale) const;
  // Ready at once: the catalogues are compiled in.
  const AppLocalizations& load(const AppLocale& locale) const {
    return lookupAppLocalizations(locale);
  }
  // A new delegate object never reloads the current locale's catalogue (only the tests ask).
  bool shouldReload(const AppLocalizationsDelegate&) const { return false; }

  static const AppLocalizationsDelegate& instance();
};

// The effective locale: the wanted one, or without it the system's preferred languages in
// order, matched by language against the supported list; English when nothing matches.
AppLocale resolveAppLocale(const std::optional<AppLocale>& wanted,
                           const QStringList& preferredLanguages);

}  // namespace corvane::app::l10n

#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace corvane::app::l10n {

// A locale as the app hands it around: a language code and an optional country (or region)
// code. Unlike QLocale it keeps whatever the user stored, also codes Qt does not know.
struct AppLocale {
  QString languageCode;
  QString countryCode;

  // "en", "en_GB".
  QString toString() const;
  bool operator==(const AppLocale&) const = default;
};

// The language code in its current form: lower case, withdrawn codes under their
// replacements ("iw" is "he").
QString canonicalLanguageCode(QStringView code);

// The locale of the stored language setting, or none when the app should follow the system's
// preferred languages (an empty or blank setting).
std::optional<AppLocale> localeForLanguageCode(const QString& code);

// A locale from a language tag as the system lists them ("en-US", "zh-Hans-CN", "de"); script
// subtags are skipped.
AppLocale localeFromLanguageTag(QStringView tag);

}  // namespace corvane::app::l10n

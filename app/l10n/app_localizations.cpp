#include "app/l10n/app_localizations.h"

namespace corvane::app::l10n {

namespace {

QString toQString(std::u16string_view code) {
  return QString::fromUtf16(code.data(), qsizetype(code.size()));
}

bool isSupportedLanguage(const QString& code) {
  for (std::u16string_view supported : kSupportedLanguageCodes) {
    if (code == toQString(supported)) {
      return true;
    }
  }
  return false;
}

}  // namespace

QList<AppLocale> supportedLocales() {
  QList<AppLocale> locales;
  for (std::u16string_view code : kSupportedLanguageCodes) {
    locales.append(AppLocale{toQString(code), {}});
  }
  return locales;
}

UnsupportedLocaleError::UnsupportedLocaleError(const AppLocale& locale)
    : std::runtime_error(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                         "This is a fault of the catalogue generation: every language in the "
                         "supported list needs its message file and catalogue class.")
              .arg(locale.toString())
              .toStdString()) {}

const AppLocalizations& lookupAppLocalizations(const AppLocale& locale) {
  static const AppLocalizationsDe de;
  static const AppLocalizationsEn en;
  static const AppLocalizationsEs es;
  static const AppLocalizationsFr fr;
  static const AppLocalizationsHi hi;
  static const AppLocalizationsJa ja;
  static const AppLocalizationsKo ko;
  static const AppLocalizationsPt pt;
  static const AppLocalizationsTr tr;
  static const AppLocalizationsZh zh;
  const QString code = canonicalLanguageCode(locale.languageCode);
  if (code == u"de") return de;
  if (code == u"en") return en;
  if (code == u"es") return es;
  if (code == u"fr") return fr;
  if (code == u"hi") return hi;
  if (code == u"ja") return ja;
  if (code == u"ko") return ko;
  if (code == u"pt") return pt;
  if (code == u"tr") return tr;
  if (code == u"zh") return zh;
  throw UnsupportedLocaleError(locale);
}

bool AppLocalizationsDelegate::isSupported(const AppLocale& locale) const {
  return isSupportedLanguage(canonicalLanguageCode(locale.languageCode));
}

const AppLocalizationsDelegate& AppLocalizationsDelegate::instance() {
  static const AppLocalizationsDelegate delegate;
  return delegate;
}

AppLocale resolveAppLocale(const std::optional<AppLocale>& wanted,
                           const QStringList& preferredLanguages) {
  QList<AppLocale> candidates;
  if (wanted) {
    candidates.append(*wanted);
  } else {
    for (const QString& tag : preferredLanguages) {
      candidates.append(localeFromLanguageTag(tag));
    }
  }
  for (const AppLocale& candidate : candidates) {
    const QString code = canonicalLanguageCode(candidate.languageCode);
    if (isSupportedLanguage(code)) {
      return AppLocale{code, {}};
    }
  }
  // English is the catalogue's own language: a user whose language is not among the ten reads
  // it more likely than the list's first entry.
  return AppLocale{QStringLiteral("en"), {}};
}

}  // namespace corvane::app::l10n

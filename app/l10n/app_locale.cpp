#include "app/l10n/app_locale.h"

#include <array>
#include <utility>

namespace corvane::app::l10n {

QString AppLocale::toString() const {
  return countryCode.isEmpty() ? languageCode : languageCode + u'_' + countryCode;
}

QString canonicalLanguageCode(QStringView code) {
  static constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 5> kWithdrawn = {
      {{u"in", u"id"}, {u"iw", u"he"}, {u"ji", u"yi"}, {u"jw", u"jv"}, {u"mo", u"ro"}}};
  const QString lower = code.toString().toLower();
  for (const auto& [old, current] : kWithdrawn) {
    if (QStringView(old.data(), qsizetype(old.size())) == lower) {
      return QString::fromUtf16(current.data(), qsizetype(current.size()));
    }
  }
  return lower;
}

std::optional<AppLocale> localeForLanguageCode(const QString& code) {
  QString normalized = code.trimmed();
  normalized.replace(u'-', u'_');
  if (normalized.isEmpty()) {
    return std::nullopt;
  }
  const QStringList parts = normalized.split(u'_');
  AppLocale locale{parts[0].toLower(), {}};
  // Portuguese has one catalogue; a region would only keep the toolkit from matching it.
  if (locale.languageCode == u"pt") {
    return locale;
  }
  if (parts.size() > 1) {
    locale.countryCode = parts[1].toUpper();
  }
  return locale;
}

AppLocale localeFromLanguageTag(QStringView tag) {
  QString normalized = tag.trimmed().toString();
  normalized.replace(u'-', u'_');
  const QStringList parts = normalized.split(u'_', Qt::SkipEmptyParts);
  AppLocale locale;
  if (parts.isEmpty()) {
    return locale;
  }
  locale.languageCode = parts[0].toLower();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    if (parts[i].size() == 4) {
      continue;  // a script such as Hans
    }
    locale.countryCode = parts[i].toUpper();
    break;
  }
  return locale;
}

}  // namespace corvane::app::l10n

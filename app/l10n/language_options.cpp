#include "app/l10n/language_options.h"

#include <algorithm>
#include <array>
#include <utility>

#include "app/l10n/app_localizations.h"

namespace corvane::app::l10n {

QList<LanguageOption> buildLanguageOptions() {
  QList<LanguageOption> options;
  for (const AppLocale& locale : supportedLocales()) {
    const bool taken = std::any_of(options.cbegin(), options.cend(), [&](const LanguageOption& o) {
      return o.code == locale.languageCode;
    });
    if (!taken) {
      options.append({locale.languageCode, languageLabelForCode(locale.languageCode)});
    }
  }
  std::stable_sort(
      options.begin(), options.end(),
      [](const LanguageOption& a, const LanguageOption& b) { return a.label < b.label; });
  return options;
}

QString languageLabelForCode(const QString& code) {
  static const std::array<std::pair<QString, QString>, 11> kLabels = {{
      {QStringLiteral("en"), QStringLiteral("English")},
      {QStringLiteral("hi"), QStringLiteral("हिन्दी")},
      {QStringLiteral("de"), QStringLiteral("Deutsch")},
      {QStringLiteral("es"), QStringLiteral("Español")},
      {QStringLiteral("tr"), QStringLiteral("Türkçe")},
      {QStringLiteral("pt"), QStringLiteral("Português")},
      {QStringLiteral("pt_br"), QStringLiteral("Português")},
      {QStringLiteral("fr"), QStringLiteral("Français")},
      {QStringLiteral("ja"), QStringLiteral("日本語")},
      {QStringLiteral("ko"), QStringLiteral("한국어")},
      {QStringLiteral("zh"), QStringLiteral("中文")},
  }};
  QString normalized = code;
  normalized.replace(u'-', u'_');
  normalized = normalized.toLower();
  for (const auto& [known, label] : kLabels) {
    if (normalized == known) {
      return label;
    }
  }
  return code.toUpper();
}

}  // namespace corvane::app::l10n

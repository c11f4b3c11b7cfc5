#include "app/l10n/locale_for_language_code.h"

#include <QStringList>

namespace corvane::app {

std::optional<QLocale> localeForLanguageCode(const QString& code) {
  const QString normal = code.trimmed().replace(u'-', u'_');
  if (normal.isEmpty()) return std::nullopt;
  const QStringList parts = normal.split(u'_');
  const QString language = parts[0].toLower();
  if (language == QStringLiteral("pt")) return QLocale(QLocale::Portuguese, QLocale::AnyTerritory);
  if (parts.size() > 1 && !parts[1].isEmpty()) {
    return QLocale(language + u'_' + parts[1].toUpper());
  }
  return QLocale(language);
}

}  // namespace corvane::app

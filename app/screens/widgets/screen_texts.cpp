#include "app/screens/widgets/screen_texts.h"

#include <QLocale>

#include "app/l10n/localization_scope.h"

namespace corvane::app {

const l10n::AppLocalizations& textsOf(const QWidget* place) { return l10n::localizationsOf(place); }

QString upperCased(const QWidget* place, const QString& text) {
  return QLocale(textsOf(place).localeName()).toUpper(text);
}

}  // namespace corvane::app

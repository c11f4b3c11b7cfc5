#pragma once

#include <QString>

#include "app/l10n/app_localizations.h"

class QWidget;

namespace corvane::app {

// The catalogue of the localisation scope around `place`; a place outside every scope is a
// programming error (l10n::localizationsOf).
const l10n::AppLocalizations& textsOf(const QWidget* place);

// `text` in capitals by the rules of the language `place` shows (a Turkish "i" becomes "İ",
// not "I"): the one way a screen writes a text in upper case. A font's capitalisation and
// QString::toUpper know no language.
QString upperCased(const QWidget* place, const QString& text);

}  // namespace corvane::app

#pragma once

#include "app/l10n/app_localizations.h"

class QWidget;

namespace corvane::app {

// The catalogue of the localisation scope around `place`; a place outside every scope is a
// programming error (l10n::localizationsOf).
const l10n::AppLocalizations& textsOf(const QWidget* place);

}  // namespace corvane::app

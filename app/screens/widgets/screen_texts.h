#pragma once

#include "app/l10n/app_localizations.h"

class QWidget;

namespace corvane::app {

// The catalogue of the localisation scope around `place`; English where there is none (a
// widget shown on its own, before the app's root exists).
const l10n::AppLocalizations& textsOf(const QWidget* place);

}  // namespace corvane::app

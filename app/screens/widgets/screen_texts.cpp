#include "app/screens/widgets/screen_texts.h"

#include "app/l10n/localization_scope.h"

namespace corvane::app {

const l10n::AppLocalizations& textsOf(const QWidget* place) { return l10n::localizationsOf(place); }

}  // namespace corvane::app

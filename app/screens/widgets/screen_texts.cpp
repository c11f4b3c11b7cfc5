#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

const l10n::AppLocalizations& textsOf(const QWidget* place) {
  if (const auto* texts = l10n::AppLocalizations::of(place)) return *texts;
  return l10n::lookupAppLocalizations(l10n::AppLocale{QStringLiteral("en"), {}});
}

}  // namespace corvane::app

#pragma once

#include <QString>

namespace corvane::app::l10n {

class AppLocalizations;

// The catalogue's label of an equaliser preset; a name that is not one of the presets
// (compared case-sensitively) is shown as it is.
QString equalizerPresetLabel(const AppLocalizations& localizations, const QString& presetName);

}  // namespace corvane::app::l10n

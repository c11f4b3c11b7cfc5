#include "app/l10n/equalizer_preset_labels.h"

#include <array>

#include "app/l10n/app_localizations.h"

namespace corvane::app::l10n {

namespace {

using Label = QString (AppLocalizations::*)() const;

struct Preset {
  QStringView name;
  Label label;
};

constexpr std::array<Preset, 25> kPresets = {{
    {u"Flat", &AppLocalizations::eqPresetFlat},
    {u"Acoustic", &AppLocalizations::eqPresetAcoustic},
    {u"Bass Boost", &AppLocalizations::eqPresetBassBoost},
    {u"Bass Reducer", &AppLocalizations::eqPresetBassReducer},
    {u"Classical", &AppLocalizations::eqPresetClassical},
    {u"Dance", &AppLocalizations::eqPresetDance},
    {u"Deep", &AppLocalizations::eqPresetDeep},
    {u"EDM", &AppLocalizations::eqPresetEDM},
    {u"Electronic", &AppLocalizations::eqPresetElectronic},
    {u"Hip-Hop", &AppLocalizations::eqPresetHipHop},
    {u"Jazz", &AppLocalizations::eqPresetJazz},
    {u"Latin", &AppLocalizations::eqPresetLatin},
    {u"Live", &AppLocalizations::eqPresetLive},
    {u"Lounge", &AppLocalizations::eqPresetLounge},
    {u"Metal", &AppLocalizations::eqPresetMetal},
    {u"Piano", &AppLocalizations::eqPresetPiano},
    {u"Pop", &AppLocalizations::eqPresetPop},
    {u"R&B", &AppLocalizations::eqPresetRB},
    {u"Rock", &AppLocalizations::eqPresetRock},
    {u"Small Speakers", &AppLocalizations::eqPresetSmallSpeakers},
    {u"Spoken Word", &AppLocalizations::eqPresetSpokenWord},
    {u"Treble Boost", &AppLocalizations::eqPresetTrebleBoost},
    {u"Treble Reducer", &AppLocalizations::eqPresetTrebleReducer},
    {u"Vocal Booster", &AppLocalizations::eqPresetVocalBooster},
    {u"Custom", &AppLocalizations::eqPresetCustom},
}};

}  // namespace

QString equalizerPresetLabel(const AppLocalizations& localizations, const QString& presetName) {
  for (const Preset& preset : kPresets) {
    if (presetName == preset.name) {
      return (localizations.*preset.label)();
    }
  }
  return presetName;
}

}  // namespace corvane::app::l10n

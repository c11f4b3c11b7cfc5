#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

namespace corvane::app {

// The user-facing settings as one immutable value. The placeholder (before the first load) is
// `SettingsState::initial()`, recognisable by `isLoaded` being false.
struct SettingsState {
  bool isLoaded = false;
  bool autoUpdateNotify = true;
  bool autoSlideCharts = true;
  QString downPath;
  QString downQuality = QStringLiteral("Medium");
  QString strmQuality = QStringLiteral("High");
  bool autoBackup = true;
  QString historyClearTime = QStringLiteral("30");
  bool autoGetCountry = true;
  bool lFMPicks = false;
  bool lastFMScrobble = true;
  bool autoSaveLyrics = false;
  bool autoPlay = true;
  bool autoResolveUnavailableTracks = true;
  QString languageCode;
  QString countryCode = QStringLiteral("US");
  QMap<QString, bool> chartMap;
  std::int64_t crossfadeDuration = 2;
  bool eqEnabled = false;
  QList<double> eqBandGains = QList<double>(10, 0.0);
  QString eqPreset = QStringLiteral("Flat");
  QString eqSource = QStringLiteral("builtin");
  QString homePluginId;
  QString searchPluginId;
  QStringList resolverPriority;
  QStringList lyricsPriority;
  QString suggestionPluginId;

  // The placeholder state, before the settings were read.
  static SettingsState initial() { return {}; }

  // A copy changed by `change`; `isLoaded` is always kept. The collections are values, so later
  // changes to those passed in never reach the state.
  SettingsState copyWith(const std::function<void(SettingsState&)>& change) const {
    SettingsState next = *this;
    change(next);
    next.isLoaded = isLoaded;
    return next;
  }

  bool operator==(const SettingsState&) const = default;
};

}  // namespace corvane::app

Q_DECLARE_METATYPE(corvane::app::SettingsState)

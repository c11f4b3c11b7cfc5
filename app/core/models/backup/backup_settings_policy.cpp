/*
 * Decides whether a setting's name and value are acceptable in a backup. The name is looked up in
 * two fixed lists, which also fix the JSON type the value must have: a real boolean or a text.
 * Texts then go through a check chosen by name, and two of these parse the text as JSON of its
 * own. Unknown names are refused.
 */
#include "app/core/models/backup/backup_settings_policy.h"

#include <QRegularExpression>
#include <QSet>
#include <cmath>

namespace corvane::app::backup {

namespace {

// Expects a name from textKeys. A name added there without a branch here gets only the length
// limit at the end.
bool validText(const QString& key, const QString& text) {
  if (key == QLatin1String("autoHistoryCleanupTime")) {
    static const QStringList days = {"3", "7", "14", "30", "60", "90", "180", "365"};
    return days.contains(text);
  }
  if (key == QLatin1String("languageCode")) {
    static const QStringList codes = {"", "en", "de", "es", "hi", "ja", "ko", "zh"};
    return codes.contains(text);
  }
  if (key == QLatin1String("countryCode")) {
    static const QRegularExpression two(QStringLiteral("^[A-Za-z]{2}$"));
    return two.match(text).hasMatch();
  }
  if (key == QLatin1String("eqSource")) {
    return text == QLatin1String("builtin") || text == QLatin1String("device");
  }
  if (key == QLatin1String("crossfadeDuration")) {
    // The pattern runs before the conversion, so " 5" and "5.0" are refused while "+5" passes.
    // Digits too many for 64 bits clear ok; of the rest, 12 fits and 13 does not.
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    if (!whole.match(text).hasMatch()) return false;
    bool ok = false;
    const qint64 seconds = text.toLongLong(&ok);
    return ok && seconds >= 0 && seconds <= 12;
  }
  if (key == QLatin1String("eqBandGains")) {
    try {
      // The setting is a text holding a JSON array, not an array itself. It needs ten numbers,
      // integer or fractional, from -15 to 15 with both ends included.
      const JsonValue gains = parseJson(text);
      if (!gains.isArray() || gains.size() != 10) return false;
      for (const auto& gain : gains.items()) {
        if (!gain.isNumber()) return false;
        const double v = gain.toDouble();
        if (!std::isfinite(v) || v < -15 || v > 15) return false;
      }
      return true;
    } catch (const JsonSyntaxError&) {
      return false;
    }
  }
  if (key == QLatin1String("chartShowMap")) {
    try {
      const JsonValue map = parseJson(text);
      if (!map.isObject()) return false;
      // Member names are not checked, only that their values are booleans; an object without
      // members passes.
      for (const auto& member : map.members()) {
        if (!member.second.isBool()) return false;
      }
      return true;
    } catch (const JsonSyntaxError&) {
      return false;
    }
  }
  // "streamQuality", "eqPreset", "downloadQuality"
  return text.size() <= 256;
}

}  // namespace

const QStringList& BackupSettingsPolicy::boolKeys() {
  static const QStringList keys = {"auto_update_notify",      "auto_slide_charts",
                                   "autoPlaySimilarItems",    "autoResolveUnavailableTracks",
                                   "eqEnabled",               "autoGetCountry",
                                   "autoSaveLyrics",          "localMusicConfirmDelete"};
  return keys;
}

const QStringList& BackupSettingsPolicy::textKeys() {
  static const QStringList keys = {"autoHistoryCleanupTime", "languageCode", "countryCode",
                                   "eqSource",               "crossfadeDuration", "eqBandGains",
                                   "chartShowMap",           "streamQuality",     "eqPreset",
                                   "downloadQuality"};
  return keys;
}

bool BackupSettingsPolicy::isPolicyKey(const QString& key) {
  return boolKeys().contains(key) || textKeys().contains(key);
}

bool BackupSettingsPolicy::valid(const QString& key, const JsonValue& value) {
  // The text "true" is refused for these names.
  if (boolKeys().contains(key)) return value.isBool();
  if (textKeys().contains(key)) return value.isString() && validText(key, value.toString());
  return false;
}

}  // namespace corvane::app::backup

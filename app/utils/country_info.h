#pragma once

// Two-letter country codes: their normal form, the stored code, the device locale's country and
// a look-up of the caller's country through public IP-geolocation services.

#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

#include "app/services/db/dao/settings_dao.h"

namespace corvane::app {

// One choice of the country lists: the English name, shown as it stands in every language, and
// its two-letter code.
struct CountryEntry {
  QString name;
  QString code;
  bool operator==(const CountryEntry&) const = default;
};

class CountryInfoService {
 public:
  CountryInfoService() = delete;

  static inline const QString countryCodeKey = QStringLiteral("countryCode");
  static inline const QString fallbackCountryCode = QStringLiteral("IN");
  // How long one look-up endpoint may take for its whole answer.
  static constexpr std::chrono::milliseconds lookupTimeout{8000};

  // Trimmed, upper-cased, every character outside A-Z removed; answered only when exactly two
  // letters remain, else the empty text.
  static QString normalizeCountryCode(const std::optional<QString>& code);
  // The stored "countryCode" in its normal form; none when it is missing or not a code.
  static QCoro::Task<std::optional<QString>> readCachedCountryCode(db::SettingsDAO settingsDao);
  // The stored "countryCode" in its normal form, or the empty text. Looks nowhere else.
  static QCoro::Task<QString> resolveCountryCodeForPolicyCheck(db::SettingsDAO settingsDao);
  // The country of the device's locale, withdrawn codes replaced by their successors; none when
  // the locale names no usable country.
  static QCoro::Task<std::optional<QString>> resolveCountryCodeFromDeviceLocale();
  // The country part of a locale name as platforms write it ("fr_ZR.UTF-8", "en-US",
  // "zh_Hans_CN"), withdrawn codes replaced, normalised; none without a usable country.
  static std::optional<QString> countryCodeOfLocaleName(const QString& localeName);
  // The looked-up country, stored; else the stored one; else "IN", stored. Never fails.
  static QCoro::Task<QString> resolveAndCacheCountryCode(db::SettingsDAO settingsDao);

  // The 195 countries offered for choice, sorted by name; every name and every code is unique
  // (ISO 3166-1 codes, and "XK" for Kosovo).
  static const QList<CountryEntry>& countries();
  // The table's entry for a code, or none.
  static std::optional<CountryEntry> countryForCode(const QString& code);

  // The look-up endpoints, asked in this order (configuration; tests point them elsewhere).
  static QList<QUrl> countryLookupUris();
  static void setCountryLookupUris(QList<QUrl> uris);

 private:
  static QCoro::Task<std::optional<QString>> _fetchCountryCode();
  static QCoro::Task<std::optional<QString>> fetchFrom(QUrl uri);
};

}  // namespace corvane::app

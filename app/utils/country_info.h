#pragma once

// Two-letter country codes: their normal form and the stored code that plug-in country
// allow-lists are checked against.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "app/services/db/dao/settings_dao.h"

namespace corvane::app {

class CountryInfoService {
 public:
  CountryInfoService() = delete;

  static inline const QString countryCodeKey = QStringLiteral("countryCode");

  // Trimmed, upper-cased, every character outside A-Z removed; answered only when exactly two
  // letters remain, else the empty text.
  static QString normalizeCountryCode(const std::optional<QString>& code);
  // The stored "countryCode" in its normal form, or the empty text. Looks nowhere else.
  static QCoro::Task<QString> resolveCountryCodeForPolicyCheck(db::SettingsDAO settingsDao);
};

}  // namespace corvane::app

#include "app/utils/country_info.h"

namespace corvane::app {

QString CountryInfoService::normalizeCountryCode(const std::optional<QString>& code) {
  if (!code) return {};
  const QString upper = code->trimmed().toUpper();
  QString letters;
  for (const QChar c : upper) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) letters.append(c);
  }
  return letters.size() == 2 ? letters : QString();
}

QCoro::Task<QString> CountryInfoService::resolveCountryCodeForPolicyCheck(
    db::SettingsDAO settingsDao) {
  auto reading = settingsDao.getSettingStr(countryCodeKey);
  const std::optional<QString> stored = co_await reading;
  co_return normalizeCountryCode(stored);
}

}  // namespace corvane::app

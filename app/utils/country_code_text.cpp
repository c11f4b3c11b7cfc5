#include "app/utils/country_info.h"

// The text rule for country codes lives apart from the service's look-ups, so that the readers
// of outside documents that use it can be built without the network and database parts.
namespace corvane::app {

QString CountryInfoService::normalizeCountryCode(const std::optional<QString>& code) {
  const QString upper = code.value_or(QString()).trimmed().toUpper();
  QString letters;
  for (QChar c : upper) {
    if (c >= u'A' && c <= u'Z') letters += c;
  }
  return letters.size() == 2 ? letters : QString();
}

}  // namespace corvane::app

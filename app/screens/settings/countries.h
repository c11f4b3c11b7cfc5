#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace corvane::app {

struct Country {
  QString name;  // in English, shown as it stands in every language
  QString code;  // ISO 3166-1 alpha-2, Kosovo's XK aside
};

// Every country the country setting offers, sorted by name.
const QList<Country>& countries();

// The name of the first country with `code`, or nothing.
std::optional<QString> countryName(const QString& code);

}  // namespace corvane::app

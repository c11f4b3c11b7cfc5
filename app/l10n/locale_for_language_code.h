#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace corvane::app {

// The locale a stored language code asks for: none for an empty code (follow the system).
// "pt" in any case is Portuguese without a country; else the first part is the language and a
// second part, when present, the country ("pt_BR", "zh-TW").
std::optional<QLocale> localeForLanguageCode(const QString& code);

}  // namespace corvane::app

#pragma once

#include <QList>
#include <QString>

namespace corvane::app::l10n {

struct LanguageOption {
  QString code;
  QString label;  // the language's own name

  bool operator==(const LanguageOption&) const = default;
};

// One option per supported language, sorted by label (plain UTF-16 order). Following the
// system is not among them; a page that offers it adds it itself.
QList<LanguageOption> buildLanguageOptions();

// The language's own name; an unknown code comes back as given, in upper case.
QString languageLabelForCode(const QString& code);

}  // namespace corvane::app::l10n

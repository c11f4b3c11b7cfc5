#pragma once

#include <QObject>
#include <QString>
#include <QTranslator>

#include <memory>

#include "app/l10n/app_locale.h"

namespace corvane::app::l10n {

// Qt's own catalogue of its standard controls (dialog buttons, text-field menus and the like),
// installed on the application for the app's language. The app's catalogue covers everything
// else.
class QtTranslations : public QObject {
  Q_OBJECT

 public:
  explicit QtTranslations(QObject* parent = nullptr);
  ~QtTranslations() override;

  // Installs the catalogue of the locale's language, replacing the one before. Answers false
  // when Qt ships none for it: the controls then keep Qt's English.
  bool load(const AppLocale& locale);

  // Where Qt's catalogues lie; tests point it elsewhere.
  static QString& folder();

 private:
  void remove();

  std::unique_ptr<QTranslator> translator_;
  QString loadedLanguage_;
};

}  // namespace corvane::app::l10n

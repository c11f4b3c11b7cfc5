#include "app/l10n/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

namespace corvane::app::l10n {

QtTranslations::QtTranslations(QObject* parent) : QObject(parent) {}

QtTranslations::~QtTranslations() { remove(); }

QString& QtTranslations::folder() {
  static QString path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  return path;
}

bool QtTranslations::load(const AppLocale& locale) {
  const QString language = canonicalLanguageCode(locale.languageCode);
  if (translator_ && language == loadedLanguage_) return true;
  remove();
  // QLocale fills in the language's usual country, so Portuguese finds the Brazilian file and
  // Chinese the simplified one.
  auto translator = std::make_unique<QTranslator>();
  if (!translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                        folder())) {
    return false;
  }
  QCoreApplication::installTranslator(translator.get());
  translator_ = std::move(translator);
  loadedLanguage_ = language;
  return true;
}

void QtTranslations::remove() {
  if (!translator_) return;
  QCoreApplication::removeTranslator(translator_.get());
  translator_.reset();
  loadedLanguage_.clear();
}

}  // namespace corvane::app::l10n

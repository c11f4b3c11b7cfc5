#pragma once

#include <QLocale>
#include <QObject>
#include <QStringList>

#include <optional>
#include <stdexcept>

#include "app/l10n/app_localizations.h"

class QWidget;

namespace corvane::app::l10n {

// Makes a catalogue reachable from every widget under its owner (AppLocalizations::of). The
// app root owns one and sets its locale from the language setting; when the effective
// language changes, every widget under the owner gets a QEvent::LanguageChange and
// localizationsChanged() is emitted, so screens rebuild their texts.
class LocalizationScope : public QObject {
  Q_OBJECT

 public:
  // preferredLanguages are the system's, used while no locale is set.
  explicit LocalizationScope(QWidget* owner,
                             QStringList preferredLanguages = QLocale::system().uiLanguages());

  // The wanted locale (localeForLanguageCode of the setting), or none to follow the system.
  void setLocale(const std::optional<AppLocale>& locale);
  const std::optional<AppLocale>& locale() const { return locale_; }

  // The supported locale the wanted one resolved to.
  const AppLocale& effectiveLocale() const { return effectiveLocale_; }
  const AppLocalizations& localizations() const { return *localizations_; }
  // The widget whose descendants read this catalogue.
  QWidget* owner() const { return owner_; }

  // The nearest scope owned by the place or one of its parent widgets, or null.
  static LocalizationScope* of(const QWidget* place);

 Q_SIGNALS:
  void localizationsChanged();

 private:
  void resolve();

  QWidget* owner_;
  QStringList preferredLanguages_;
  std::optional<AppLocale> locale_;
  AppLocale effectiveLocale_;
  const AppLocalizations* localizations_ = nullptr;
};

// A screen asked for its texts where no localisation scope is above it.
class MissingLocalizationScopeError : public std::logic_error {
 public:
  explicit MissingLocalizationScopeError(const QWidget* place);
};

// The catalogue of the scope above `place`. Every screen lives inside the app's scope, so a
// place without one is a programming error: with strict checking (turned on by the tests that
// walk the app) it throws MissingLocalizationScopeError; otherwise it is logged and counted, and
// the texts come in English so that the user still sees them.
const AppLocalizations& localizationsOf(const QWidget* place);

// The catalogue of the language snackbar messages are shown in, for code without a screen of
// its own: the localisation scope of the messenger's host, or English while there is no
// messenger (the message then only goes to the log).
const AppLocalizations& snackbarTexts();
bool& strictLocalizationScopes();
// How many lookups found no scope since the process started.
int missingLocalizationScopes();

}  // namespace corvane::app::l10n

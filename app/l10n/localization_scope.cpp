#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"

namespace corvane::app::l10n {

LocalizationScope::LocalizationScope(QWidget* owner, QStringList preferredLanguages)
    : QObject(owner), owner_(owner), preferredLanguages_(std::move(preferredLanguages)) {
  resolve();
}

void LocalizationScope::setLocale(const std::optional<AppLocale>& locale) {
  locale_ = locale;
  const AppLocalizations* before = localizations_;
  resolve();
  if (localizations_ == before) {
    return;
  }
  // QWidget hands a language change on to all its children, dialogs included.
  QEvent event(QEvent::LanguageChange);
  QCoreApplication::sendEvent(owner_, &event);
  Q_EMIT localizationsChanged();
}

void LocalizationScope::resolve() {
  const AppLocalizationsDelegate& delegate = AppLocalizationsDelegate::instance();
  effectiveLocale_ = resolveAppLocale(locale_, preferredLanguages_);
  // Resolution only yields supported locales, so the delegate always has a catalogue.
  localizations_ = &delegate.load(effectiveLocale_);
}

LocalizationScope* LocalizationScope::of(const QWidget* place) {
  for (const QWidget* widget = place; widget != nullptr; widget = widget->parentWidget()) {
    if (auto* scope =
            widget->findChild<LocalizationScope*>(QString(), Qt::FindDirectChildrenOnly)) {
      return scope;
    }
  }
  return nullptr;
}

const AppLocalizations* AppLocalizations::of(const QWidget* place) {
  const LocalizationScope* scope = LocalizationScope::of(place);
  return scope != nullptr ? &scope->localizations() : nullptr;
}

namespace {

int& missingCount() {
  static int count = 0;
  return count;
}

QString describePlace(const QWidget* place) {
  if (place == nullptr) return QStringLiteral("no widget");
  QString name = QString::fromLatin1(place->metaObject()->className());
  if (!place->objectName().isEmpty()) name += QStringLiteral(" \"%1\"").arg(place->objectName());
  return name;
}

}  // namespace

MissingLocalizationScopeError::MissingLocalizationScopeError(const QWidget* place)
    : std::logic_error(QStringLiteral("No localisation scope above %1: every screen must be "
                                      "shown inside the app's scope")
                           .arg(describePlace(place))
                           .toStdString()) {}

bool& strictLocalizationScopes() {
  // Off by default in every build, so that a debug build behaves as the shipped one; the tests
  // that start the whole app turn it on and catch every screen built outside the scope.
  static bool strict = false;
  return strict;
}

int missingLocalizationScopes() { return missingCount(); }

const AppLocalizations& localizationsOf(const QWidget* place) {
  if (const AppLocalizations* found = AppLocalizations::of(place)) return *found;
  ++missingCount();
  MissingLocalizationScopeError error(place);
  if (strictLocalizationScopes()) throw error;
  log::warning("LocalizationScope", QString::fromStdString(error.what()));
  return lookupAppLocalizations(AppLocale{QStringLiteral("en"), {}});
}

const AppLocalizations& snackbarTexts() {
  if (ScaffoldMessenger* messenger = SnackbarService::messengerKey().currentState()) {
    if (const LocalizationScope* scope = LocalizationScope::of(messenger->host())) {
      return scope->localizations();
    }
  }
  return lookupAppLocalizations(AppLocale{QStringLiteral("en"), {}});
}

}  // namespace corvane::app::l10n

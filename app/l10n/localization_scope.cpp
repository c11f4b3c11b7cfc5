#include "app/l10n/localization_scope.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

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

}  // namespace corvane::app::l10n

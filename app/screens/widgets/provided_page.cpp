#include "app/screens/widgets/provided_page.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "app/l10n/app_localizations.h"
#include "app/blocs/state_providers.h"

namespace corvane::app {

ProvidedPage::ProvidedPage(Builder build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void ProvidedPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!screen_) buildScreen();
}

void ProvidedPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::LanguageChange || !screen_ || rebuildPending_) return;
  if (screen_->property(relabelsItself).toBool()) return;
  if (l10n::AppLocalizations::of(this) == builtWith_) return;
  // Not while the language change is still being handed out, nor from inside a handler of the
  // screen itself (a language picker).
  rebuildPending_ = true;
  QTimer::singleShot(0, this, [this] {
    rebuildPending_ = false;
    if (!screen_) return;
    QWidget* old = screen_;
    screen_ = nullptr;
    old->hide();
    old->deleteLater();
    buildScreen();
  });
}

void ProvidedPage::buildScreen() {
  if (!build_) return;
  auto* providers = StateProviders::of(this);
  if (!providers) return;
  builtWith_ = l10n::AppLocalizations::of(this);
  screen_ = build_(*providers, this);
  layout()->addWidget(screen_);
  screen_->show();
}

}  // namespace corvane::app

#include "app/screens/widgets/provided_page.h"

#include <QVBoxLayout>

#include "app/my_app.h"

namespace corvane::app {

ProvidedPage::ProvidedPage(Builder build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void ProvidedPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (screen_ || !build_) return;
  auto* providers = StateProviders::of(this);
  if (!providers) return;
  screen_ = build_(*providers, this);
  build_ = nullptr;
  layout()->addWidget(screen_);
}

}  // namespace corvane::app

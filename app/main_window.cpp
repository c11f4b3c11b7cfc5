#include "app/main_window.h"

#include <QVBoxLayout>

#include "app/core/theme/app_theme.h"

namespace corvane::app {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Corvane\U0001F338"));
  resize(defaultWidth, defaultHeight);
  // The base colour of the frame, also while nothing is shown yet.
  QPalette base = palette();
  base.setColor(QPalette::Window, AppColors::background);
  setPalette(base);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

void MainWindow::setChild(std::unique_ptr<QWidget> child) {
  delete child_;
  child_ = child.release();
  if (child_) {
    layout()->addWidget(child_);
    child_->show();
  }
}

}  // namespace corvane::app

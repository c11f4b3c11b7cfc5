#include "app/main_window.h"

namespace corvane::app {

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
  setWindowTitle(QStringLiteral("Corvane\U0001F338"));
  resize(defaultWidth, defaultHeight);
}

}  // namespace corvane::app

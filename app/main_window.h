#pragma once

#include <QWidget>

namespace corvane::app {

// The one top-level window of the app.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int defaultWidth = 1280;
  static constexpr int defaultHeight = 720;

  explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace corvane::app

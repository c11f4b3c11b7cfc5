#pragma once

#include <QWidget>
#include <memory>

namespace corvane::app {

// The one top-level window of the app. It holds one child that fills it: the app, or the
// start-up failure screen.
class MainWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int defaultWidth = 1280;
  static constexpr int defaultHeight = 720;

  explicit MainWindow(QWidget* parent = nullptr);

  // Replaces the child shown.
  void setChild(std::unique_ptr<QWidget> child);
  QWidget* child() const { return child_; }

 private:
  QWidget* child_ = nullptr;
};

}  // namespace corvane::app

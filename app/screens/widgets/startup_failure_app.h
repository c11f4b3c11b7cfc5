#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace corvane::app {

// Shown inside the window frame instead of the app when the start-up failed: what happened, what
// to do, and the error itself as selectable text. It offers no action; closing the window ends
// the program.
class StartupFailureApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxContentWidth = 560;

  explicit StartupFailureApp(QString errorText, QWidget* parent = nullptr);
  const QString& errorText() const { return errorText_; }
  QLabel* errorLabel() const { return errorLabel_; }

 private:
  QString errorText_;
  QLabel* errorLabel_;
};

}  // namespace corvane::app

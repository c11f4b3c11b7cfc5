#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;

namespace corvane::app {

// Shown inside the window frame instead of the app when the start-up failed: what happened, what
// to do, and the error itself as selectable text. It offers no action; closing the window ends
// the program. Its texts follow the system's languages (no stored setting is read: the database
// may be what failed).
class StartupFailureApp : public QWidget {
  Q_OBJECT
 public:
  static constexpr int maxContentWidth = 560;

  explicit StartupFailureApp(QString errorText,
                             QStringList preferredLanguages = QLocale::system().uiLanguages(),
                             QWidget* parent = nullptr);
  const QString& errorText() const { return errorText_; }
  QLabel* headingLabel() const { return headingLabel_; }
  QLabel* detailsLabel() const { return detailsLabel_; }
  QLabel* errorLabel() const { return errorLabel_; }

 private:
  QString errorText_;
  QLabel* headingLabel_;
  QLabel* detailsLabel_;
  QLabel* errorLabel_;
};

}  // namespace corvane::app

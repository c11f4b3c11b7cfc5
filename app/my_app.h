#pragma once

#include <QStringList>
#include <QWidget>

namespace corvane::app {

class ScaffoldMessenger;

// The root of the app inside the window frame: the app's snackbar messenger, the app-wide state
// and the routed screens. Holds the command-line arguments it was started with.
class MyApp : public QWidget {
  Q_OBJECT
 public:
  explicit MyApp(QStringList arguments, QWidget* parent = nullptr);
  ~MyApp() override;

  const QStringList& arguments() const { return arguments_; }

 private:
  QStringList arguments_;
  ScaffoldMessenger* messenger_;
};

}  // namespace corvane::app

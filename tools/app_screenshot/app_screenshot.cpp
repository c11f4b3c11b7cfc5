// corvane-app-screenshot OUT.png [WIDTHxHEIGHT] [-- arguments for the app...]
// Runs the app's real start-up in its window, lets the first screen settle and saves a picture
// of the window.
#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "app/main.h"
#include "app/main_window.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("corvane"));
  const QStringList all = QCoreApplication::arguments();
  if (all.size() < 2) {
    std::fprintf(stderr, "usage: corvane-app-screenshot OUT.png [WIDTHxHEIGHT] [-- args...]\n");
    return 2;
  }
  const QString out = all[1];
  QSize size(corvane::app::MainWindow::defaultWidth, corvane::app::MainWindow::defaultHeight);
  QStringList appArguments;
  for (qsizetype i = 2; i < all.size(); ++i) {
    if (all[i] == QStringLiteral("--")) {
      appArguments = all.mid(i + 1);
      break;
    }
    const QStringList wh = all[i].split(u'x');
    if (wh.size() == 2) size = QSize(wh[0].toInt(), wh[1].toInt());
  }

  corvane::app::MainWindow window;
  window.resize(size);
  window.show();
  int code = 1;
  auto run = [&]() -> QCoro::Task<> {
    auto started = corvane::app::runStartUp(&window, appArguments);
    co_await started;
    // Let layouts, timers of the first frame and animations settle.
    QTimer::singleShot(700, &window, [&] {
      code = window.grab().save(out) ? 0 : 1;
      QCoreApplication::quit();
    });
  };
  auto task = run();
  QApplication::exec();
  return code;
}

// corvane-app-screenshot OUT.png [WIDTHxHEIGHT] [--texts TEXTS.txt] [-- arguments for the app...]
// Runs the app's real start-up in its window, lets the first screen settle and saves a picture
// of the window; with --texts also the texts it shows, one a line, for checks of the language.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <cstdio>

#include "app/main.h"
#include "app/main_window.h"

namespace {

bool saveShownTexts(const QWidget& window, const QString& path) {
  QStringList texts;
  for (const auto* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
    if (const auto* box = qobject_cast<const QComboBox*>(widget)) texts << box->currentText();
  }
  texts.removeAll(QString());
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(texts.join(u'\n').toUtf8()) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("corvane"));
  const QStringList all = QCoreApplication::arguments();
  if (all.size() < 2) {
    std::fprintf(stderr, "usage: corvane-app-screenshot OUT.png [WIDTHxHEIGHT] [--texts TEXTS.txt] "
                         "[-- args...]\n");
    return 2;
  }
  const QString out = all[1];
  QSize size(corvane::app::MainWindow::defaultWidth, corvane::app::MainWindow::defaultHeight);
  QStringList appArguments;
  QString textsOut;
  for (qsizetype i = 2; i < all.size(); ++i) {
    if (all[i] == QStringLiteral("--")) {
      appArguments = all.mid(i + 1);
      break;
    }
    if (all[i] == QStringLiteral("--texts") && i + 1 < all.size()) {
      textsOut = all[++i];
      continue;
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
      const bool saved = window.grab().save(out) &&
                         (textsOut.isEmpty() || saveShownTexts(window, textsOut));
      code = saved ? 0 : 1;
      QCoreApplication::quit();
    });
  };
  auto task = run();
  QApplication::exec();
  return code;
}

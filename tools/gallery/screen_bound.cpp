#include "tools/gallery/screen_bound.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include "app/screens/widgets/modal_route.h"

namespace corvane::gallery {

namespace {

// A shown window's name: its object name, else its title, else its type.
QString nameOf(const QWidget* window) {
  if (!window->objectName().isEmpty()) return window->objectName();
  if (!window->windowTitle().isEmpty()) return window->windowTitle();
  return QString::fromLatin1(window->metaObject()->className());
}

QString describe(const QWidget* window) {
  // Qt names each of its file dialogs alike: the title is what tells them apart.
  if (qobject_cast<const QFileDialog*>(window)) {
    return QStringLiteral("an unanswered file dialog \"%1\"").arg(window->windowTitle());
  }
  if (qobject_cast<const QDialog*>(window)) {
    return QStringLiteral("the dialog \"%1\"").arg(nameOf(window));
  }
  return QStringLiteral("the menu \"%1\"").arg(nameOf(window));
}

QList<QWidget*> windowsShown() {
  QList<QWidget*> found;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && qobject_cast<QDialog*>(window)) found << window;
  }
  if (QWidget* popup = QApplication::activePopupWidget()) found << popup;
  return found;
}

}  // namespace

QStringList shownWindows() {
  QStringList described;
  for (const QWidget* window : windowsShown()) described << describe(window);
  return described;
}

QStringList closeShownWindows() {
  QStringList closed;
  for (QWidget* window : windowsShown()) {
    closed << describe(window);
    // done() and not reject(): a dialog that ignores its Escape (a progress the user may not
    // cancel) must still end its loop.
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      dialog->done(QDialog::Rejected);
    } else {
      window->close();
    }
  }
  return closed;
}

ScreenBound::ScreenBound(QString step, int limitMs, const QWidget* host,
                         std::function<QString()> waitingFor,
                         std::function<void(const QString&)> fault)
    : step_(std::move(step)),
      limitMs_(limitMs),
      host_(host),
      waitingFor_(std::move(waitingFor)),
      fault_(std::move(fault)) {
  // A timer's turn comes in whichever loop runs: a dialog's own too.
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] { expire(); });
  timer_.start(limitMs);
}

void ScreenBound::expire() {
  if (expired_) {
    // What the rest of the step opens would hold it again.
    closeShownWindows();
    timer_.start(50);
    return;
  }
  expired_ = true;
  QStringList waiting = shownWindows();
  if (const corvane::app::ModalRoute* route = corvane::app::ModalRoute::topmostOver(host_)) {
    const QWidget* content = route->content();
    waiting << QStringLiteral("the sheet or dialog \"%1\" on top")
                   .arg(content ? nameOf(content) : QStringLiteral("?"));
  }
  if (const QString own = waitingFor_ ? waitingFor_() : QString(); !own.isEmpty()) {
    waiting << own;
  }
  if (waiting.isEmpty()) waiting << QStringLiteral("nothing it names");
  fault_(step_ + QStringLiteral(": did not end within %1 s, waiting on ").arg(limitMs_ / 1000.0) +
         waiting.join(QStringLiteral("; ")));
  closeShownWindows();
  timer_.start(50);
}

}  // namespace corvane::gallery

#include "tests/app_support/file_dialog_answer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

namespace corvane::app::testing {

QFileDialog* shownFileDialog() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QFileDialog*>(window);
    if (dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

namespace {

QString named(const QFileDialog* dialog) {
  return QStringLiteral("the file dialog \"%1\"").arg(dialog->windowTitle());
}

// Types the path and presses Return; what went otherwise than a user choosing that file, or
// nothing.
QString answer(QFileDialog* shown, const QString& path) {
  QPointer<QFileDialog> dialog(shown);
  auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  if (!name || !name->isVisible()) return named(dialog) + QStringLiteral(" has no name field");
  name->setFocus(Qt::MouseFocusReason);
  // Pasted rather than typed: the name field's completer would take the keys while it lists
  // the folders of what was typed so far. Written whole, it does not matter what the field held
  // or whether it had the focus already (a chosen file is not written over a field being typed
  // in).
  name->setText(path);
  QTest::keyClick(name, Qt::Key_Return);
  if (!dialog) return QStringLiteral("the file dialog went away as Return was pressed");
  if (dialog->isVisible()) {
    return named(dialog) + QStringLiteral(" stayed open after Return, its name field holding \"") +
           name->text() + u'"';
  }
  const QStringList chosen = dialog->selectedFiles();
  if (dialog->result() != QDialog::Accepted) {
    return named(dialog) + QStringLiteral(" closed without accepting");
  }
  if (chosen.size() != 1 || QDir::cleanPath(chosen.first()) != QDir::cleanPath(path)) {
    return named(dialog) + QStringLiteral(" closed with \"") +
           chosen.join(QStringLiteral("\", \"")) + QStringLiteral("\" instead of \"") + path +
           u'"';
  }
  return {};
}

}  // namespace

void answerNextFileDialog(const QString& path, int limitMs,
                          std::function<void(const QString& fault)> fault) {
  // A timer's turn comes in whichever loop runs, the dialog's own included; a wait here would
  // hold that loop, and with it the dialog, until it ended.
  auto* watch = new QTimer(qApp);
  const QDeadlineTimer deadline(limitMs);
  QObject::connect(watch, &QTimer::timeout, watch, [watch, path, limitMs, deadline, fault] {
    QFileDialog* dialog = shownFileDialog();
    if (!dialog && !deadline.hasExpired()) return;
    watch->stop();
    watch->deleteLater();
    if (!dialog) {
      fault(QStringLiteral("no file dialog opened within %1 ms").arg(limitMs));
      return;
    }
    QPointer<QFileDialog> answered(dialog);
    const QString went = answer(dialog, path);
    if (went.isEmpty()) return;
    if (answered && answered->isVisible()) answered->reject();
    fault(went);
  });
  watch->start(10);
}

}  // namespace corvane::app::testing

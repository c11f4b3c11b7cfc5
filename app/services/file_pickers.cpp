#include "app/services/file_pickers.h"

#include <QFileDialog>
#include <QWidget>

#include "app/services/desktop_window.h"

namespace corvane::app::file_pickers {

namespace {

std::optional<QString> chosen(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace

QWidget* dialogParent(QWidget* from) {
  if (from) return from->window();
  return DesktopWindow::window();
}

std::optional<QString> openFile(const QString& filter, QWidget* from) {
  return chosen(QFileDialog::getOpenFileName(dialogParent(from), QString(), QString(), filter));
}

std::optional<QString> saveFile(const QString& suggestedPath, const QString& filter,
                                QWidget* from) {
  return chosen(QFileDialog::getSaveFileName(dialogParent(from), QString(), suggestedPath, filter));
}

std::optional<QString> folder(QWidget* from) {
  return chosen(QFileDialog::getExistingDirectory(dialogParent(from)));
}

}  // namespace corvane::app::file_pickers

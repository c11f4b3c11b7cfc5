#include "app/services/file_pickers.h"

#include <QFileDialog>
#include <QHeaderView>
#include <QWidget>
#include <algorithm>

#include "app/core/theme/app_theme.h"
#include "app/services/desktop_window.h"

namespace corvane::app::file_pickers {

namespace {

// Asks with Qt's dialog, or the desktop's own where it has one.
std::optional<QString> ask(QWidget* from, QFileDialog::FileMode mode,
                           QFileDialog::AcceptMode accept, const QString& filter,
                           const QString& suggestedPath = {}) {
  QFileDialog dialog(dialogParent(from));
  styleFileDialog(&dialog);
  dialog.setFileMode(mode);
  dialog.setAcceptMode(accept);
  if (mode == QFileDialog::Directory) dialog.setOption(QFileDialog::ShowDirsOnly, true);
  if (!filter.isEmpty()) dialog.setNameFilter(filter);
  if (!suggestedPath.isEmpty()) dialog.selectFile(suggestedPath);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString path = dialog.selectedFiles().first();
  if (path.isEmpty()) return std::nullopt;
  return path;
}

}  // namespace

void styleFileDialog(QFileDialog* dialog) {
  AppTheme().applyPaletteAndFont(dialog);
  for (QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
    for (int section = 0; section < header->count(); ++section) {
      header->resizeSection(
          section, std::max(header->sectionSize(section), header->sectionSizeHint(section)));
    }
  }
}

QWidget* dialogParent(QWidget* from) {
  if (from) return from->window();
  return DesktopWindow::window();
}

std::optional<QString> openFile(const QString& filter, QWidget* from) {
  return ask(from, QFileDialog::ExistingFile, QFileDialog::AcceptOpen, filter);
}

std::optional<QString> saveFile(const QString& suggestedPath, const QString& filter,
                                QWidget* from) {
  return ask(from, QFileDialog::AnyFile, QFileDialog::AcceptSave, filter, suggestedPath);
}

std::optional<QString> folder(QWidget* from) {
  return ask(from, QFileDialog::Directory, QFileDialog::AcceptOpen, {});
}

}  // namespace corvane::app::file_pickers

#pragma once

#include <QString>
#include <optional>

class QFileDialog;
class QWidget;

namespace corvane::app::file_pickers {

// The system's file dialogs. Each is modal to the window it is opened from (the window of
// `from`, or the app's window when none is given), centred on it, and answers none when the
// user cancels.

// The window a dialog opened from `from` belongs to; null only before the app has a window.
QWidget* dialogParent(QWidget* from = nullptr);

std::optional<QString> openFile(const QString& filter = {}, QWidget* from = nullptr);
std::optional<QString> saveFile(const QString& suggestedPath, const QString& filter,
                                QWidget* from = nullptr);
std::optional<QString> folder(QWidget* from = nullptr);

// Gives a dialog Qt draws itself the app's look (a window of its own takes nothing of it: it is
// made dark and set in the app's font here), and widens each of its columns to its title, which
// Qt's headers would otherwise cut off; the list then scrolls sideways to the later columns.
void styleFileDialog(QFileDialog* dialog);

}  // namespace corvane::app::file_pickers

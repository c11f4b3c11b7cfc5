#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QCoroTask>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/blocs/backup/backup_cubit.h"
#include "app/core/models/backup/backup_document.h"
#include "app/repository/backup/serial_executor.h"
#include "app/services/db/dao/backup_dao.h"

namespace corvane::app::backup {

// What a flow needs from the screen that starts it: the widget (the flow goes on only while it
// exists), the backup state holder, the refreshes after an import or recovery, and the
// snackbar.
struct BackupFlowContext {
  QPointer<QWidget> widget;
  BackupCubit* cubit = nullptr;
  std::function<QCoro::Task<>()> reloadSettings;
  std::function<QCoro::Task<>()> refreshAfterImport;
  std::function<QCoro::Task<>()> refreshDownloadedSongs;
  std::function<void(const QString&)> showSnackbar;

  bool mounted() const { return !widget.isNull(); }

  // What a flow started from `context` needs of the app it is shown in: the app's holders and
  // snackbar. Throws outside the app.
  static BackupFlowContext of(QWidget* context);
};

// The options dialog of an import: sections to apply and the import mode.
class BackupPreviewDialog : public QDialog {
  Q_OBJECT

 public:
  BackupPreviewDialog(const BackupDocument& document, QWidget* parent);

  BackupSelection selection() const;
  QCheckBox* libraryBox() const { return library_; }
  QCheckBox* historyBox() const { return history_; }
  QCheckBox* settingsBox() const { return settings_; }
  QComboBox* modeBox() const { return mode_; }
  QPushButton* continueButton() const { return continue_; }

 private:
  void update();

  QCheckBox* library_ = nullptr;
  QCheckBox* history_ = nullptr;
  QCheckBox* settings_ = nullptr;
  QComboBox* mode_ = nullptr;
  QWidget* modeDetails_ = nullptr;
  QPushButton* continue_ = nullptr;
};

// The dialogs around backup work: importing a file, recovering a library from a retained
// database and exporting. Imports and recoveries wait for each other on one queue; errors end
// in a dialog or a snackbar, never at the caller.
class BackupImportFlow {
 public:
  BackupImportFlow() = delete;

  static QCoro::Task<> show(BackupFlowContext context, std::optional<QString> path = std::nullopt);
  static QCoro::Task<> recoverLibrary(BackupFlowContext context,
                                      std::optional<QString> sourcePath = std::nullopt);
  static QCoro::Task<> exportBackup(BackupFlowContext context,
                                    std::optional<QString> playlistName = std::nullopt,
                                    bool share = false) {
    return runExport(std::move(context), std::move(playlistName), share);
  }

 private:
  static SerialExecutor& queue();
  static QCoro::Task<> showImport(BackupFlowContext context, std::optional<QString> path);
  static QCoro::Task<> runRecovery(BackupFlowContext context, std::optional<QString> sourcePath);
  static QCoro::Task<> runExport(BackupFlowContext context, std::optional<QString> playlistName,
                                 bool share);
};

}  // namespace corvane::app::backup

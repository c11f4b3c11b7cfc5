#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QCoroTask>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/blocs/backup/backup_cubit.h"
#include "app/core/models/backup/backup_document.h"
#include "app/repository/backup/serial_executor.h"
#include "app/services/db/dao/backup_dao.h"

namespace corvane::app::l10n {
class AppLocalizations;
}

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

// The body of an import's options dialog ("Restore Options"): the document's counts and first
// playlists, what a backup holds, its warnings, the sections to apply and the import mode. Its
// content scrolls where the window is too low for it.
class BackupPreview : public QWidget {
  Q_OBJECT

 public:
  BackupPreview(const BackupDocument& document, const l10n::AppLocalizations& texts,
                QWidget* parent = nullptr);

  BackupSelection selection() const;
  // Whether the selection names a section, which Continue needs.
  bool hasSection() const;
  QCheckBox* libraryBox() const { return library_; }
  QCheckBox* historyBox() const { return history_; }
  QCheckBox* settingsBox() const { return settings_; }
  QComboBox* modeBox() const { return mode_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 Q_SIGNALS:
  void selectionChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void update();

  const l10n::AppLocalizations& texts_;
  QWidget* content_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QCheckBox* library_ = nullptr;
  QCheckBox* history_ = nullptr;
  QCheckBox* settings_ = nullptr;
  QComboBox* mode_ = nullptr;
  QLabel* modeDetails_ = nullptr;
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

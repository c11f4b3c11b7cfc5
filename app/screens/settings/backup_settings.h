#pragma once

#include <QCoroTask>
#include <QMetaObject>
#include <QString>
#include <optional>

#include "app/blocs/backup/backup_cubit.h"
#include "app/screens/widgets/backup_import_flow.h"
#include "app/screens/settings/settings_page.h"

class QProgressBar;

namespace corvane::app {

class SettingsCubit;
class SettingDropdownRow;

// The library as stored data: how long play history stays, saving, sharing and restoring a
// backup, recovering a library or a private recovery copy, the automatic snapshots and lyrics,
// and the reset of all database data at the next start. Every action hands its work to the
// backup state holder or the backup flow; the page keeps nothing of its own.
class BackupSettings : public SettingsPage {
  Q_OBJECT
 public:
  // `flowContext` gives the flows what they need from the app around the page.
  using FlowContext = std::function<backup::BackupFlowContext(QWidget* page)>;
  BackupSettings(SettingsCubit& settings, backup::BackupCubit& backup, FlowContext flowContext,
                 QWidget* parent = nullptr);
  ~BackupSettings() override;

  // Shown only while a reset is requested, and only while a backup operation runs.
  QWidget* resetBanner() const { return banner_; }
  QProgressBar* busyBar() const { return busyBar_; }

  // The choices of the history row, in order.
  static const QStringList& historyOptions();

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  void showState(const backup::BackupState& state);
  QCoro::Task<> showRecoveryCopies();
  QCoro::Task<> resetApp();

  SettingsCubit& settings_;
  backup::BackupCubit& backup_;
  FlowContext flowContext_;
  QWidget* banner_ = nullptr;
  QProgressBar* busyBar_ = nullptr;
  QString shownHistory_;
  bool shownAutoBackup_;
  bool shownAutoLyrics_;
  QMetaObject::Connection settingsChanged_;
  QMetaObject::Connection backupChanged_;
};

}  // namespace corvane::app

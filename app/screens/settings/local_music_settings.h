#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/screens/settings/settings_page.h"

namespace corvane::app {

class LocalMusicCubit;

// The folders the local-music scan reads, whether the library is scanned at start, a scan by
// hand and when the last one finished. Everything is kept by the local-music holder; the page
// holds only what it read last.
class LocalMusicSettings : public SettingsPage {
  Q_OBJECT
 public:
  explicit LocalMusicSettings(LocalMusicCubit& music, QWidget* parent = nullptr);
  ~LocalMusicSettings() override;

  bool isLoaded() const { return loaded_; }
  bool isScanning() const { return scanning_; }
  const QStringList& folders() const { return folders_; }

  // The stored time of a scan as the row shows it: local time to the minute, or the text as
  // stored when it is not a time.
  static QString formatLastScan(const QString& stored);

 protected:
  QString title() const override;
  void buildBody(QVBoxLayout* column) override;

 private:
  QCoro::Task<> load();
  QCoro::Task<> scanNow();
  QCoro::Task<> addFolder(QString path);
  QCoro::Task<> removeFolder(QString path);
  QCoro::Task<> storeAutoScan(bool value);

  LocalMusicCubit& music_;
  // Lets the page's tasks tell whether it is still open when they resume.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool loaded_ = false;
  bool autoScan_ = true;
  QString lastScan_;
  QStringList folders_;
  bool scanning_ = false;
};

}  // namespace corvane::app

#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

#include "app/platform/memory_pressure_watcher.h"

namespace corvane::app::platform {

// The application-lifecycle notifications of a desktop, which reports neither a suspended nor a
// hidden application: the app counts as paused when its main window goes to the tray or is
// minimised, and memory pressure is the kernel's. Process-wide.
class AppLifecycle : public QObject {
  Q_OBJECT
 public:
  static AppLifecycle& instance();

  // The main window whose hiding and minimising pause the app; one at a time.
  void watchWindow(QWidget* window);
  // Where memory pressure comes from: the program's is the kernel's file. Replaces the last.
  void watchMemoryPressure(std::unique_ptr<MemoryPressureWatcher> watcher);
  MemoryPressureWatcher* memoryPressureWatcher() const { return pressure_.get(); }

 Q_SIGNALS:
  void paused();
  void memoryPressure();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> window_;
  // Out of sight: hidden or minimised. Only the step out of sight pauses, once.
  bool away_ = false;
  std::unique_ptr<MemoryPressureWatcher> pressure_;
};

}  // namespace corvane::app::platform

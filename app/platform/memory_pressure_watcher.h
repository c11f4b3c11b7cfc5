#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <memory>

namespace corvane::app::platform {

// The kernel's memory-pressure notification: a pressure-stall trigger armed on
// /proc/pressure/memory, which reports an event as urgent data (POLLPRI) on its file. Where the
// system has no such file the watcher stays inactive and never signals.
class MemoryPressureWatcher : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* systemPath = "/proc/pressure/memory";
  // 150 ms of stalled tasks within one second. Without CAP_SYS_RESOURCE the kernel takes only
  // windows of whole multiples of two seconds, so an ordinary user's watcher falls back to that.
  static constexpr const char* trigger = "some 150000 1000000";
  static constexpr const char* unprivilegedTrigger = "some 150000 2000000";

  // Opens the file and arms the trigger on it.
  explicit MemoryPressureWatcher(const QString& path = QString::fromLatin1(systemPath),
                                 QObject* parent = nullptr);
  // Over a descriptor that already reports pressure as urgent data; takes it over.
  static std::unique_ptr<MemoryPressureWatcher> overDescriptor(int fd);
  ~MemoryPressureWatcher() override;

  bool isActive() const { return notifier_ != nullptr; }

 Q_SIGNALS:
  void pressure();

 private:
  struct Adopt {};
  MemoryPressureWatcher(Adopt, int fd);
  void watch(int fd);

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace corvane::app::platform

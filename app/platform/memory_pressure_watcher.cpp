#include "app/platform/memory_pressure_watcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/core/log/named_log.h"

namespace corvane::app::platform {

namespace {

constexpr const char* kMemoryPressureWatcherLog = "MemoryPressureWatcher";

// The kernel reads the trigger as a C string: its terminating zero goes with it.
bool arm(int fd, const char* trigger) {
  const auto size = std::strlen(trigger) + 1;
  return ::write(fd, trigger, size) == static_cast<ssize_t>(size);
}

}  // namespace

MemoryPressureWatcher::MemoryPressureWatcher(const QString& path, QObject* parent)
    : QObject(parent) {
  const QByteArray file = path.toLocal8Bit();
  const int fd = ::open(file.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    log::info(kMemoryPressureWatcherLog,
              QStringLiteral("Memory pressure notifications unavailable (%1): %2")
                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    return;
  }
  if (!arm(fd, trigger) && !(errno == EINVAL && arm(fd, unprivilegedTrigger))) {
    log::info(kMemoryPressureWatcherLog,
              QStringLiteral("Memory pressure trigger refused (%1): %2")
                  .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(fd);
    return;
  }
  watch(fd);
}

MemoryPressureWatcher::MemoryPressureWatcher(Adopt, int fd) { watch(fd); }

std::unique_ptr<MemoryPressureWatcher> MemoryPressureWatcher::overDescriptor(int fd) {
  return std::unique_ptr<MemoryPressureWatcher>(new MemoryPressureWatcher(Adopt{}, fd));
}

MemoryPressureWatcher::~MemoryPressureWatcher() {
  notifier_.reset();
  if (fd_ >= 0) ::close(fd_);
}

void MemoryPressureWatcher::watch(int fd) {
  fd_ = fd;
  // Urgent data is the event; the file is always readable, so reading says nothing.
  notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Q_EMIT pressure(); });
}

}  // namespace corvane::app::platform

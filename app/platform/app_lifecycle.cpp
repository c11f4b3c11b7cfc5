#include "app/platform/app_lifecycle.h"

#include <QEvent>

namespace corvane::app::platform {

AppLifecycle& AppLifecycle::instance() {
  static AppLifecycle lifecycle;
  return lifecycle;
}

void AppLifecycle::watchWindow(QWidget* window) {
  if (window_ == window) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  away_ = window && (!window->isVisible() || window->isMinimized());
  if (window) window->installEventFilter(this);
}

void AppLifecycle::watchMemoryPressure(std::unique_ptr<MemoryPressureWatcher> watcher) {
  pressure_ = std::move(watcher);
  if (pressure_) {
    connect(pressure_.get(), &MemoryPressureWatcher::pressure, this,
            &AppLifecycle::memoryPressure);
  }
}

bool AppLifecycle::eventFilter(QObject* watched, QEvent* event) {
  if (watched != window_.data()) return false;
  switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange: {
      const bool away = !window_->isVisible() || window_->isMinimized();
      if (away && !away_) {
        away_ = true;
        Q_EMIT paused();
      }
      away_ = away;
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace corvane::app::platform

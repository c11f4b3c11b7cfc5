#pragma once

#include <QAbstractAnimation>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>
#include <algorithm>
#include <optional>

namespace corvane::app {

// Whether the screens animate. On unless the desktop says otherwise: the desktop's settings
// portal ("enable-animations" of the interface settings) on Linux, the client-area animation
// setting on Windows. Every animation of the screens starts through startAnimation(), so one
// switch turns all of them into jumps to their end.
class Motion : public QObject {
  Q_OBJECT
 public:
  // The app's flag, which startAnimation() consults.
  static Motion& instance();
  explicit Motion(QObject* parent = nullptr) : QObject(parent) {}
  static bool animationsEnabled() { return instance().enabled_; }
  bool enabled() const { return enabled_; }

  // Follows the desktop from now on: reads its setting (the answer may come after this
  // returns) and listens for changes. A desktop that publishes nothing leaves the flag alone.
  void followDesktop(QDBusConnection bus = QDBusConnection::sessionBus());
  void setEnabled(bool enabled);
  // Takes a value the desktop published for its animation setting; anything but a boolean
  // (however deeply wrapped in variants) is ignored.
  void takeDesktopValue(const QVariant& value);

 Q_SIGNALS:
  void enabledChanged(bool enabled);

 private Q_SLOTS:
  void onSettingChanged(const QString& settingsNamespace, const QString& key,
                        const QDBusVariant& value);

 private:
  bool enabled_ = true;
  bool following_ = false;
};

// Starts `animation`; with motion off it jumps to the end of its run at once, so the same
// value and finished signals reach the widget without the frames between. Endless loops (busy
// indicators) keep running: they are the only sign that work goes on.
void startAnimation(QAbstractAnimation* animation,
                    QAbstractAnimation::DeletionPolicy policy = QAbstractAnimation::KeepWhenStopped);
inline void startAnimation(QAbstractAnimation& animation) { startAnimation(&animation); }

// Milliseconds on one steady clock of the process, for what paints its own motion frame by
// frame (painted list rows) rather than through an animation object.
qint64 motionClockMs();
// Stands that clock still at `ms` until called without one, so that a test paints one moment
// of such motion however long the machine takes to get to the picture.
void holdMotionClockForTesting(std::optional<qint64> ms);

// The entrance of a list's first rows: each of the first `entranceRows` fades in and rises
// `entranceRise` pixels into place, all starting together, later ones taking longer.
inline constexpr int entranceRows = 13;
inline constexpr qreal entranceRise = 16;
inline int entranceDurationMs(int index) { return 250 + std::min(30 * index, 200); }

}  // namespace corvane::app

#include "app/core/theme/motion.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QElapsedTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace corvane::app {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString kKey = QStringLiteral("enable-animations");

// The portal wraps its answer in one or two variants, depending on its version.
QVariant unwrapped(QVariant value) {
  for (int depth = 0; depth < 4; ++depth) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>()) {
      value = value.value<QDBusVariant>().variant();
    } else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
      const auto argument = value.value<QDBusArgument>();
      if (argument.currentType() != QDBusArgument::VariantType) break;
      value = qdbus_cast<QDBusVariant>(argument).variant();
    } else {
      break;
    }
  }
  return value;
}

}  // namespace

Motion& Motion::instance() {
  static Motion* motion = new Motion;  // lives as long as the process
  return *motion;
}

void Motion::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Q_EMIT enabledChanged(enabled);
}

void Motion::takeDesktopValue(const QVariant& value) {
  const QVariant plain = unwrapped(value);
  if (plain.metaType() != QMetaType::fromType<bool>()) return;
  setEnabled(plain.toBool());
}

void Motion::followDesktop(QDBusConnection bus) {
  if (following_) return;
  following_ = true;
#ifdef Q_OS_WIN
  Q_UNUSED(bus);
  BOOL animate = TRUE;
  if (SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &animate, 0)) setEnabled(animate != FALSE);
#else
  if (!bus.isConnected()) return;
  // The slot's argument type must be known by name before the bus can match the signal to it.
  qRegisterMetaType<QDBusVariant>();
  bus.connect(kPortalService, kPortalPath, kSettingsInterface, QStringLiteral("SettingChanged"),
              this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
  QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                     kSettingsInterface, QStringLiteral("Read"));
  read << kNamespace << kKey;
  // Never start a portal just to ask; a desktop without one has nothing to say.
  read.setAutoStartService(false);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) return;
    takeDesktopValue(QVariant::fromValue(reply.value()));
  });
#endif
}

void Motion::onSettingChanged(const QString& settingsNamespace, const QString& key,
                              const QDBusVariant& value) {
  if (settingsNamespace == kNamespace && key == kKey) takeDesktopValue(value.variant());
}

namespace {
std::optional<qint64>& heldMotionClock() {
  static std::optional<qint64> held;
  return held;
}
}  // namespace

qint64 motionClockMs() {
  static const QElapsedTimer clock = [] {
    QElapsedTimer started;
    started.start();
    return started;
  }();
  if (const std::optional<qint64>& held = heldMotionClock()) return *held;
  return clock.elapsed();
}

void holdMotionClockForTesting(std::optional<qint64> ms) { heldMotionClock() = ms; }

void startAnimation(QAbstractAnimation* animation, QAbstractAnimation::DeletionPolicy policy) {
  if (!animation) return;
  const int total = animation->totalDuration();
  if (Motion::animationsEnabled() || total < 0) {
    animation->start(policy);
    return;
  }
  // Started, then moved to its end: reaching the end stops it the usual way, with finished()
  // and the deletion policy honoured.
  animation->start(policy);
  animation->setCurrentTime(animation->direction() == QAbstractAnimation::Forward ? total : 0);
}

}  // namespace corvane::app

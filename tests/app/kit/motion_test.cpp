#include "app/core/theme/motion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QVariantAnimation>
#include <gtest/gtest.h>

#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

using testing::app;
using testing::waitUntil;

// Turns the app's motion off for one test and back on after it.
struct MotionOff {
  MotionOff() { Motion::instance().setEnabled(false); }
  ~MotionOff() { Motion::instance().setEnabled(true); }
};

TEST(MotionTest, WithMotionOffAnAnimationEndsAtOnceThroughItsUsualSignals) {
  app();
  MotionOff off;
  struct Case {
    QAbstractAnimation::Direction direction;
    double endsAt;
  } cases[] = {{QAbstractAnimation::Forward, 1.0}, {QAbstractAnimation::Backward, 0.0}};
  for (const auto& c : cases) {
    QVariantAnimation animation;
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    animation.setDuration(60000);
    animation.setDirection(c.direction);
    QSignalSpy finished(&animation, &QAbstractAnimation::finished);
    double last = -1;
    QObject::connect(&animation, &QVariantAnimation::valueChanged,
                     [&](const QVariant& v) { last = v.toDouble(); });
    startAnimation(animation);
    EXPECT_EQ(animation.state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_DOUBLE_EQ(last, c.endsAt);
  }

  // The deletion policy still holds.
  QPointer<QVariantAnimation> owned = new QVariantAnimation;
  owned->setDuration(60000);
  startAnimation(owned, QAbstractAnimation::DeleteWhenStopped);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(owned.isNull());

  // An endless busy indicator keeps turning.
  QVariantAnimation spinner;
  spinner.setDuration(1000);
  spinner.setLoopCount(-1);
  startAnimation(spinner);
  EXPECT_EQ(spinner.state(), QAbstractAnimation::Running);
}

TEST(MotionTest, WithMotionOnAnAnimationRuns) {
  app();
  ASSERT_TRUE(Motion::animationsEnabled()) << "motion is on unless the desktop says otherwise";
  QVariantAnimation animation;
  animation.setDuration(60000);
  startAnimation(animation);
  EXPECT_EQ(animation.state(), QAbstractAnimation::Running);
}

TEST(MotionTest, TakesOnlyABooleanFromTheDesktopHoweverItIsWrapped) {
  app();
  Motion motion;
  QSignalSpy changed(&motion, &Motion::enabledChanged);
  motion.takeDesktopValue(QStringLiteral("false"));
  motion.takeDesktopValue(42);
  motion.takeDesktopValue(QVariant());
  EXPECT_TRUE(motion.enabled());
  EXPECT_EQ(changed.count(), 0);
  motion.takeDesktopValue(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(false)))));
  EXPECT_FALSE(motion.enabled());
  motion.takeDesktopValue(true);
  EXPECT_TRUE(motion.enabled());
  EXPECT_EQ(changed.count(), 2);
}

// The desktop's settings portal as a desktop publishes it, on a private bus.
class FakeSettingsPortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
 public:
  bool animations = false;

 public Q_SLOTS:
  QDBusVariant Read(const QString& settingsNamespace, const QString& key) {
    if (settingsNamespace != QLatin1String("org.gnome.desktop.interface") ||
        key != QLatin1String("enable-animations")) {
      return QDBusVariant(QVariant());
    }
    // The first version of the portal wraps the value in a second variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
  }
};

TEST(MotionTest, FollowsTheDesktopsAnimationSettingAndItsChanges) {
  app();
  QProcess daemon;
  daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
  ASSERT_TRUE(daemon.waitForStarted(5000) && daemon.waitForReadyRead(5000))
      << "dbus-daemon did not start";
  const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
  {
    QDBusConnection desktop = QDBusConnection::connectToBus(address, "kit-desktop");
    QDBusConnection app = QDBusConnection::connectToBus(address, "kit-app");
    ASSERT_TRUE(desktop.isConnected() && app.isConnected());
    FakeSettingsPortal portal;
    ASSERT_TRUE(desktop.registerObject("/org/freedesktop/portal/desktop", &portal,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService("org.freedesktop.portal.Desktop"));

    Motion motion;
    motion.followDesktop(app);
    ASSERT_TRUE(waitUntil([&] { return !motion.enabled(); }));

    auto send = [&](const QString& settingsNamespace, const QString& key, bool value) {
      QDBusMessage message = QDBusMessage::createSignal(
          "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings", "SettingChanged");
      message << settingsNamespace << key << QVariant::fromValue(QDBusVariant(value));
      desktop.send(message);
    };
    // The bus may still be looking up who owns the portal's name when the first change is
    // sent, and a signal from an owner it does not know yet is dropped: the desktop repeats
    // the change until it arrives.
    ASSERT_TRUE(waitUntil([&] {
      send("org.gnome.desktop.interface", "enable-animations", true);
      return motion.enabled();
    }));
    // Another setting's change never counts: only the last change below moves the flag.
    QSignalSpy changes(&motion, &Motion::enabledChanged);
    send("org.gnome.desktop.interface", "cursor-blink", false);
    send("org.gnome.desktop.interface", "enable-animations", true);
    send("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(waitUntil([&] { return !motion.enabled(); }));
    EXPECT_EQ(changes.count(), 1);
  }
  QDBusConnection::disconnectFromBus("kit-desktop");
  QDBusConnection::disconnectFromBus("kit-app");
  daemon.kill();
  daemon.waitForFinished(5000);
}

}  // namespace
}  // namespace corvane::app

#include "motion_test.moc"

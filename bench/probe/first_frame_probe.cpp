// Preloaded into the program by the start-up benchmark (LD_PRELOAD), so the program measured is
// the real one, unchanged. When the application object is made it starts watching paints; once
// the first frame of a window has been painted and handed to the platform, again once the
// first frame showing the app root has, and once the first frame showing a routed page's screen
// has (past onboarding: the first branch's page), it writes the monotonic clock's reading to
// the file that CORVANE_FIRST_FRAME_FILE names:
//   first_frame <nanoseconds>
//   app_frame <nanoseconds>
//   page_frame <nanoseconds>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <cstring>
#include <ctime>

namespace {

qint64 monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void note(const char* what) {
  QFile out(qEnvironmentVariable("CORVANE_FIRST_FRAME_FILE"));
  if (!out.open(QIODevice::Append)) return;
  out.write(QByteArray(what) + ' ' + QByteArray::number(monotonicNs()) + '\n');
}

// Whether the widget, or one it lies in, is of the class.
bool within(const QWidget* widget, const char* className) {
  for (; widget; widget = widget->parentWidget()) {
    for (const QMetaObject* type = widget->metaObject(); type; type = type->superClass()) {
      if (std::strcmp(type->className(), className) == 0) return true;
    }
  }
  return false;
}

class Watch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
    const auto* widget = static_cast<const QWidget*>(watched);
    // The paint runs inside the frame's update; the timer fires once that frame has been
    // flushed to the window.
    if (!firstSeen_) {
      firstSeen_ = true;
      QTimer::singleShot(0, [] { note("first_frame"); });
    }
    if (!appSeen_ && within(widget, "corvane::app::MyApp")) {
      appSeen_ = true;
      QTimer::singleShot(0, [] { note("app_frame"); });
    }
    // The page's screen, not the empty page it is built in at its first showing.
    if (!pageSeen_ && within(widget->parentWidget(), "corvane::app::ProvidedPage")) {
      pageSeen_ = true;
      QTimer::singleShot(0, [this] {
        note("page_frame");
        QCoreApplication::instance()->removeEventFilter(this);
      });
    }
    return false;
  }

 private:
  bool firstSeen_ = false;
  bool appSeen_ = false;
  bool pageSeen_ = false;
};

void startWatching() {
  if (qEnvironmentVariableIsEmpty("CORVANE_FIRST_FRAME_FILE")) return;
  auto* watch = new Watch;
  watch->setParent(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(watch);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(startWatching)

#include "app/screens/widgets/row_entrance.h"

#include <QEasingCurve>
#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>

#include "app/core/theme/motion.h"

namespace corvane::app {

RowEntrance::RowEntrance(QObject* parent) : QObject(parent) {
  frames_.setInterval(16);
  connect(&frames_, &QTimer::timeout, this, [this] {
    if (motionClockMs() >= until_) frames_.stop();
    Q_EMIT frameDue();
  });
}

void RowEntrance::painting(const QString& key, int index) {
  if (index >= entranceRows || started_.contains(key)) return;
  const bool inPlace = !Motion::animationsEnabled() || (scrolled_ && scrolled_());
  const qint64 now = motionClockMs();
  started_.insert(key, inPlace ? -1 : now);
  if (inPlace) return;
  until_ = std::max(until_, now + entranceDurationMs(index));
  if (!frames_.isActive()) frames_.start();
}

qreal RowEntrance::progress(const QString& key, int index) const {
  if (index >= entranceRows) return 1;
  const auto start = started_.constFind(key);
  if (start == started_.cend()) return 0;
  if (*start < 0) return 1;
  const qreal t = qreal(motionClockMs() - *start) / entranceDurationMs(index);
  return QEasingCurve(QEasingCurve::OutQuart).valueForProgress(std::clamp(t, 0.0, 1.0));
}

RowEntrance::Arrival RowEntrance::arrivalOf(const QString& key) const {
  const auto start = started_.constFind(key);
  if (start == started_.cend()) return Arrival::notYet;
  return *start < 0 ? Arrival::inPlace : Arrival::entered;
}

void RowEntrance::paint(QPainter& painter, const QString& key, int index,
                        const std::function<void()>& paintRow) {
  painting(key, index);
  const qreal entered = progress(key, index);
  painter.save();
  if (entered < 1) {
    painter.setOpacity(painter.opacity() * entered);
    painter.translate(0, entranceRise * (1 - entered));
  }
  paintRow();
  painter.restore();
}

namespace {

constexpr const char* kEnteringProperty = "corvaneEntering";

// Draws its widget faded and lowered by how far the entrance has come.
class EntranceEffect : public QGraphicsEffect {
 public:
  explicit EntranceEffect(QObject* parent) : QGraphicsEffect(parent) {}
  void setProgress(qreal progress) {
    progress_ = progress;
    update();
  }

 protected:
  QRectF boundingRectFor(const QRectF& rect) const override {
    return rect.adjusted(0, 0, 0, entranceRise);
  }
  void draw(QPainter* painter) override {
    painter->save();
    painter->setOpacity(painter->opacity() * progress_);
    painter->translate(0, entranceRise * (1 - progress_));
    drawSource(painter);
    painter->restore();
  }

 private:
  qreal progress_ = 0;
};

bool scrolledAround(const QWidget* widget) {
  for (const QWidget* w = widget->parentWidget(); w; w = w->parentWidget()) {
    if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
      const QScrollBar* bar = area->verticalScrollBar();
      return bar && bar->value() > bar->minimum() + 1;
    }
  }
  return false;
}

// Waits for the widget's first showing, then runs its entrance once.
class FirstShowEntrance : public QObject {
 public:
  FirstShowEntrance(QWidget* widget, int index) : QObject(widget), widget_(widget), index_(index) {
    widget->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && event->type() == QEvent::Show) {
      widget_->removeEventFilter(this);
      start();
    }
    return false;
  }

 private:
  void start() {
    if (!scrolledAround(widget_)) {
      auto* effect = new EntranceEffect(widget_);
      widget_->setGraphicsEffect(effect);
      widget_->setProperty(kEnteringProperty, true);
      auto* animation = new QVariantAnimation(this);
      animation->setStartValue(0.0);
      animation->setEndValue(1.0);
      animation->setDuration(entranceDurationMs(index_));
      animation->setEasingCurve(QEasingCurve::OutQuart);
      connect(animation, &QVariantAnimation::valueChanged, effect,
              [effect](const QVariant& value) { effect->setProgress(value.toReal()); });
      connect(animation, &QVariantAnimation::finished, this, [this] {
        // The effect renders the widget offscreen on every paint: once in place it goes.
        widget_->setGraphicsEffect(nullptr);
        widget_->setProperty(kEnteringProperty, false);
        deleteLater();
      });
      startAnimation(animation);
      return;
    }
    deleteLater();
  }

  QWidget* widget_;
  int index_;
};

}  // namespace

void enterOnFirstShow(QWidget* widget, int index) {
  if (!widget || index >= entranceRows) return;
  new FirstShowEntrance(widget, index);
}

bool isEntering(const QWidget* widget) {
  return widget && widget->property(kEnteringProperty).toBool();
}

}  // namespace corvane::app

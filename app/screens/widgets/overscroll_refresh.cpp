#include "app/screens/widgets/overscroll_refresh.h"

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "app/core/theme/app_theme.h"
#include "app/plugins/utils/async_utils.h"
#include "app/core/theme/progress_spinner.h"

namespace corvane::app {

namespace {

constexpr int kIndicator = 40;
// Where the indicator rests while the refresh runs, below the list's top edge.
constexpr int kRestingGap = 12;
// A pull moves half as far as the finger or the wheel, as a list held at its end does.
constexpr qreal kResistance = 0.5;
// Pixels of travel a mouse wheel's notch (120 eighths of a degree) stands for.
constexpr qreal kOverscrollRefreshNotchPixels = 60;
// A mouse wheel has no end of gesture: the pull ends once the wheel has rested this long.
constexpr int kOverscrollRefreshWheelRestMs = 250;

// The round indicator: an arc that grows with the pull, or a turning spinner while refreshing.
class PullIndicator : public QWidget {
 public:
  explicit PullIndicator(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("pullRefreshIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kIndicator, kIndicator);
  }
  qreal progress = 0;
  bool turning = false;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(withAlpha(AppColors::onBackground, 0.1), 1));
    p.setBrush(AppColors::surfaceRaised);
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    if (turning) return;
    const qreal reach = std::clamp(progress, 0.0, 1.0);
    QColor arc = AppColors::accent;
    // Faint until the pull is far enough to refresh.
    arc.setAlphaF(reach >= 1.0 ? 1.0 : 0.35 + 0.45 * reach);
    p.setPen(QPen(arc, 2.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF ring = QRectF(rect()).adjusted(10, 10, -10, -10);
    p.drawArc(ring, 90 * 16, -static_cast<int>(reach * 300 * 16));
  }
};

}  // namespace

OverscrollRefresh::OverscrollRefresh(QScrollArea* area, Refresh refresh)
    : QObject(area),
      area_(area),
      refresh_(std::move(refresh)),
      drag_(
          AxisDrag::Axis::vertical, AxisDrag::Sense::forward,
          [this](QPoint travel, bool) { setPull((travel.y() - AxisDrag::slop) * kResistance); },
          [this] { release(); }) {
  indicator_ = new PullIndicator(area_);
  spinner_ = new ProgressSpinner(AppColors::accent, 22, 2.5, indicator_);
  spinner_->setObjectName(QStringLiteral("pullRefreshSpinner"));
  spinner_->move((kIndicator - 22) / 2, (kIndicator - 22) / 2);
  spinner_->hide();
  indicator_->hide();
  rest_ = new QTimer(this);
  rest_->setSingleShot(true);
  rest_->setInterval(kOverscrollRefreshWheelRestMs);
  connect(rest_, &QTimer::timeout, this, &OverscrollRefresh::release);
  area_->installEventFilter(this);
  area_->viewport()->installEventFilter(this);
}

void OverscrollRefresh::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (!enabled_) {
    rest_->stop();
    drag_.cancel();
    setPull(0);
  }
}

bool OverscrollRefresh::atTop() const {
  const QScrollBar* bar = area_->verticalScrollBar();
  return bar->value() <= bar->minimum();
}

void OverscrollRefresh::setPull(qreal pull) {
  pull_ = std::max<qreal>(0, pull);
  place();
}

void OverscrollRefresh::place() {
  auto* indicator = static_cast<PullIndicator*>(indicator_);
  indicator->progress = pull_ / threshold;
  indicator->turning = refreshing_;
  const qreal resting = kIndicator + kRestingGap;
  const qreal travel =
      refreshing_ ? resting : std::min(pull_, threshold * 1.3) * resting / threshold;
  const QRect viewport = area_->viewport()->geometry();
  indicator_->move(viewport.x() + (viewport.width() - kIndicator) / 2,
                   viewport.y() - kIndicator + static_cast<int>(std::lround(travel)));
  const bool shown = refreshing_ || pull_ > 0;
  indicator_->setVisible(shown);
  if (shown) indicator_->raise();
  indicator_->update();
}

void OverscrollRefresh::release() {
  rest_->stop();
  const bool far = pull_ >= threshold;
  pull_ = 0;
  if (far && enabled_ && !refreshing_) {
    start();
  } else {
    place();
  }
}

void OverscrollRefresh::start() {
  refreshing_ = true;
  spinner_->show();
  place();
  Q_EMIT refreshingChanged(true);
  plugins::startDetached(run(QPointer<OverscrollRefresh>(this), refresh_));
}

QCoro::Task<> OverscrollRefresh::run(QPointer<OverscrollRefresh> self, Refresh refresh) {
  try {
    if (refresh) {
      auto refreshing = refresh();
      co_await refreshing;
    }
  } catch (...) {
    // The refresh reports its own failures; the list stays as it was.
  }
  if (!self) co_return;
  self->refreshing_ = false;
  self->spinner_->hide();
  self->place();
  Q_EMIT self->refreshingChanged(false);
}

bool OverscrollRefresh::eventFilter(QObject* watched, QEvent* event) {
  if (watched == area_) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) place();
    return false;
  }
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // The glide after a trackpad gesture never pulls: only the fingers do.
      if (wheel->phase() == Qt::ScrollMomentum) return pull_ > 0;
      const bool ended = wheel->phase() == Qt::ScrollEnd;
      const QPointF moved = wheelTravel(wheel, kOverscrollRefreshNotchPixels);
      const qreal dy = moved.y();
      const qreal dx = moved.x();
      if (pull_ > 0) {
        setPull(pull_ + dy * kResistance);
        if (ended) {
          release();
        } else if (wheel->phase() == Qt::NoScrollPhase) {
          rest_->start();
        }
        wheel->accept();
        return true;
      }
      if (!enabled_ || refreshing_ || ended || dy <= 0 || std::abs(dx) > dy || !atTop()) {
        return false;
      }
      setPull(dy * kResistance);
      if (wheel->phase() == Qt::NoScrollPhase) rest_->start();
      wheel->accept();
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      return drag_.follow(event, enabled_ && !refreshing_ && atTop());
    default:
      return false;
  }
}

}  // namespace corvane::app

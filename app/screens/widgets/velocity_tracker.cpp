#include "app/screens/widgets/velocity_tracker.h"

#include <QEvent>
#include <QMouseEvent>

namespace corvane::app {

namespace {
constexpr int kMaxSamples = 20;
}

void VelocityTracker::addPosition(quint64 timestampMs, QPointF position) {
  // A clock that runs backwards (events from another source) starts the gesture afresh.
  if (!samples_.isEmpty() && timestampMs < samples_.last().time) samples_.clear();
  samples_.append({timestampMs, position});
  if (samples_.size() > kMaxSamples) samples_.removeFirst();
}

void VelocityTracker::addEvent(const QSinglePointEvent* event) {
  addPosition(event->timestamp(), event->globalPosition());
}

QPointF VelocityTracker::velocity() const {
  if (samples_.size() < 2) return {};
  const quint64 newest = samples_.last().time;
  // Least squares over the recent samples, time measured from the newest.
  double n = 0, sumT = 0, sumTT = 0;
  QPointF sumP, sumTP;
  for (const Sample& s : samples_) {
    if (newest - s.time > horizonMs) continue;
    const double t = -double(newest - s.time) / 1000.0;
    n += 1;
    sumT += t;
    sumTT += t * t;
    sumP += s.position;
    sumTP += t * s.position;
  }
  const double spread = n * sumTT - sumT * sumT;
  if (n < 2 || spread <= 1e-12) return {};
  return (n * sumTP - sumT * sumP) / spread;
}

}  // namespace corvane::app

#pragma once

#include <QPointF>
#include <QVector>
#include <QtGlobal>

class QSinglePointEvent;

namespace corvane::app {

// A pointer's velocity in logical pixels per second, for flings and swipes. It fits a straight
// line through the positions of the last 100 ms before the newest one, so one jittery event
// does not decide a fling, and a pointer that rested before letting go (the release arrives
// long after the last movement) has no velocity. Times are the input events' own timestamps,
// not the moment they are handled.
class VelocityTracker {
 public:
  static constexpr quint64 horizonMs = 100;

  void reset() { samples_.clear(); }
  void addPosition(quint64 timestampMs, QPointF position);
  // The event's global position at its timestamp.
  void addEvent(const QSinglePointEvent* event);
  // Zero until two positions fall within the horizon.
  QPointF velocity() const;

 private:
  struct Sample {
    quint64 time;
    QPointF position;
  };
  QVector<Sample> samples_;
};

}  // namespace corvane::app

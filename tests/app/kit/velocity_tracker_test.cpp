/*
 * Feeds timed positions to a VelocityTracker and checks the speed it reports in pixels per second,
 * with each table row using a new tracker so that no history leaks between gestures.
 */
#include "app/screens/widgets/velocity_tracker.h"

#include <gtest/gtest.h>

namespace corvane::app {
namespace {

struct Sample {
  quint64 ms;
  qreal x;
  qreal y;
};

QPointF velocityOf(std::initializer_list<Sample> samples) {
  VelocityTracker tracker;
  for (const auto& s : samples) tracker.addPosition(s.ms, {s.x, s.y});
  return tracker.velocity();
}

TEST(VelocityTrackerTest, EstimatesFromTheLastMomentsOfAGesture) {
  // The steady swipe moves -30 px in 30 ms, which is -1000 px/s. In the flick the last sample is
  // at 480 ms, so only those from 400 ms on count: 160 px in 80 ms, or 2000 px/s. After the rest,
  // the window before 250 ms holds a single sample, which gives zero.
  struct Case {
    const char* what;
    std::initializer_list<Sample> samples;
    QPointF expected;
  } cases[] = {
      {"steady upward swipe", {{0, 0, 100}, {10, 0, 90}, {20, 0, 80}, {30, 0, 70}}, {0, -1000}},
      {"steady sideways drag", {{100, 0, 0}, {116, 8, 0}, {132, 16, 0}}, {500, 0}},
      {"one event: no fling", {{0, 10, 10}}, {0, 0}},
      {"a rest before letting go", {{0, 0, 0}, {10, 50, 0}, {20, 100, 0}, {250, 100, 0}}, {0, 0}},
      // Old movement the other way does not weaken a fast final flick.
      {"only the last 100 ms count",
       {{0, 300, 0}, {100, 200, 0}, {200, 100, 0}, {400, 100, 0}, {440, 180, 0}, {480, 260, 0}},
       {2000, 0}},
      {"all positions at one instant", {{5, 0, 0}, {5, 40, 0}}, {0, 0}},
  };
  for (const auto& c : cases) {
    const QPointF v = velocityOf(c.samples);
    EXPECT_NEAR(v.x(), c.expected.x(), 1e-6) << c.what;
    EXPECT_NEAR(v.y(), c.expected.y(), 1e-6) << c.what;
  }
}

TEST(VelocityTrackerTest, ResetOrAClockGoingBackStartsAfresh) {
  VelocityTracker tracker;
  tracker.addPosition(0, {0, 0});
  tracker.addPosition(10, {10, 0});
  tracker.reset();
  EXPECT_EQ(tracker.velocity(), QPointF());
  tracker.addPosition(1000, {0, 0});
  tracker.addPosition(1010, {10, 0});
  // Time falls from 1010 to 5 ms, so the earlier samples are dropped.
  tracker.addPosition(5, {500, 0});
  EXPECT_EQ(tracker.velocity(), QPointF()) << "a lone sample after the clock went back";
}

}  // namespace
}  // namespace corvane::app

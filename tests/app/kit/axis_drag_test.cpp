/*
 * Feeds AxisDrag hand-made mouse events and checks which it takes for itself and which it leaves
 * to the widget. run() plays one press, a path of moves and a release, and records what the two
 * callbacks reported for each event. The test then compares that record with a table of gestures
 * for a sideways drag in either direction and a downward drag.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <utility>
#include <vector>

#include "app/screens/widgets/axis_drag.h"
#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

// What a drag made of one event: nothing for it (the widget's), a move, or the end of a drag.
enum class Kind { none, moved, ended };

// One press at the origin, moves to the given points with the left button held, then the
// release; what the drag made of each move and of the release.
struct Outcome {
  std::vector<Kind> moves;
  Kind release = Kind::none;
  // Stays true once some move has reported the beginning of a drag.
  bool began = false;
  QPoint lastTravel;
};

// The points of `path` are offsets from the press, not from the point before: (4, 0) then (-12, 3)
// puts the pointer at (104, 100) and then at (88, 103).
Outcome run(AxisDrag::Axis axis, AxisDrag::Sense sense, const std::vector<QPoint>& path,
            bool mayStart) {
  Outcome outcome;
  // Links the callbacks to `follow`, which resets it before each event; a value still at none
  // means that no callback ran.
  Kind last = Kind::none;
  AxisDrag drag(
      axis, sense,
      [&](QPoint travel, bool began) {
        last = Kind::moved;
        outcome.began = outcome.began || began;
        outcome.lastTravel = travel;
      },
      [&] { last = Kind::ended; });
  // Each event: what the drag called, and that it took exactly the events it acted on.
  const auto follow = [&](QMouseEvent& event, bool start) {
    last = Kind::none;
    const bool taken = drag.follow(&event, start);
    EXPECT_EQ(taken, last != Kind::none);
    return last;
  };
  const QPointF origin(100, 100);
  QMouseEvent press(QEvent::MouseButtonPress, origin, origin, Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  EXPECT_EQ(follow(press, mayStart), Kind::none) << "a press is the widget's too";
  for (const QPoint& at : path) {
    const QPointF point = origin + QPointF(at);
    QMouseEvent move(QEvent::MouseMove, point, point, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // Moves pass true whatever `mayStart` was, so a press that was refused must stay refused by
    // the drag's own memory of it.
    outcome.moves.push_back(follow(move, true));
  }
  // The release is back at the origin, yet lastTravel keeps the last move's value, because the end
  // callback carries no position.
  QMouseEvent release(QEvent::MouseButtonRelease, origin, origin, Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  outcome.release = follow(release, true);
  return outcome;
}

TEST(AxisDrag, APressBecomesADragAlongItsAxisOrIsGivenUp) {
  testing::app();
  const auto sideways = std::pair(AxisDrag::Axis::horizontal, AxisDrag::Sense::either);
  const auto down = std::pair(AxisDrag::Axis::vertical, AxisDrag::Sense::forward);
  struct Case {
    const char* what;
    std::pair<AxisDrag::Axis, AxisDrag::Sense> drag;
    std::vector<QPoint> path;
    bool mayStart;
    std::vector<Kind> moves;
    Kind release;
    QPoint lastTravel;
  };
  // In the second case (4, 0) is still within the slop, (-12, 3) begins the drag and (-40, 8)
  // continues it. The travel reported is the whole way from the press, with nothing taken off for
  // the slop. A travel of 10 does not start a drag, one of 11 does.
  const Case cases[] = {
      {"within the slop nothing happens",
       sideways,
       {{5, 2}, {10, 0}},
       true,
       {Kind::none, Kind::none},
       Kind::none,
       {}},
      {"sideways past the slop, to the left too",
       sideways,
       {{4, 0}, {-12, 3}, {-40, 8}},
       true,
       {Kind::none, Kind::moved, Kind::moved},
       Kind::ended,
       {-40, 8}},
      {"across first: given up, even when it turns sideways later",
       sideways,
       {{2, 11}, {60, 11}},
       true,
       {Kind::none, Kind::none},
       Kind::none,
       {}},
      {"down past the slop pulls",
       down,
       {{1, 11}, {3, 50}},
       true,
       {Kind::moved, Kind::moved},
       Kind::ended,
       {3, 50}},
      {"up past the slop is given up for a forward drag",
       down,
       {{0, -11}, {0, 40}},
       true,
       {Kind::none, Kind::none},
       Kind::none,
       {}},
      {"a press that may not start stays the widget's",
       down,
       {{0, 40}},
       false,
       {Kind::none},
       Kind::none,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome outcome = run(c.drag.first, c.drag.second, c.path, c.mayStart);
    EXPECT_EQ(outcome.moves, c.moves);
    EXPECT_EQ(outcome.release, c.release);
    // A drag that began must also end with the release, and one that never began must not report
    // an end.
    EXPECT_EQ(outcome.began, c.release == Kind::ended);
    EXPECT_EQ(outcome.lastTravel, c.lastTravel);
  }
}

}  // namespace
}  // namespace corvane::app

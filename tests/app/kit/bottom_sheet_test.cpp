#include "app/screens/widgets/bottom_sheet.h"

#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <optional>

#include "app/core/theme/motion.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

using testing::waitUntil;
using testing::themedHost;

TEST(BottomSheetTest, ComesToRestAtTheSnapPointTheGestureMeans) {
  const QList<qreal> two{0.5, 1.0};
  const qreal fling = BottomSheetDrag::flingVelocity + 1;
  struct Case {
    const char* what;
    QList<qreal> snaps;
    qreal extent;
    qreal velocity;
    bool dismissible;
    std::optional<qreal> rests;
  } cases[] = {
      {"let go near the top", two, 0.9, 0, true, 1.0},
      {"let go nearer the middle", two, 0.6, 0, true, 0.5},
      {"let go low but above half the lowest point", two, 0.3, 0, true, 0.5},
      {"let go below half the lowest point", two, 0.2, 0, true, std::nullopt},
      {"the same without drag-to-dismiss", two, 0.2, 0, false, 0.5},
      {"a downward fling from the top", two, 0.95, fling, true, 0.5},
      {"a downward fling from the lowest point", two, 0.5, fling, true, std::nullopt},
      {"a downward fling that may not close", two, 0.5, fling, false, 0.5},
      {"an upward fling from low", two, 0.3, -fling, true, 0.5},
      {"an upward fling from the middle", two, 0.55, -fling, true, 1.0},
      {"an upward fling at the top", two, 1.0, -fling, true, 1.0},
      {"a slow move is no fling", two, 0.95, fling - 2, true, 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BottomSheetDrag::restingExtent(c.snaps, c.extent, c.velocity, c.dismissible), c.rests)
        << c.what;
  }
}

// A sheet 300 px high with one button filling its lower half.
class Panel : public QWidget {
 public:
  explicit Panel(QWidget* parent = nullptr) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 150, 0, 0);
    button = new QPushButton(QStringLiteral("Entry"), this);
    button->setFixedHeight(150);
    layout->addWidget(button);
  }
  QSize sizeHint() const override { return {400, 300}; }
  QPushButton* button;
};

class SheetDragTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = themedHost(400, 600);
    Motion::instance().setEnabled(false);
  }
  void TearDown() override { Motion::instance().setEnabled(true); }

  ModalRoute* open(QList<qreal> snaps, bool dismissible = true) {
    panel = new Panel;
    ModalRoute::Options options;
    options.placement = ModalRoute::Placement::bottom;
    options.sheet.draggable = true;
    options.sheet.snapPoints = std::move(snaps);
    options.sheet.dragToDismiss = dismissible;
    route = ModalRoute::push(host.get(), panel, options);
    return route;
  }

  // Presses the sheet's button, moves the pointer `dy` down in `steps` moves `msPerStep` apart
  // (by the events' own clock) and lets go where it stopped.
  void drag(qreal dy, int steps, int msPerStep) {
    QWidget* target = panel->button;
    // The pointer moves on the screen; the sheet moving under it does not move it.
    const QPointF start = target->mapToGlobal(QPointF(200, 50));
    quint64 time = clock += 1000;
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
      QMouseEvent event(type, target->mapFromGlobal(at), at, Qt::LeftButton, buttons,
                        Qt::NoModifier);
      event.setTimestamp(time);
      QApplication::sendEvent(target, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
      time += msPerStep;
      send(QEvent::MouseMove, start + QPointF(0, dy * i / steps), Qt::LeftButton);
    }
    send(QEvent::MouseButtonRelease, start + QPointF(0, dy), Qt::NoButton);
  }

  std::unique_ptr<QWidget> host;
  QPointer<ModalRoute> route;
  Panel* panel = nullptr;
  quint64 clock = 0;
};

TEST_F(SheetDragTest, FollowsThePointerSettlesAndClosesWhenDraggedAway) {
  open({0.5, 1.0});
  QSignalSpy clicked(panel->button, &QPushButton::clicked);
  EXPECT_EQ(route->contentGeometry(), QRect(0, 300, 400, 300));

  // A slow drag of 60 px rests at the top again; one of 120 px rests at the middle.
  drag(60, 20, 20);
  EXPECT_DOUBLE_EQ(route->sheetDrag()->extent(), 1.0);
  drag(120, 20, 20);
  EXPECT_DOUBLE_EQ(route->sheetDrag()->extent(), 0.5);
  EXPECT_EQ(route->contentGeometry().top(), 450);
  EXPECT_EQ(clicked.count(), 0) << "a drag never taps what it started on";
  EXPECT_FALSE(panel->button->isDown());

  // A short fast flick upwards opens it fully; a small wobble is a tap, not a drag.
  drag(-40, 4, 8);
  EXPECT_DOUBLE_EQ(route->sheetDrag()->extent(), 1.0);
  drag(4, 2, 20);
  EXPECT_EQ(clicked.count(), 1);

  // A downward fling from the lowest point closes the route.
  drag(120, 20, 20);
  ASSERT_DOUBLE_EQ(route->sheetDrag()->extent(), 0.5);
  drag(60, 4, 8);
  EXPECT_TRUE(waitUntil([&] { return route.isNull(); }));
}

TEST_F(SheetDragTest, ASheetThatMayNotBeDismissedReturnsAndAnimatesWithMotionOn) {
  Motion::instance().setEnabled(true);
  open({1.0}, false);
  drag(250, 25, 20);
  ASSERT_TRUE(route);
  // Let go far down, it slides back to the top.
  EXPECT_TRUE(waitUntil([&] { return route->sheetDrag()->extent() == 1.0; }));
  EXPECT_FALSE(route->isClosing());
  testing::savePicture(host.get(), "kit_bottom_sheet");
}

}  // namespace
}  // namespace corvane::app

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/screens/widgets/page_scaffold.h"
#include "tests/app/kit/kit_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app::testing {
namespace {

// A page that scrolls up and down, holding a strip of chips far wider than the window and,
// below it, rows that make the page taller than the window.
struct StripPage {
  std::unique_ptr<QWidget> host = themedHost(320, 300);
  QScrollArea* page = nullptr;
  QScrollArea* strip = nullptr;

  StripPage() {
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    auto* body = new QWidget;
    auto* rows = new QVBoxLayout(body);
    auto* chips = new QWidget;
    auto* chipRow = new QHBoxLayout(chips);
    for (int i = 0; i < 12; ++i) {
      auto* chip = new QLabel(QStringLiteral("Chip %1").arg(i), chips);
      chip->setFixedSize(90, 30);
      chipRow->addWidget(chip);
    }
    strip = stripScrollArea(body, chips, 48);
    rows->addWidget(strip);
    for (int i = 0; i < 20; ++i) rows->addWidget(new QLabel(QStringLiteral("Row %1").arg(i), body));
    page = pageScrollArea(host.get(), body);
    column->addWidget(page);
  }

  // Turns the wheel one notch down over the strip; answers whether the strip took the turn.
  bool wheelDown() {
    const QPointF at = strip->viewport()->rect().center();
    QWheelEvent wheel(at, strip->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(strip->viewport(), &wheel);
    return wheel.isAccepted();
  }
};

TEST(StripScrollAreaTest, AStripWiderThanTheWindowDrawsNoBarUnderItsChips) {
  StripPage fixture;
  QScrollBar* sideways = fixture.strip->horizontalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return sideways->maximum() > 0; }));
  // Below the chips the strip shows only the page's surface: no bar of the accent colour.
  const QImage picture = paintedArea(fixture.strip);
  const QImage below = picture.copy(0, picture.height() - 8, picture.width(), 8);
  EXPECT_LT(colourDistance(inkOf(below), backgroundOf(below)), 20)
      << "something is drawn under the chips";
}

TEST(StripScrollAreaTest, TheWheelScrollsTheStripSidewaysToItsEndAndThenThePage) {
  StripPage fixture;
  QScrollBar* sideways = fixture.strip->horizontalScrollBar();
  QScrollBar* page = fixture.page->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return sideways->maximum() > 0 && page->maximum() > 0; }));
  EXPECT_TRUE(fixture.wheelDown());
  EXPECT_GT(sideways->value(), 0);
  EXPECT_EQ(page->value(), 0);
  // At its end the strip leaves the turn to the page around it.
  sideways->setValue(sideways->maximum());
  EXPECT_FALSE(fixture.wheelDown());
  EXPECT_EQ(sideways->value(), sideways->maximum());
}

}  // namespace
}  // namespace corvane::app::testing

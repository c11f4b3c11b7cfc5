#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QScrollBar>
#include <QScroller>
#include <QWindow>

#include "app/core/theme/app_theme.h"
#include "app/core/utils/app_distribution.h"
#include "tests/app/core/core_test_support.h"

namespace corvane::app {
namespace {

TEST(CustomScrollBehavior, TheMouseDragsAList) {
  testing::app();
  QListWidget list;
  for (int i = 0; i < 200; ++i) list.addItem(QStringLiteral("row %1").arg(i));
  list.resize(200, 200);
  list.show();
  CustomScrollBehavior::apply(&list);
  EXPECT_TRUE(QScroller::hasScroller(list.viewport()));

  // Press and drag upwards: the list moves down its rows with the pointer; let go, it stays.
  QScrollBar* bar = list.verticalScrollBar();
  QWindow* window = list.windowHandle();
  testing::PointerDrag drag(window, list.viewport()->mapTo(&list, QPoint(100, 180)));
  drag.moveTo(drag.at() - QPoint(0, 80), 8);
  const int half = bar->value();
  EXPECT_GT(half, 0);
  drag.moveTo(drag.at() - QPoint(0, 80), 8);
  EXPECT_GT(bar->value(), half);
  const int dragged = bar->value();
  drag.release();
  ASSERT_TRUE(testing::waitUntil(
      [&] { return QScroller::scroller(list.viewport())->state() == QScroller::Inactive; }));
  EXPECT_GE(bar->value(), dragged);
}

TEST(AppDistribution, PackagedOnlyWhenTheSystemNamesAPackage) {
  using Query = AppDistribution::PackageNameQuery;
  EXPECT_FALSE(AppDistribution::_detectPackage(std::nullopt));
  std::uint32_t seenLength = 99;
  const char16_t* seenBuffer = u"x";
  auto answering = [&](std::int32_t result) {
    return Query([&, result](std::uint32_t* length, char16_t* buffer) {
      seenLength = *length;
      seenBuffer = buffer;
      return result;
    });
  };
  EXPECT_TRUE(AppDistribution::_detectPackage(answering(122)));
  EXPECT_EQ(seenLength, 0u);
  EXPECT_EQ(seenBuffer, nullptr);
  EXPECT_TRUE(AppDistribution::_detectPackage(answering(0)));
  EXPECT_FALSE(AppDistribution::_detectPackage(answering(15700)));
  EXPECT_FALSE(AppDistribution::_detectPackage(Query([](std::uint32_t*, char16_t*) -> std::int32_t {
    throw std::runtime_error("call failed");
  })));
  // This system has no such function: not packaged, and asked once.
  EXPECT_FALSE(AppDistribution::systemPackageNameQuery().has_value());
  EXPECT_FALSE(AppDistribution::isPackaged());
  EXPECT_FALSE(AppDistribution::isPackaged());
}

}  // namespace
}  // namespace corvane::app

#pragma once

// The check every kind of click target passes, whichever screen it belongs to.

#include <gtest/gtest.h>

#include <QImage>
#include <QPoint>
#include <QTest>
#include <QWidget>
#include <algorithm>

#include "tests/app_support/app_test_support.h"

namespace corvane::app::testing {

// `target` follows `before` in the tab order of a shown, active window and `taps` counts its
// actions: Tab from `before` reaches it; Space, Return, Enter and a click released inside act
// once each; a press released outside and a right click do nothing.
inline void expectActsLikeAButton(QWidget* before, QWidget* target, const int& taps) {
  const int start = taps;
  before->setFocus();
  ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(target->hasFocus());

  QTest::keyClick(target, Qt::Key_Space);
  EXPECT_EQ(taps, start + 1);
  QTest::keyClick(target, Qt::Key_Return);
  EXPECT_EQ(taps, start + 2);
  QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(taps, start + 3);

  const QPoint inside = target->rect().center();
  QTest::mouseClick(target, Qt::LeftButton, {}, inside);
  EXPECT_EQ(taps, start + 4);
  QTest::mousePress(target, Qt::LeftButton, {}, inside);
  QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(-10, -10));
  EXPECT_EQ(taps, start + 4);
  QTest::mouseClick(target, Qt::RightButton, {}, inside);
  EXPECT_EQ(taps, start + 4);
}

// Whether the picture of `page` shows the focus ring around `target`: the accent's red where
// the ring runs, just inside the middle of each of the target's four edges.
inline bool ringPainted(QWidget* page, QWidget* target) {
  const QImage picture = page->grab().toImage();
  const QRect box(target->mapTo(page, QPoint(0, 0)), target->size());
  const QPoint sides[] = {{box.left() + 1, box.center().y()},
                          {box.right() - 1, box.center().y()},
                          {box.center().x(), box.top() + 1},
                          {box.center().x(), box.bottom() - 1}};
  return std::ranges::all_of(sides, [&](QPoint at) {
    const QColor c = picture.pixelColor(at);
    return c.red() - std::max(c.green(), c.blue()) > 60;
  });
}

}  // namespace corvane::app::testing

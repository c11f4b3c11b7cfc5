#pragma once

// The check every kind of click target passes, whichever screen it belongs to.

#include <gtest/gtest.h>

#include <QPoint>
#include <QTest>
#include <QWidget>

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

}  // namespace corvane::app::testing

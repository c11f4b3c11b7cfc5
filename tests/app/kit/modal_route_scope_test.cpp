#include <gtest/gtest.h>

#include <QPointer>
#include <QWidget>

#include "app/l10n/localization_scope.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

// The program's window holds the app's root (and its texts) inside a frame; a route opened from
// inside the app lies over the app's root, so what it shows reads the app's texts.
TEST(ModalRouteScope, WhatARouteShowsReachesTheTextsOfWhereItWasOpened) {
  testing::app();
  QWidget window;
  auto* root = new QWidget(&window);
  auto* scope = new l10n::LocalizationScope(root, {QStringLiteral("de")});
  auto* page = new QWidget(root);
  window.resize(400, 300);
  window.show();

  auto* content = new QWidget();
  QPointer<ModalRoute> route = ModalRoute::push(page, content);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->parentWidget(), root);
  EXPECT_EQ(l10n::LocalizationScope::of(content), scope);
  EXPECT_EQ(&l10n::localizationsOf(content), &scope->localizations());

  // A route opened from what another route shows reaches the same texts.
  auto* inner = new QWidget();
  QPointer<ModalRoute> second = ModalRoute::push(content, inner);
  EXPECT_EQ(l10n::LocalizationScope::of(inner), scope);

  EXPECT_EQ(second->parentWidget(), root);

  // Opened where no texts are above, a route covers the window.
  auto* bare = new QWidget(&window);
  QPointer<ModalRoute> outside = ModalRoute::push(bare, new QWidget());
  EXPECT_EQ(outside->parentWidget(), &window);
  if (outside) outside->pop();
  if (second) second->pop();
  if (route) route->pop();
}

}  // namespace
}  // namespace corvane::app

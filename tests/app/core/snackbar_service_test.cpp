/*
 * Checks that SnackbarService finds its ScaffoldMessenger through one static key and shows one
 * message at a time. The first test needs that key to be unattached. The second attaches a
 * messenger, follows a message through replacement and timed dismissal, and deletes the messenger
 * at the end, after which the key reads null again.
 */
#include "app/core/services/snackbar_service.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QWidget>
#include <cstdio>

#include "tests/app/core/core_test_support.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app {
namespace {

using namespace std::chrono_literals;

TEST(SnackbarService, WithoutAMessengerShowsNothingAndDoesNotFail) {
  testing::app();
  ASSERT_EQ(SnackbarService::messengerKey().currentState(), nullptr);
  ::testing::internal::CaptureStderr();
  SnackbarService::showMessage("hello");
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(
      printed.find("SnackbarService: messengerKey.currentState is null, skipping snackbar: hello"),
      std::string::npos)
      << printed;
}

TEST(SnackbarService, ShowsOneMessageAtTheBottomAndReplacesItAtOnce) {
  testing::app();
  QWidget root;
  root.resize(800, 600);
  auto* messenger = new ScaffoldMessenger(&root);
  SnackbarService::messengerKey().attach(messenger);
  root.show();

  SnackbarService::showMessage("first");
  Snackbar* first = messenger->currentSnackbar();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->message(), "first");
  EXPECT_EQ(first->duration(), SnackbarService::defaultDuration);
  EXPECT_FALSE(first->isLoading());
  // Both values are QRect bottoms, top + height - 1, so in a 600-pixel window 599 is compared with
  // 599.
  EXPECT_EQ(first->geometry().bottom(), root.rect().bottom());
  EXPECT_EQ(first->width(), root.width());

  // A loading message stays 60 seconds whatever duration is asked for.
  SnackbarService::showMessage("working", 5s, true);
  Snackbar* second = messenger->currentSnackbar();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // The replaced snackbar is read once more here, so it must be hidden at once but not yet
  // deleted.
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(second->isLoading());
  EXPECT_EQ(second->duration(), SnackbarService::loadingDuration);
  EXPECT_EQ(second->findChild<QLabel*>()->text(), "working");

  // Replaces the loading message without waiting for its 60 seconds.
  SnackbarService::showMessage("short", 1ms);
  EXPECT_EQ(messenger->currentSnackbar()->duration(), 1ms);
  EXPECT_TRUE(app::testing::waitUntil([&] { return messenger->currentSnackbar() == nullptr; }))
      << "the short message is dismissed once its time is up";

  // Deleted ahead of root; Qt takes a deleted child out of its parent, so root will not delete it
  // again.
  delete messenger;
  EXPECT_EQ(SnackbarService::messengerKey().currentState(), nullptr);
}

}  // namespace
}  // namespace corvane::app

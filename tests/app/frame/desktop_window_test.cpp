#include "app/services/desktop_window.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "app/utils/network_image_cache.h"
#include "tests/app/frame/frame_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::drainEvents;
using testing::FrameFixture;

TEST(DesktopCloseActionTest, OnlyAnExactMemberNameIsReadAsThatAction) {
  const struct {
    std::optional<QString> text;
    DesktopCloseAction action;
  } cases[] = {
      {QStringLiteral("tray"), DesktopCloseAction::tray},
      {QStringLiteral("minimize"), DesktopCloseAction::minimize},
      {QStringLiteral("quit"), DesktopCloseAction::quit},
      {QStringLiteral("Tray"), DesktopCloseAction::tray},
      {QStringLiteral("Quit"), DesktopCloseAction::tray},
      {QStringLiteral("exit"), DesktopCloseAction::tray},
      {QString(), DesktopCloseAction::tray},
      {std::nullopt, DesktopCloseAction::tray},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDesktopCloseAction(c.text), c.action) << c.text.value_or("(none)").toStdString();
  }
}

class DesktopWindowTest : public FrameFixture {};

TEST_F(DesktopWindowTest, InitializeMakesTheWindowFramelessWithItsMinimumSize) {
  await(DesktopWindow::initialize());
  EXPECT_TRUE(DesktopWindow::customFrameActive());
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_EQ(window->minimumSize(), QSize(380, 560));
  EXPECT_TRUE(window->isVisible());
}

TEST_F(DesktopWindowTest, WithoutAWindowTheSystemCaptionStaysAndAttachDoesNothing) {
  DesktopWindow::setWindow(nullptr);
  await(DesktopWindow::initialize());
  await(DesktopWindow::attach());
  EXPECT_FALSE(DesktopWindow::customFrameActive());
  EXPECT_FALSE(DesktopTray::isRunning());
}

TEST_F(DesktopWindowTest, StoredQuitEndsTheProgramOnCloseAndStopsTheTrayOnce) {
  store("quit");
  attach();
  ASSERT_TRUE(DesktopTray::isRunning());
  requestClose();
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(DesktopTray::isRunning());
  EXPECT_EQ(tray.destroyed, 1);
  // Later quits and close requests change nothing.
  await(DesktopWindow::quit());
  window->show();
  requestClose();
  EXPECT_EQ(tray.destroyed, 1);
}

TEST_F(DesktopWindowTest, QuittingStoresTheWindowsPlaceAndTheNextAttachRestoresItOnScreen) {
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize size(620, 570);
  ASSERT_TRUE(screen.width() > size.width() && screen.height() > size.height());
  const QPoint corner = screen.bottomRight() - QPoint(size.width() - 1, size.height() - 1);
  struct Case {
    const char* name;
    QRect place;
    QRect reopened;
  };
  const Case cases[] = {
      {"inside", QRect(screen.topLeft() + QPoint(40, 30), size),
       QRect(screen.topLeft() + QPoint(40, 30), size)},
      {"at the top left", QRect(screen.topLeft(), size), QRect(screen.topLeft(), size)},
      {"over the bottom right", QRect(corner + QPoint(50, 60), size), QRect(corner, size)},
      {"on a screen gone", QRect(screen.topLeft() - QPoint(5000, 5000), size),
       QRect(screen.topLeft(), size)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    attach();
    window->setGeometry(c.place);
    await(DesktopWindow::quit());
    drainEvents();
    EXPECT_FALSE(window->isVisible());

    // The next run's window opens where this one was, whole on the screen.
    DesktopWindow::resetForTesting();
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    DesktopWindow::setWindow(window.get());
    window->show();
    attach();
    EXPECT_EQ(window->geometry(), c.reopened);
    DesktopWindow::resetForTesting();
    DesktopWindow::setWindow(window.get());
  }
}

TEST_F(DesktopWindowTest, StoredMinimizeMinimisesTheWindowOnClose) {
  store("minimize");
  attach();
  requestClose();
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->isMinimized());
  EXPECT_FALSE(DesktopWindow::isShown());
  EXPECT_TRUE(DesktopTray::isRunning());
}

TEST_F(DesktopWindowTest, TrayHidesTheWindowAndTheMenuOffersToShowItAgain) {
  store("tray");
  attach();
  EXPECT_EQ(tray.item("toggle_window")->label, QStringLiteral("Hide Corvane"));
  requestClose();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(DesktopTray::isRunning());
  ASSERT_NE(tray.item("toggle_window"), nullptr);
  EXPECT_EQ(tray.item("toggle_window")->label, QStringLiteral("Show Corvane"));

  tray.listener->onTrayMenuItemClick(tray.item("toggle_window")->id);
  drainEvents();
  EXPECT_TRUE(DesktopWindow::isShown());
  EXPECT_EQ(tray.item("toggle_window")->label, QStringLiteral("Hide Corvane"));
}

TEST_F(DesktopWindowTest, WithoutATrayTheTrayActionMinimises) {
  tray.available = false;
  attach();
  EXPECT_FALSE(DesktopTray::isRunning());
  EXPECT_EQ(DesktopWindow::closeAction().value(), DesktopCloseAction::tray);
  EXPECT_EQ(DesktopWindow::effectiveCloseAction(), DesktopCloseAction::minimize);
  requestClose();
  EXPECT_TRUE(window->isMinimized());
}

TEST_F(DesktopWindowTest, AnUnknownStoredActionMeansTray) {
  store("exit");
  attach();
  EXPECT_EQ(DesktopWindow::closeAction().value(), DesktopCloseAction::tray);
}

TEST_F(DesktopWindowTest, SettingTheSameActionAgainStoresNothing) {
  attach();
  int told = 0;
  QObject listening;
  QObject::connect(&DesktopWindow::closeAction(), &DesktopCloseActionValue::changed, &listening,
                   [&told] { ++told; });
  await(DesktopWindow::setCloseAction(DesktopCloseAction::quit));
  EXPECT_EQ(stored(), QStringLiteral("quit"));
  EXPECT_EQ(told, 1);
  store("minimize");
  await(DesktopWindow::setCloseAction(DesktopCloseAction::quit));
  EXPECT_EQ(stored(), QStringLiteral("minimize"));
  EXPECT_EQ(told, 1);
}

TEST_F(DesktopWindowTest, ShowAndToggleRestoreAMinimisedWindow) {
  attach();
  window->showMinimized();
  drainEvents();
  EXPECT_FALSE(DesktopWindow::isShown());
  EXPECT_EQ(tray.item("toggle_window")->label, QStringLiteral("Show Corvane"));
  await(DesktopWindow::toggle());
  EXPECT_FALSE(window->isMinimized());
  EXPECT_TRUE(DesktopWindow::isShown());
  await(DesktopWindow::toggle());
  EXPECT_FALSE(window->isVisible());
}

TEST_F(DesktopWindowTest, HidingTheWindowLetsGoOfTheImagesKeptInMemory) {
  corvane::testing::LoopbackHttpServer server;
  const QString url = QString::fromStdString(server.url("/cover.png"));
  EXPECT_EQ(await(NetworkImageCache::instance().fetch(url)), QByteArray("ok"));
  ASSERT_TRUE(NetworkImageCache::instance().contains(url));
  attach();
  await(DesktopWindow::hide());
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(NetworkImageCache::instance().contains(url));
}

TEST_F(DesktopWindowTest, LabelsFollowTheAppsLanguage) {
  int told = 0;
  QObject listening;
  QObject::connect(&DesktopWindow::labelsNotifier(), &DesktopLabelsNotifier::changed, &listening,
                   [&told] { ++told; });
  DesktopWindow::setLabelsLocale(l10n::AppLocale{QStringLiteral("de"), {}});
  EXPECT_EQ(DesktopWindow::labels().localeName(), QStringLiteral("de"));
  EXPECT_EQ(DesktopWindow::labels().windowClose(), QStringLiteral("Schließen"));
  DesktopWindow::setLabelsLocale(l10n::AppLocale{QStringLiteral("de"), {}});
  EXPECT_EQ(told, 1);
  DesktopWindow::setLabelsLocale(l10n::AppLocale{QStringLiteral("xx"), {}});
  EXPECT_EQ(DesktopWindow::labels().localeName(), QStringLiteral("en"));
}

}  // namespace
}  // namespace corvane::app

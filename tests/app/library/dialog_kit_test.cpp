#include <gtest/gtest.h>

#include <QHBoxLayout>

#include <QTest>
#include <QVBoxLayout>

#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

class DialogKitTest : public ::testing::Test {
 protected:
  void SetUp() override { app(); }
  std::unique_ptr<QWidget> host = hostWindow();
  QIcon icon = glyphIcon(Glyph::swap, dialog_colors::accent);
};

TEST_F(DialogKitTest, WidthFollowsTheWindow) {
  EXPECT_EQ(corvaneDialogMaxWidth(560), 504);
  EXPECT_EQ(corvaneDialogMaxWidth(561), 480);
  EXPECT_EQ(corvaneDialogMaxWidth(1280), 480);
  EXPECT_EQ(corvaneDialogMaxWidth(300), 260);  // keeps 20 px from each edge

  auto* route = pushCorvaneDialog(host.get(), "Title", "Message", icon, std::nullopt);
  QCoreApplication::processEvents();
  EXPECT_EQ(route->contentGeometry().width(), 480);
  host->resize(500, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(route->contentGeometry().width(), 450);
  route->pop();
}

TEST_F(DialogKitTest, ActionsCloseFirstThenRunTheirCallback) {
  QStringList pressed;
  bool routeGoneWhenCalled = false;
  ModalRoute* route = nullptr;
  route = pushCorvaneDialog(
      host.get(), "Delete plug-in?", "It will be removed from this device.",
      icon,
      QList<CorvaneDialogAction>{
          {"Cancel", {}},
          {"Delete",
           [&] {
             pressed << "Delete";
             routeGoneWhenCalled = route->isClosing();
           },
           true, true},
      });
  QCoreApplication::processEvents();
  grabTo(*host, "dialog_kit_actions");
  auto* surface = qobject_cast<CorvaneDialogSurface*>(route->content());
  ASSERT_NE(surface, nullptr);
  const auto buttons = surface->buttons();
  ASSERT_EQ(buttons.size(), 2);
  // Left to right in list order.
  EXPECT_LT(buttons[0]->geometry().x(), buttons[1]->geometry().x());
  EXPECT_EQ(buttons[1]->textColor(), dialog_colors::destructive);
  EXPECT_EQ(buttons[1]->fillColor(), withAlpha(dialog_colors::destructive, 0.14));

  QPointer<ModalRoute> watched(route);
  QTest::mouseClick(buttons[1], Qt::LeftButton);
  EXPECT_EQ(pressed, QStringList{"Delete"});
  EXPECT_TRUE(routeGoneWhenCalled);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(watched.isNull());
}

TEST_F(DialogKitTest, PlainButtonsLookTheSameDestructiveOrNot) {
  const CorvaneDialogButton plain({"A", {}, false, false});
  const CorvaneDialogButton plainDestructive({"A", {}, true, false});
  const CorvaneDialogButton primary({"A", {}, false, true});
  EXPECT_EQ(plain.textColor(), plainDestructive.textColor());
  EXPECT_EQ(plain.fillColor(), plainDestructive.fillColor());
  EXPECT_EQ(plain.fillColor(), QColor(Qt::transparent));
  EXPECT_EQ(primary.textColor(), dialog_colors::accent);
}

TEST_F(DialogKitTest, ATapOutsideClosesWithoutCallbacksAndCompletesTheWait) {
  bool called = false;
  bool finished = false;
  QList<CorvaneDialogAction> actions;
  actions.append(CorvaneDialogAction{QStringLiteral("Later"), [&] { called = true; }});
  auto showAndWait = [&](QList<CorvaneDialogAction> list) -> QCoro::Task<> {
    auto shown = showCorvaneDialog(host.get(), QStringLiteral("Update available"),
                                   QStringLiteral("A new version is ready."), icon, list);
    co_await shown;
    finished = true;
  };
  auto waiting = showAndWait(actions);
  QCoreApplication::processEvents();
  auto* route = ModalRoute::topmostOver(host.get());
  ASSERT_NE(route, nullptr);
  QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(waitUntil([&] { return finished; }));
  EXPECT_FALSE(called);
}

TEST_F(DialogKitTest, WithoutActionsThereIsNoActionBar) {
  for (auto actions : {std::optional<QList<CorvaneDialogAction>>(),
                       std::optional<QList<CorvaneDialogAction>>(QList<CorvaneDialogAction>{})}) {
    CorvaneDialogSurface surface("T", "M", icon, nullptr, actions);
    EXPECT_EQ(surface.actionBar(), nullptr);
  }
  // A click on the surface itself does not close it.
  auto* route = pushCorvaneDialog(host.get(), "T", "M", icon, std::nullopt);
  QCoreApplication::processEvents();
  QPointer<ModalRoute> watched(route);
  QTest::mouseClick(route, Qt::LeftButton, {}, route->contentGeometry().center());
  drainEvents();
  ASSERT_FALSE(watched.isNull());
  route->pop();
}

TEST_F(DialogKitTest, TilesAndBadges) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  int taps = 0;
  auto* choice = new CorvaneDialogTile(
      "A very long title that would never fit on one line of this tile at all, surely",
      "Subtitle that is also far too long to be shown whole in the little space there is", "",
      new CorvaneDialogBadge("Best match"), [&] { ++taps; }, true);
  auto* inert = new CorvaneDialogTile("Inert", "No tap", "", new CorvaneDialogBadge("87%"), {},
                                      true);
  column->addWidget(choice);
  column->addWidget(inert);
  auto* surface = new CorvaneDialogSurface("Smart replace", "Pick a replacement", icon, body,
                                           QList<CorvaneDialogAction>{{"Cancel", {}}});
  auto* route = ModalRoute::push(host.get(), surface);
  QCoreApplication::processEvents();
  grabTo(*host, "dialog_kit_tiles");

  EXPECT_TRUE(choice->showsNoteBox());
  EXPECT_TRUE(choice->elidedTitle().endsWith(QChar(0x2026)));
  EXPECT_TRUE(choice->elidedSubtitle().endsWith(QChar(0x2026)));
  QTest::mouseClick(choice, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseClick(inert, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(inert->isSelected());
  route->pop();
}

// A short title beside badges that do not all fit is shown whole: the badge that may shorten
// gives way, whatever the tile's width, down to the least it shows.
TEST_F(DialogKitTest, ATilesTitleIsShownWholeBeforeABadgeIsWhole) {
  for (const int width : {280, 300, 330, 600}) {
    SCOPED_TRACE(width);
    auto* trailing = new QWidget;
    auto* row = new QHBoxLayout(trailing);
    row->setContentsMargins(0, 0, 0, 0);
    auto* best = new CorvaneDialogBadge("Meilleure correspondance");
    best->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto* percent = new CorvaneDialogBadge("59%");
    row->addWidget(best);
    row->addWidget(percent);
    CorvaneDialogTile tile("Harbour Rain", "The Quiet Hours", "", trailing, {}, true, host.get());
    tile.resize(width, tile.sizeHint().height());
    tile.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(tile.elidedTitle(), "Harbour Rain");
    EXPECT_EQ(percent->width(), percent->sizeHint().width());
    EXPECT_EQ(best->width() < best->sizeHint().width(), width < 600);
    EXPECT_LE(trailing->geometry().right(), width - 12);
  }
}

}  // namespace
}  // namespace corvane::app::library::testing

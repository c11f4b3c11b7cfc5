// The inbox page pulled as a user would: the wheel, a trackpad or a drag past the top of the
// list fetches the feed again from the loopback server; a short pull does nothing.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include "app/blocs/notification/notification_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/l10n/localization_scope.h"
#include "app/screens/utility/notification_view.h"
#include "app/screens/widgets/overscroll_refresh.h"
#include "tests/app/db/dao_fixture.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;
using testing::runEventsFor;
using testing::waitUntil;

class NotificationPullTest : public db::testing::DaoTest {
 protected:
  void SetUp() override {
    DaoTest::SetUp();
    server.set_handler([](const RecordedRequest&) {
      return CannedResponse::text(
          R"({"items":[{"id":"news","title":"News","body":"Something happened."},)"
          R"({"id":"more","title":"More news"}]})");
    });
    auto service = std::make_unique<feed::FeedService>(
        QString::fromStdString(server.url("/feed.json")), db::testing::folderOf(dir));
    inbox = std::make_unique<NotificationCubit>(db::SettingsDAO(db), std::move(service));
    await(inbox->started());
    await(inbox->refresh(true));
    host = std::make_unique<QWidget>();
    new l10n::LocalizationScope(host.get(), {QStringLiteral("en")});
    AppTheme().apply(host.get());
    host->resize(700, 600);
    auto* column = new QVBoxLayout(host.get());
    column->setContentsMargins(0, 0, 0, 0);
    view = new NotificationView(*inbox, host.get(), [](const QString&) {});
    column->addWidget(view);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 2; }));
  }
  void TearDown() override {
    host.reset();
    inbox->close();
    inbox.reset();
    DaoTest::TearDown();
  }

  LoopbackHttpServer server;
  std::unique_ptr<NotificationCubit> inbox;
  std::unique_ptr<QWidget> host;
  NotificationView* view = nullptr;
};

TEST_F(NotificationPullTest, APullPastTheTopFetchesTheFeedAgainAndAShortOneDoesNot) {
  OverscrollRefresh* pull = view->pullRefresh();
  ASSERT_NE(pull, nullptr);
  // Inside a card, as the pointer is: the list's own area takes what the card does not. A card
  // whose item changed is made anew, so each case looks it up again.
  QWidget* inside = nullptr;
  const auto trackpad = [&](std::initializer_list<int> moves) {
    testing::trackpadScroll(inside, QPoint(), Qt::ScrollBegin);
    for (int dy : moves) testing::trackpadScroll(inside, QPoint(0, dy), Qt::ScrollUpdate);
    testing::trackpadScroll(inside, QPoint(), Qt::ScrollEnd);
  };
  const auto drag = [&](int dy) {
    const QPoint from = inside->rect().center();
    QTest::mousePress(inside, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 4; ++step) {
      QTest::mouseMove(inside, from + QPoint(0, dy * step / 4));
    }
    QTest::mouseRelease(inside, Qt::LeftButton, {}, from + QPoint(0, dy));
  };
  struct Case {
    const char* name;
    std::function<void()> gesture;
    bool refreshes;
  };
  const Case cases[] = {
      {"a short trackpad pull", [&] { trackpad({30, 40}); }, false},
      {"a long trackpad pull", [&] { trackpad({60, 60, 60}); }, true},
      {"one wheel notch", [&] { testing::wheelNotches(inside, QPoint(0, 1)); }, false},
      {"three wheel notches", [&] {
         for (int i = 0; i < 3; ++i) testing::wheelNotches(inside, QPoint(0, 1));
       }, true},
      {"a short drag", [&] { drag(60); }, false},
      {"a long drag", [&] { drag(240); }, true},
      // Scrolling down at the top is no pull.
      {"scrolling down", [&] { trackpad({-200}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.requests().size();
    inside = view->cards().first()->findChild<QLabel*>(QStringLiteral("feedTitle"));
    ASSERT_NE(inside, nullptr);
    c.gesture();
    if (c.refreshes) {
      // The indicator turns until the feed has come.
      ASSERT_TRUE(waitUntil([&] { return server.requests().size() == before + 1; }));
      ASSERT_TRUE(waitUntil([&] { return !view->isRefreshing(); }));
      EXPECT_FALSE(pull->indicator()->isVisible());
    } else {
      // The pull springs back and nothing is asked.
      ASSERT_TRUE(waitUntil([&] { return pull->pull() == 0; }));
      EXPECT_FALSE(pull->isRefreshing());
      runEventsFor(100);
      EXPECT_EQ(server.requests().size(), before);
    }
    EXPECT_EQ(view->cards().size(), 2);
    EXPECT_EQ(view->findChild<QScrollArea*>()->verticalScrollBar()->value(), 0);
  }
}

TEST_F(NotificationPullTest, ThePullShowsItsIndicatorWhileTheFeedIsFetched) {
  // The server keeps the answer until the test has seen the indicator turn.
  corvane::testing::Gate gate;
  server.set_handler([&](const RecordedRequest&) {
    gate.pass();
    return CannedResponse::text(R"({"items":[{"id":"news","title":"News"}]})");
  });
  // Never leaves the server's thread waiting, however the test ends.
  const auto release = qScopeGuard([&] { gate.open(); });
  const std::size_t before = server.requests().size();
  OverscrollRefresh* pull = view->pullRefresh();
  // A card is made anew when its item changes.
  const auto inside = [&]() -> QWidget* { return view->cards().first(); };
  testing::trackpadScroll(inside(), QPoint(), Qt::ScrollBegin);
  testing::trackpadScroll(inside(), QPoint(0, 80), Qt::ScrollUpdate);
  EXPECT_TRUE(pull->indicator()->isVisible());
  EXPECT_GT(pull->pull(), 0);
  testing::trackpadScroll(inside(), QPoint(0, 80), Qt::ScrollUpdate);
  testing::trackpadScroll(inside(), QPoint(), Qt::ScrollEnd);
  EXPECT_TRUE(pull->isRefreshing());
  EXPECT_TRUE(view->isRefreshing());
  EXPECT_TRUE(pull->indicator()->isVisible());
  // A second pull meanwhile starts nothing more.
  testing::trackpadScroll(inside(), QPoint(), Qt::ScrollBegin);
  testing::trackpadScroll(inside(), QPoint(0, 200), Qt::ScrollUpdate);
  testing::trackpadScroll(inside(), QPoint(), Qt::ScrollEnd);
  gate.open();
  ASSERT_TRUE(waitUntil([&] { return !pull->isRefreshing(); }));
  EXPECT_EQ(server.requests().size(), before + 1);
  EXPECT_FALSE(pull->indicator()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 1; }));
}

TEST_F(NotificationPullTest, ANewNotificationKeepsTheScrolledListAndTheCardsItShows) {
  const auto feedOf = [](int count, bool withFresh) {
    QString items;
    if (withFresh) items += QStringLiteral(R"({"id":"fresh","title":"Fresh news"},)");
    for (int i = 0; i < count; ++i) {
      items += QStringLiteral(R"({"id":"item%1","title":"Item %1","body":"Something happened."},)")
                   .arg(i);
    }
    items.chop(1);
    return QStringLiteral(R"({"items":[%1]})").arg(items).toStdString();
  };
  const auto serve = [&](std::string body) {
    server.set_handler([body](const RecordedRequest&) { return CannedResponse::text(body); });
  };
  serve(feedOf(14, false));
  await(inbox->refresh(true));
  ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 14; }));
  auto* list = view->findChild<QScrollArea*>(QStringLiteral("notificationList"));
  QWidget* content = list->widget();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 200; }));
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();
  QList<QPointer<FeedCard>> before;
  for (FeedCard* card : view->cards()) before << card;

  serve(feedOf(14, true));
  await(inbox->refresh(true));
  ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 15; }));
  const QList<FeedCard*> after = view->cards();
  EXPECT_EQ(after.first()->property("itemId").toString(), QStringLiteral("fresh"));
  // The list was not made anew: the same content, the same cards in the same order, where the
  // reader had scrolled to.
  EXPECT_EQ(list->widget(), content);
  for (int i = 0; i < before.size(); ++i) {
    ASSERT_FALSE(before[i].isNull()) << i;
    EXPECT_EQ(after[i + 1], before[i].data()) << i;
  }
  EXPECT_EQ(bar->value(), scrolled);

  // An item gone takes its card only.
  serve(feedOf(13, true));
  await(inbox->refresh(true));
  ASSERT_TRUE(waitUntil([&] { return view->cards().size() == 14; }));
  EXPECT_EQ(view->cards().first(), after.first());
  EXPECT_EQ(view->cards().last(), after[13]);
  EXPECT_TRUE(waitUntil([&] { return before.last().isNull(); }));
  EXPECT_EQ(view->emptyState(), nullptr);
}

}  // namespace
}  // namespace corvane::app

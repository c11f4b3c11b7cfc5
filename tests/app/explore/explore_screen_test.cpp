/*
 * Opens the explore page in a shown window, with the fixture's plug-ins loaded, and checks what it
 * shows and what it asks of the app. Sections and charts arrive asynchronously, so a page test
 * first polls with waitUntil and only then reads shelves, cards or bloc state. Clicks are judged
 * by what the fixture recorded: its router watcher fills the opened list and the open counters,
 * and the play callback fills the played list. The feed tests add an inbox over a loopback server,
 * with a clock they set themselves, and close it before they end.
 */
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/blocs/notification/notification_cubit.h"
#include "app/plugins/blocs/chart/chart_bloc.h"
#include "app/screens/explore/home_feed_card.h"
#include "app/services/feed/feed_service.h"
#include "app/plugins/blocs/content/content_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/explore/chart_carousel.h"
#include "app/screens/explore/home_media_card.h"
#include "app/screens/explore/home_shelves.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "tests/app/explore/explore_test_support.h"
#include "tests/app/player/player_test_support.h"
#include "app/l10n/localization_scope.h"
#include <QLabel>

namespace corvane::app::explore::testing {
namespace {

// Null means that no shelf has the title yet, so tests poll this to learn that the sections have
// arrived. If two shelves shared a title, the first would be returned.
HomeMediaShelf* shelfTitled(ExploreScreen& screen, const QString& title) {
  for (HomeMediaShelf* shelf : screen.sectionShelves()) {
    if (shelf->section().title() == title) return shelf;
  }
  return nullptr;
}

// Cards are found by object name, a kind letter before the media id: t for a track, a for an
// album, r for an artist, p for a playlist. An unknown key gives null.
HomeMediaCard* card(HomeMediaShelf* shelf, const QString& key) {
  for (HomeMediaCard* c : shelf->cards()) {
    if (c->objectName() == key) return c;
  }
  return nullptr;
}

// The shelf's order is kept, so comparing this list checks the order of the cards as well as their
// presence.
QStringList keys(HomeMediaShelf* shelf) {
  QStringList result;
  for (HomeMediaCard* c : shelf->cards()) result << c->objectName();
  return result;
}

class ExploreScreenTest : public ExploreFixture {};

TEST_F(ExploreScreenTest, ShowsTheHomeSectionsAsShelvesAndTheCarouselOfTheChartProvider) {
  auto& screen = openExplore();
  ASSERT_TRUE(waitUntil([&] { return shelfTitled(screen, QStringLiteral("For you")) != nullptr; }));
  EXPECT_EQ(screen.homeBloc().state().activePluginId, QStringLiteral("radio"));
  HomeMediaShelf* forYou = shelfTitled(screen, QStringLiteral("For you"));
  EXPECT_EQ(keys(forYou), (QStringList{"t:radio::t9", "a:radio::al2", "r:radio::ar3", "p:radio::pl1"}));
  EXPECT_EQ(card(forYou, "t:radio::t9")->data().title, QStringLiteral("Track Nine"));
  EXPECT_EQ(card(forYou, "r:radio::ar3")->data().title, QStringLiteral("Artist Three"));
  // The carousel shows every chart of the loaded provider.
  ASSERT_TRUE(waitUntil([&] { return screen.carousel()->view() != nullptr; }));
  EXPECT_EQ(screen.carousel()->chartBloc().state().activePluginId, QStringLiteral("charts"));
  EXPECT_EQ(screen.carousel()->view()->count(), 3);
  // The title bar's entries, in order: about, sleep timer, settings.
  struct Entry {
    const char* name;
    const char* tip;
    // A pointer to the fixture's counter, so the value is read after the click and not when the
    // table is built.
    const int* opened;
  };
  const Entry entries[] = {{"aboutButton", "About", &aboutOpened},
                           {"timerButton", "Sleep Timer", &timerOpened},
                           {"settingsButton", "Settings", &settingsOpened}};
  // Each button has to start further right than the one before, which proves the order. x() is
  // relative to the parent widget, so the numbers compare only between buttons of one parent.
  int left = 0;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    auto* button = screen.findChild<IconButton*>(QLatin1String(e.name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QLatin1String(e.tip));
    EXPECT_GT(button->x(), left);
    left = button->x();
    button->click();
    // There is no wait here: the click has to reach the router and its watcher before click()
    // returns.
    EXPECT_EQ(*e.opened, 1);
  }
}

TEST_F(ExploreScreenTest, CardsOpenTheirItemOrPlayTheSectionsTracks) {
  auto& screen = openExplore();
  ASSERT_TRUE(waitUntil([&] { return shelfTitled(screen, QStringLiteral("For you")) != nullptr; }));
  HomeMediaShelf* forYou = shelfTitled(screen, QStringLiteral("For you"));
  struct Case {
    const char* key;
    int kind;  // the media item's tag: album 1, artist 2, playlist 3
  };
  for (const Case& c : {Case{"a:radio::al2", 1}, Case{"r:radio::ar3", 2}, Case{"p:radio::pl1", 3}}) {
    // Emptied for each card, so the size check below sees this click alone and would also catch a
    // card that opened its page twice.
    opened.clear();
    QTest::mouseClick(card(forYou, c.key), Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1) << c.key;
    EXPECT_EQ(opened.first().item.tag(), c.kind) << c.key;
    EXPECT_EQ(opened.first().pluginId, QStringLiteral("radio"));
  }
  // A track plays instead of opening a page. The section has four cards but one track, so the
  // playlist holds 1 entry and not 4, under the section's title.
  QTest::mouseClick(card(forYou, "t:radio::t9"), Qt::LeftButton);
  ASSERT_EQ(played.size(), 1);
  EXPECT_EQ(played.first().first.name(), QStringLiteral("For you"));
  EXPECT_EQ(played.first().first.type(), PlaylistType::userPlaylist);
  ASSERT_EQ(played.first().first.tracks().size(), 1);
  EXPECT_EQ(played.first().first.tracks().first().id(), QStringLiteral("radio::t9"));
  EXPECT_EQ(played.first().second, 0);
}

TEST_F(ExploreScreenTest, AShelfWithAMoreLinkLoadsMoreOnceNearItsEnd) {
  // Narrow enough that the four cards scroll.
  auto& screen = openExplore(420, 760);
  ASSERT_TRUE(waitUntil([&] { return shelfTitled(screen, QStringLiteral("For you")) != nullptr; }));
  HomeMediaShelf* forYou = shelfTitled(screen, QStringLiteral("For you"));
  HomeMediaShelf* empty = shelfTitled(screen, QStringLiteral("Empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->cards().isEmpty());
  QScrollBar* bar = forYou->list()->horizontalScrollBar();
  // The range is known only after layout. It has to exceed the load distance, or the shelf would
  // count as near its end while still at 0 and could load before the check for four cards.
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > HomeMediaShelf::kLoadMoreDistance; }));
  EXPECT_EQ(forYou->cards().size(), 4);
  bar->setValue(bar->maximum());
  // The plug-in's next items join the shelf after the cards already there.
  ASSERT_TRUE(waitUntil([&] { return forYou->cards().size() == 5; }));
  EXPECT_EQ(keys(forYou).mid(0, 4), (QStringList{"t:radio::t9", "a:radio::al2", "r:radio::ar3", "p:radio::pl1"}));
  EXPECT_EQ(keys(forYou).last(), QStringLiteral("r:radio::more-1"));
  EXPECT_FALSE(forYou->showsMoreSpinner());
  // The answer carried no further link: scrolling to the end again asks nothing.
  EXPECT_FALSE(screen.homeBloc().state().homeSections->first().moreLink().has_value());
  // A scroll bar signals only a changed value, so it goes back to 0 first; the move to the end is
  // then certain to be a new one.
  bar->setValue(0);
  bar->setValue(bar->maximum());
  // One turn of the event loop gives a load started by the scroll the chance to appear among the
  // loading ids.
  QTest::qWait(0);
  EXPECT_TRUE(screen.homeBloc().state().loadingHomeSectionIds.isEmpty());
}

TEST_F(ExploreScreenTest, ASectionWithoutItemsSaysSoUnderItsTitle) {
  auto& screen = openExplore();
  ASSERT_TRUE(waitUntil([&] { return shelfTitled(screen, QStringLiteral("Empty")) != nullptr; }));
  struct Case {
    const char* title;
    bool empty;
  };
  for (const Case& c : {Case{"For you", false}, Case{"Empty", true}}) {
    HomeMediaShelf* shelf = shelfTitled(screen, QString::fromUtf8(c.title));
    ASSERT_NE(shelf, nullptr) << c.title;
    EXPECT_EQ(shelf->showsEmptyLine(), c.empty) << c.title;
    // The line takes the place of the row of cards; a shelf with cards shows no line.
    EXPECT_EQ(shelf->list()->isVisibleTo(shelf), !c.empty) << c.title;
    auto* line = shelf->findChild<QLabel*>(QStringLiteral("shelfEmptyLine"));
    // The label is expected in both cases. A shelf with cards hides it and does not leave it out,
    // so the test for it is visibility, not existence.
    ASSERT_NE(line, nullptr) << c.title;
    // isVisibleTo asks whether the line would show if the shelf did, so the answer does not depend
    // on the shelf itself being on screen.
    EXPECT_EQ(line->isVisibleTo(shelf), c.empty) << c.title;
    if (c.empty) EXPECT_EQ(line->text(), QStringLiteral("Nothing in this section yet."));
  }
}

TEST_F(ExploreScreenTest, WithoutAContentResolverTheSectionsAreaSaysSoAndTheCarouselStays) {
  auto& screen = openExplore();
  // The shelves have to be there first, or finding none after the unload would prove nothing.
  ASSERT_TRUE(waitUntil([&] { return !screen.sectionShelves().isEmpty(); }));
  unload(QStringLiteral("radio"), bridge::PluginType::contentResolver);
  // unload() returns when the plug-in bloc has dropped the plug-in; the page follows in its own
  // time and needs a second wait.
  ASSERT_TRUE(waitUntil([&] { return screen.board() != nullptr; }));
  EXPECT_TRUE(screen.sectionShelves().isEmpty());
  EXPECT_EQ(screen.board()->message(),
            QStringLiteral("No content plugin loaded. Load a Content Resolver in Plugin Manager."));
  // The state holds no value at all, which differs from a loaded list without sections.
  EXPECT_FALSE(screen.homeBloc().state().homeSections.has_value());
  // Unloading the chart provider empties the band.
  unload(QStringLiteral("charts"), bridge::PluginType::chartProvider);
  ASSERT_TRUE(waitUntil([&] { return screen.carousel()->view() == nullptr; }));
  EXPECT_EQ(screen.carousel()->chartBloc().state().chartsStatus, ChartStatus::initial);
}

// The service and the inbox read the clock through lambdas on the member now, so setting it moves
// the time for both, even after they are built. Inboxes made in one test share the database and
// the data directory, so a later one can find what an earlier one stored.
class HomeFeedCardTest : public ExploreFixture {
 protected:
  // The inbox over the loopback feed, at a time after the first day (the home card waits a day).
  std::unique_ptr<NotificationCubit> makeInbox(QDateTime at) {
    now = at;
    auto service = std::make_unique<feed::FeedService>(
        QString::fromStdString(server.url("/feed.json")), QString::fromStdString(dir.path().string()),
        [this] { return now; });
    auto inbox = std::make_unique<NotificationCubit>(db::SettingsDAO(db), std::move(service), nullptr,
                                                     [this] { return now; });
    // Startup is awaited so that a test refreshes or closes an inbox that has finished starting.
    player::testing::await(inbox->started());
    inbox->setPreview(false);
    return inbox;
  }
  // Invalid until makeInbox sets it.
  QDateTime now;
};

TEST_F(HomeFeedCardTest, ShowsTheHomeCardWithItsLinkAndClosesOnceTheLinkIsFollowed) {
  server.set_handler([](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text(
        R"({"items":[{"id":"news","kind":"app","title":{"de":"Neu","fr":"Nouveau"},"home":true,)"
        R"("body":"Try it","action":{"url":"https://example.org/app"}}]})");
  });
  const QDateTime first = QDateTime::fromString(QStringLiteral("2025-06-01T12:00:00Z"), Qt::ISODate);
  // This inbox is opened and closed only to have a first day. The next one starts two days later,
  // on 3 June at 12:00, when the one-day wait for the home card is over.
  makeInbox(first)->close();
  auto inbox = makeInbox(first.addDays(2));
  player::testing::await(inbox->refresh(true));
  ASSERT_TRUE(inbox->state().homeCard.has_value());

  // Declared after the inbox and so destroyed before it, together with the card, which was given a
  // bare pointer to the inbox.
  QWidget window;
  new l10n::LocalizationScope(&window, {QStringLiteral("en")});
  QStringList openedUrls;
  auto* card = new HomeFeedCard(inbox.get(), &window,
                                [&](const QString& url) { openedUrls << url; });
  card->resize(700, 100);
  window.resize(700, 120);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_TRUE(card->shown().has_value());
  EXPECT_GT(card->height(), 0);
  // A title without English falls back to the first text.
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("feedTitle"))->text(), QStringLiteral("Neu"));
  ASSERT_NE(card->actionButton(), nullptr);
  EXPECT_EQ(card->actionButton()->label(), QStringLiteral("Open"));
  card->actionButton()->click();
  EXPECT_EQ(openedUrls, QStringList{QStringLiteral("https://example.org/app")});
  // Following the link also closes the card, but not necessarily within the click, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return !card->shown().has_value(); }));
  EXPECT_EQ(card->height(), 0);
  // Closing the home card keeps the item in the inbox.
  EXPECT_EQ(inbox->state().items.size(), 1);
  inbox->close();
}

TEST_F(HomeFeedCardTest, RefreshingTheHomePageFetchesTheFeedAgain) {
  server.set_handler([](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text(R"({"items":[]})");
  });
  auto inbox = makeInbox(QDateTime::fromString(QStringLiteral("2025-06-01T12:00:00Z"), Qt::ISODate));
  // Has to be set before openExplore, which copies the pointer into the page's services.
  notifications = inbox.get();
  auto& screen = openExplore();
  ASSERT_NE(screen.pullToRefresh(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return !screen.sectionShelves().isEmpty(); }));
  const auto feedRequests = [&] {
    int count = 0;
    // rfind from position 0 can match only at the start, so this is a prefix test that also
    // accepts a query after the path. The comparison yields 0 or 1, which is added to the count.
    for (const auto& request : server.requests()) count += request.target.rfind("/feed.json", 0) == 0;
    return count;
  };
  // Requests made while the inbox and the page started are already in this number, so the test
  // relies only on the difference.
  const int before = feedRequests();
  // What a pull at the page's top runs: it ends once the feed has answered again.
  player::testing::await(screen.refresh());
  EXPECT_EQ(feedRequests(), before + 1);
  EXPECT_FALSE(screen.sectionShelves().isEmpty());
  // The inbox is local to this test, while the page belongs to the fixture and would live on until
  // TearDown. The window therefore goes first, taking the page with it, and the inbox closes
  // after.
  host.reset();
  inbox->close();
}

}  // namespace
}  // namespace corvane::app::explore::testing

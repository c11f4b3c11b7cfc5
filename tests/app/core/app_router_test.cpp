/*
 * Checks how location strings become route matches and how a built router spreads pages over one
 * root navigator and one navigator per shell branch. The table test calls the static AppRouter
 * functions without any widgets. The RouterTest cases build a real view, drive it with go,
 * pushNamed, goBranch and pop, and read back the current route, page counts and visibility. Pages
 * are fetched through the navigator that the current route's branch selects, so a wrong branch in
 * a match also breaks the page checks. The last test drives ShellBranchContainer by itself.
 */
#include "app/routes/app_router.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/routes/shell_branch_container.h"
#include "tests/app/core/core_test_support.h"
#include "app/l10n/localization_scope.h"

namespace corvane::app {
namespace {

TEST(AppRoutes, LocationsMatchTheirRouteBranchAndInputs) {
  struct Case {
    QString location;
    QString name;
    // -1 stands for the root navigator, 0 and up for a fixed shell branch, and
    // RouteMatch::shownBranch for whichever branch is on show when the page is opened.
    int branch;
    // Values are expected decoded: "Top%2050" in the location arrives as "Top 50".
    QMap<QString, QString> query;
  };
  const Case cases[] = {
      {"/AddToPlaylist", "AddToPlaylist", -1, {}},
      {"/Explore", "Explore", 0, {}},
      {"/Explore/ChartScreen?pluginId=p&chartId=c&chartTitle=Top%2050", "ChartScreen", 0,
       {{"pluginId", "p"}, {"chartId", "c"}, {"chartTitle", "Top 50"}}},
      {"/Library/PlaylistView", "PlaylistView", 1, {}},
      {"/Library/ImportProcess?pluginId=imp", "ImportProcess", 1, {{"pluginId", "imp"}}},
      {"/Library/ImportMediaFromPlatforms", "ImportMediaFromPlatforms", 1, {}},
      {"/Search?query=a%20b", "Search", 2, {{"query", "a b"}}},
      {"/LocalMusic", "LocalMusic", 3, {}},
      {"/Offline", "Offline", 4, {}},
      {"/AlbumView?pluginId=p&id=a&title=T", "AlbumView", RouteMatch::shownBranch,
       {{"pluginId", "p"}, {"id", "a"}, {"title", "T"}}},
      {"/ArtistView?pluginId=p&id=b", "ArtistView", RouteMatch::shownBranch,
       {{"pluginId", "p"}, {"id", "b"}}},
      {"/OnlPlaylistView?pluginId=p&id=c", "OnlPlaylistView", RouteMatch::shownBranch,
       {{"pluginId", "p"}, {"id", "c"}}},
      {"/SongInfo", "SongInfo", RouteMatch::shownBranch, {}},
  };
  for (const auto& c : cases) {
    auto m = AppRouter::match(c.location);
    // The lines below dereference the match, so a missing one has to end the test here.
    ASSERT_TRUE(m) << c.location.toStdString();
    EXPECT_EQ(m->name, c.name);
    EXPECT_EQ(m->branch, c.branch);
    EXPECT_EQ(m->queryParameters, c.query) << c.location.toStdString();
  }
  // Paths match case-sensitively and as a whole: "/explore" fails, and so does
  // "/Explore/PlaylistView", because PlaylistView lies under "/Library".
  for (const char* none : {"/", "/ChartScreen", "/explore", "/Explore/PlaylistView", "/Nowhere"}) {
    EXPECT_FALSE(AppRouter::match(none)) << none;
  }
  // "/" matches no route, so it needs a replacement to start from, as does an empty location. A
  // location that names a route is kept with its query.
  EXPECT_EQ(AppRouter::initialLocation("/"), "/Explore");
  EXPECT_EQ(AppRouter::initialLocation(""), "/Explore");
  EXPECT_EQ(AppRouter::initialLocation("/Search?query=x"), "/Search?query=x");
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    view.reset(router.build(key));
    new l10n::LocalizationScope(view.get(), {QStringLiteral("en")});
    view->resize(1000, 700);
    view->show();
  }
  // Finds the top page of the navigator that holds the current route: branch -1 leads to the root
  // navigator, branch 2 to that of Search. The result is null when the top page is not a
  // PlaceholderPage.
  PlaceholderPage* shown() {
    const RouteMatch route = router.current();
    Navigator* nav = route.branch < 0 ? router.rootNavigator() : router.branchNavigator(route.branch);
    return qobject_cast<PlaceholderPage*>(nav->top());
  }

  // Members are destroyed in reverse order, so the widget tree goes before the key and the router
  // it was built with.
  AppRouter router;
  NavigatorKey key;
  std::unique_ptr<QWidget> view;
};

TEST_F(RouterTest, StartsOnExploreAndBuildsOtherBranchesAtTheirFirstVisit) {
  EXPECT_EQ(key.currentState(), router.rootNavigator());
  EXPECT_EQ(router.current().name, "Explore");
  EXPECT_EQ(router.shell()->currentIndex(), 0);
  // A branch that was never shown has an empty navigator; its first page appears only with the
  // visit below.
  for (int b = 1; b < AppRouter::branchCount; ++b) EXPECT_EQ(router.branchNavigator(b)->count(), 0);
  router.shell()->goBranch(3);
  EXPECT_EQ(router.current().name, "LocalMusic");
  EXPECT_EQ(router.branchNavigator(3)->count(), 1);
  EXPECT_TRUE(router.branchNavigator(3)->isVisible());
  EXPECT_FALSE(router.branchNavigator(0)->isVisible());
  EXPECT_FALSE(router.canPop());
}

TEST_F(RouterTest, PagesGetTheirInputsWithTheDefaultsForAbsentOnes) {
  router.go("/Explore/ChartScreen");
  ASSERT_NE(shown(), nullptr);
  // Absent inputs are filled in rather than left out, with an empty string for the ids and "Chart"
  // for the title, so the page finds all three keys.
  EXPECT_EQ(shown()->route().queryParameters,
            (QMap<QString, QString>{{"pluginId", ""}, {"chartId", ""}, {"chartTitle", "Chart"}}));
  // The Explore page stays below the chart page, which makes two pages and leaves one to pop.
  EXPECT_EQ(router.branchNavigator(0)->count(), 2);
  EXPECT_TRUE(router.canPop());

  router.go("/Search");
  // "<absent>" would come back if the key were missing, so the empty result shows that the router
  // supplied it.
  EXPECT_EQ(shown()->route().query("query", "<absent>"), "");
  router.go("/Search?query=x");
  EXPECT_EQ(shown()->route().query("query"), "x");
  // Pushing a branch's own page while it is on show changes its inputs instead of stacking a copy:
  // the query goes from "x" to "y" and the count stays 1.
  router.pushNamed("Search", {{"query", "y"}});
  EXPECT_EQ(shown()->route().query("query"), "y");
  EXPECT_EQ(router.branchNavigator(2)->count(), 1);
}

TEST_F(RouterTest, EachBranchKeepsItsStackWhileAnotherIsShown) {
  router.shell()->goBranch(1);
  router.pushNamed("PlaylistView", {}, QStringLiteral("Road trip"));
  // Kept to prove by address that switching branches does not rebuild the page.
  QWidget* playlistPage = router.branchNavigator(1)->top();
  EXPECT_EQ(router.current().extra.toString(), "Road trip");

  router.shell()->goBranch(2);
  EXPECT_EQ(router.current().name, "Search");
  router.shell()->goBranch(1);
  EXPECT_EQ(router.current().name, "PlaylistView");
  EXPECT_EQ(router.branchNavigator(1)->top(), playlistPage);

  // Going to the branch's own location clears what was pushed on it; its page stays.
  QWidget* libraryPage = router.branchNavigator(1)->widget(0);
  router.go("/Library");
  EXPECT_EQ(router.branchNavigator(1)->count(), 1);
  EXPECT_EQ(router.branchNavigator(1)->widget(0), libraryPage);
}

TEST_F(RouterTest, AnItemPageGoesOnTheBranchOnShowAndPopsBackToIt) {
  for (int branch : {2, 0}) {
    router.shell()->goBranch(branch);
    const int below = router.branchNavigator(branch)->count();
    router.pushNamed("AlbumView", {{"pluginId", "p"}, {"id", "a"}}, QStringLiteral("summary"));
    EXPECT_EQ(router.current().name, "AlbumView");
    // The match for AlbumView carries shownBranch; by now it must have been replaced by the real
    // branch, 2 in the first round and 0 in the second.
    EXPECT_EQ(router.current().branch, branch);
    EXPECT_EQ(router.current().extra.toString(), "summary");
    ASSERT_NE(shown(), nullptr);
    EXPECT_EQ(shown()->route().query("id"), "a");
    EXPECT_EQ(router.branchNavigator(branch)->count(), below + 1);
    router.pushNamed("ArtistView", {{"pluginId", "p"}, {"id", "b"}});
    EXPECT_EQ(router.branchNavigator(branch)->count(), below + 2);
    router.pop();
    router.pop();
    EXPECT_EQ(router.branchNavigator(branch)->count(), below);
    EXPECT_EQ(router.shell()->currentIndex(), branch);
  }
  // Over a page that covers the shell, the item page would be hidden: that page goes first.
  router.pushNamed("AddToPlaylist");
  router.pushNamed("OnlPlaylistView", {{"pluginId", "p"}, {"id", "c"}});
  EXPECT_FALSE(router.rootNavigator()->canPop());
  EXPECT_EQ(router.current().name, "OnlPlaylistView");
}

TEST_F(RouterTest, ARootPageCoversTheShellAndPoppingItReturnsToTheBranch) {
  router.go("/Library/ImportMediaFromPlatforms");
  router.pushNamed("AddToPlaylist");
  EXPECT_EQ(router.current().name, "AddToPlaylist");
  // The shell itself is the root navigator's page 0, so one covering page gives a count of 2 and
  // index 1.
  EXPECT_EQ(router.rootNavigator()->count(), 2);
  EXPECT_EQ(router.rootNavigator()->currentIndex(), 1);
  EXPECT_FALSE(router.shell()->parent() == nullptr);
  router.pop();
  EXPECT_EQ(router.current().name, "ImportMediaFromPlatforms");
  router.pop();
  EXPECT_EQ(router.current().name, "Library");
  // Only the branch's own page is left here, and a pop must leave it in place.
  router.pop();
  EXPECT_EQ(router.current().name, "Library");
}

TEST(ShellBranchContainer, ShowsOnlyTheCurrentBranch) {
  testing::app();
  QList<QWidget*> branches = {new QWidget, new QWidget, new QWidget};
  ShellBranchContainer container(1, branches);
  // A child counts as visible only while its parents are shown, so the container has to be shown
  // before the checks.
  container.show();
  EXPECT_FALSE(branches[0]->isVisible());
  EXPECT_TRUE(branches[1]->isVisible());
  container.setCurrentIndex(2);
  EXPECT_TRUE(branches[2]->isVisible());
  EXPECT_FALSE(branches[1]->isVisible());
  EXPECT_EQ(container.branches().size(), 3);
}

}  // namespace
}  // namespace corvane::app

// The artwork that flies from a card into the page it opens and back, driven through the real
// router, search page and album, playlist and artist pages over the test content resolver.

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <functional>

#include "app/core/theme/motion.h"
#include "app/l10n/localization_scope.h"
#include "app/routes/app_router.h"
#include "app/navigation/hero_transition.h"
#include "app/screens/browse/album_view.h"
#include "app/screens/browse/artist_view.h"
#include "app/screens/browse/onl_playlist_view.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/search/search_result_card.h"
#include "app/screens/widgets/rounded_image.h"
#include "tests/app/search/search_test_support.h"

namespace corvane::app::search::testing {
namespace {

class HeroTransitionTest : public SearchFixture {
 protected:
  void SetUp() override {
    SearchFixture::SetUp();
    if (HasFatalFailure()) return;
    BrowseServices services;
    services.pluginService = service.get();
    services.plugins = pluginBloc.get();
    BrowseServices::forTesting() = services;
    view.reset(router().build(AppRouter::globalRouterKey()));
    new l10n::LocalizationScope(view.get(), {QStringLiteral("en")});
    // Tall enough for every result of the plain search to be on screen.
    view->resize(1100, 1200);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    router().shell()->goBranch(2);
  }
  void TearDown() override {
    Motion::instance().setEnabled(true);
    view.reset();
    BrowseServices::forTesting().reset();
    SearchFixture::TearDown();
  }

  static AppRouter& router() { return AppRouter::globalRouter(); }
  Navigator& navigator() const { return *router().branchNavigator(2); }
  HeroTransition& heroes() const { return navigator().heroTransition(); }
  QList<QWidget*> overlays() const { return view->findChildren<QWidget*>("heroOverlay"); }

  // The search page with the results of `query`, on top of the search branch.
  SearchScreen& search(const QString& query) {
    SearchScreenServices services;
    services.pluginService = service.get();
    services.plugins = pluginBloc.get();
    services.suggestions = suggestions.get();
    auto* screen = new SearchScreen(std::move(services), query, &navigator());
    navigator().push(screen, *AppRouter::match(QStringLiteral("/Search")));
    return *screen;
  }
  static QList<MediaCard*> cards(QWidget& page, const QString& title) {
    QList<MediaCard*> found;
    for (auto* card : page.findChildren<MediaCard*>()) {
      if (card->title() == title && card->artwork()) found << card;
    }
    return found;
  }
  template <class Page>
  Page* top() const {
    return navigator().top()->findChild<Page*>();
  }
  // Where `widget` is, in the coordinates of the app the picture flies over.
  QRect placeOf(const QWidget* widget) const {
    return {view->mapFromGlobal(widget->mapToGlobal(QPoint(0, 0))), widget->size()};
  }

  std::unique_ptr<QWidget> view;
};

TEST_F(HeroTransitionTest, OfTwoCardsForOneAlbumOnlyTheOpenedOneFliesInAndBack) {
  // The same album twice, then enough others for the results to scroll.
  std::string body = "album:al5 Same\nalbum:al5 Same\n";
  for (int i = 0; i < 40; ++i) body += "album:o" + std::to_string(i) + " Other\n";
  server.set_handler([body](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text(body);
  });
  auto& page = search(pageQuery());
  QList<MediaCard*> same;
  ASSERT_TRUE(waitUntil([&] { return (same = cards(page, "Same")).size() == 2; }));
  app::testing::drainEvents();
  EXPECT_NE(same[0]->heroTag(), same[1]->heroTag());
  // The plug-in's id, the album's media id and a number of each card's own.
  for (auto* card : same) EXPECT_TRUE(card->heroTag().startsWith("radio_album_radio::al5_"));

  const QRect tapped = placeOf(same[1]->artwork());
  QTest::mouseClick(same[1], Qt::LeftButton, {}, same[1]->rect().center());
  auto* album = top<AlbumView>();
  ASSERT_NE(album, nullptr);
  EXPECT_EQ(album->heroTag(), same[1]->heroTag());
  // The picture starts where the tapped card's artwork is, over the app, and lands on the cover,
  // which waits hidden in its place.
  ASSERT_EQ(overlays().size(), 1);
  EXPECT_EQ(heroes().overlay(), overlays().first());
  EXPECT_EQ(heroes().source(), same[1]->artwork());
  EXPECT_EQ(heroes().target(), album->cover());
  EXPECT_EQ(heroes().overlay()->geometry(), tapped);
  EXPECT_FALSE(album->cover()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr; }));
  EXPECT_TRUE(album->cover()->isVisible());
  EXPECT_TRUE(waitUntil([&] { return overlays().isEmpty(); }));

  // Back: the cover flies into the card it came from, which shows again once it is there.
  const QPointer<QWidget> cover = album->cover();
  router().pop();
  ASSERT_NE(heroes().overlay(), nullptr);
  EXPECT_EQ(heroes().target(), same[1]->artwork());
  EXPECT_FALSE(same[1]->artwork()->isVisible());
  EXPECT_TRUE(same[0]->artwork()->isVisible());
  ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr && overlays().isEmpty(); }));
  EXPECT_TRUE(same[1]->artwork()->isVisible());
  EXPECT_TRUE(waitUntil([&] { return cover.isNull(); }));

  // A card scrolled away while its album was open gets the plain way back.
  QTest::mouseClick(same[1], Qt::LeftButton, {}, same[1]->rect().center());
  ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr; }));
  auto* results = page.findChild<QScrollArea*>("searchResults");
  ASSERT_NE(results, nullptr);
  results->verticalScrollBar()->setValue(results->verticalScrollBar()->maximum());
  router().pop();
  EXPECT_EQ(heroes().overlay(), nullptr);
  EXPECT_TRUE(overlays().isEmpty());
  EXPECT_TRUE(same[1]->artwork()->isVisibleTo(&page));
}

TEST_F(HeroTransitionTest, OnlyATaggedCardFliesAndOnlyWhileTheAppAnimates) {
  auto& page = search(QStringLiteral("anything"));
  ASSERT_TRUE(waitUntil([&] {
    return cards(page, "Playlist Title").size() == 1 && cards(page, "Artist Three").size() == 1 &&
           cards(page, "Album Title").size() == 1;
  }));
  app::testing::drainEvents();
  struct Case {
    const char* what;
    std::function<void()> open;
    bool motion;
    bool flies;
  };
  const auto tap = [&](const QString& title) {
    return [&, title] {
      auto* card = cards(page, title).first();
      QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    };
  };
  const Case cases[] = {
      {"a playlist card", tap("Playlist Title"), true, true},
      // Artist cards carry no tag: the portrait's own tag finds nothing to fly from.
      {"an artist card", tap("Artist Three"), true, false},
      {"the album's route without a tag",
       [] {
         router().pushNamed("AlbumView", {{"pluginId", "radio"}, {"id", "al2"}},
                            QVariant::fromValue(bridge::AlbumSummary(
                                "al2", "Plain", {}, std::nullopt, std::nullopt, std::nullopt,
                                std::nullopt)));
       },
       true, false},
      {"an album card with the desktop's animations off", tap("Album Title"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Motion::instance().setEnabled(c.motion);
    const int below = navigator().count();
    c.open();
    ASSERT_EQ(navigator().count(), below + 1);
    EXPECT_EQ(heroes().overlay() != nullptr, c.flies);
    EXPECT_EQ(overlays().size(), c.flies ? 1 : 0);
    QWidget* landing = heroes().target();
    if (c.flies) {
      auto* playlist = top<OnlPlaylistView>();
      ASSERT_NE(playlist, nullptr);
      EXPECT_EQ(landing, playlist->cover());
      EXPECT_EQ(heroes().source(), cards(page, "Playlist Title").first()->artwork());
      ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr; }));
      EXPECT_TRUE(playlist->cover()->isVisible());
    } else if (auto* album = top<AlbumView>()) {
      EXPECT_TRUE(album->cover()->isVisibleTo(album));
    }
    router().pop();
    EXPECT_EQ(heroes().overlay() != nullptr, c.flies);
    ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr && overlays().isEmpty(); }));
    for (auto* card : page.findChildren<MediaCard*>()) {
      EXPECT_TRUE(card->artwork()->isVisible()) << card->title().toStdString();
    }
  }
}

TEST_F(HeroTransitionTest, ThePictureNeverOutlivesTheFlightsPage) {
  auto& page = search(QStringLiteral("anything"));
  ASSERT_TRUE(waitUntil([&] { return cards(page, "Album Title").size() == 1; }));
  app::testing::drainEvents();
  auto* card = cards(page, "Album Title").first();
  struct Case {
    const char* what;
    std::function<void()> interrupt;
    bool returnsToSearch;
  };
  const Case cases[] = {
      {"popped at once", [] { router().pop(); }, true},
      {"another page pushed over it and both popped at once",
       [] {
         router().pushNamed("AlbumView", {{"pluginId", "radio"}, {"id", "al9"}});
         router().pop();
         router().pop();
       },
       true},
      {"another branch shown", [] { router().shell()->goBranch(0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    router().shell()->goBranch(2);
    const int below = navigator().count();
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
    ASSERT_NE(heroes().overlay(), nullptr);
    const QPointer<AlbumView> album = top<AlbumView>();
    ASSERT_FALSE(album.isNull());
    c.interrupt();
    ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr && overlays().isEmpty(); }));
    EXPECT_TRUE(card->artwork()->isVisibleTo(&page));
    if (c.returnsToSearch) {
      EXPECT_EQ(navigator().count(), below);
      EXPECT_TRUE(waitUntil([&] { return album.isNull(); }));
    } else {
      // The page stays on its branch with its cover in place for when it is shown again.
      ASSERT_FALSE(album.isNull());
      EXPECT_TRUE(album->cover()->isVisibleTo(album));
      router().shell()->goBranch(2);
      router().pop();
      ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr && overlays().isEmpty(); }));
    }
  }
}

TEST_F(HeroTransitionTest, AnArtistsPortraitFliesIntoThePageOfTheSameArtist) {
  search(QStringLiteral("anything"));
  router().pushNamed("ArtistView", {{"pluginId", "radio"}, {"id", "ar9"}});
  ArtistView* first = top<ArtistView>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(heroes().overlay(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return first->bodyKind() == "tabs"; }));
  auto* portrait = first->findChild<RoundedImage*>("artistPortrait");
  // The loaded summary's id names the portrait, and a page opened by that id finds it.
  EXPECT_EQ(HeroTransition::tagOf(portrait), "radio_artist_radio::ar9");
  router().pushNamed("ArtistView", {{"pluginId", "radio"}, {"id", "radio::ar9"}});
  ArtistView* second = top<ArtistView>();
  ASSERT_NE(second, nullptr);
  ASSERT_NE(heroes().overlay(), nullptr);
  EXPECT_EQ(heroes().source(), portrait);
  EXPECT_EQ(heroes().target(), second->findChild<RoundedImage*>("artistPortrait"));
  ASSERT_TRUE(waitUntil([&] { return heroes().overlay() == nullptr; }));
  EXPECT_TRUE(heroes().target() == nullptr &&
              second->findChild<RoundedImage*>("artistPortrait")->isVisible());
}

}  // namespace
}  // namespace corvane::app::search::testing


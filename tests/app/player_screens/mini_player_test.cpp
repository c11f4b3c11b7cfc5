#include <gtest/gtest.h>

#include <QLabel>
#include <QFontMetrics>
#include <QScopeGuard>
#include <QTest>

#include "app/l10n/localization_scope.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/mini_player_widget.h"
#include "app/screens/player/player_view_activity.h"
#include "app/screens/widgets/icon_button.h"
#include "tests/app/player_screens/player_screens_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::waitUntil;

class MiniPlayerTest : public testing::PlayerScreensTest {
 protected:
  MiniPlayerWidget* makeMini(int windowWidth = 1000) {
    auto* window = keep(new QWidget);
    window->resize(windowWidth, 200);
    auto* widget = new MiniPlayerWidget(*cubit, *mini, overlay,
                                        [this](bridge::Track t) { added.push_back(t.id()); },
                                        window);
    widget->setGeometry(0, 100, windowWidth, 72);
    window->show();
    return widget;
  }
  QStringList added;
};

TEST_F(MiniPlayerTest, ShowsThePlayingTrackAndItsProgressAndPlaysAndPauses) {
  MiniPlayerWidget* widget = makeMini();
  EXPECT_EQ(widget->card(), nullptr);
  EXPECT_EQ(widget->height(), 0);

  play({tone("p::1", 60)});
  ASSERT_TRUE(waitUntil([&] { return widget->card() && widget->height() == 72; }));
  MiniPlayerCard* card = widget->card();
  EXPECT_EQ(card->titleLabel()->text(), "Song p::1");
  EXPECT_TRUE(card->waving());
  ASSERT_TRUE(waitUntil([&] { return card->playedFraction() > 0; }));
  EXPECT_EQ(card->slot(), MiniPlayerCard::Slot::playPause);
  EXPECT_EQ(card->playPauseButton()->glyph(), Glyph::pause);

  QTest::mouseClick(card->playPauseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !music->engine().playing() && !card->state().isPlaying; }));
  EXPECT_EQ(card->playPauseButton()->glyph(), Glyph::play);
  EXPECT_FALSE(card->waving());
  EXPECT_FALSE(overlay.state()) << "a control's tap does not open the full player";

  QTest::mouseClick(card->playPauseButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return music->engine().playing(); }));

  QTest::mouseClick(card->addButton(), Qt::LeftButton);
  EXPECT_EQ(added, QStringList{"p::1"});
}

TEST_F(MiniPlayerTest, ATapOnAnArtistOpensTheArtistsPageInPlaceOfTheFullPlayer) {
  // The plug-in "p" is loaded; the pages it would open are noted.
  Cubit<plugins::PluginState> plugins(
      plugins::PluginState{}.copyWith({.loadedPluginIds = plugins::OrderedIdSet({"p"})}));
  QList<std::pair<QString, QMap<QString, QString>>> opened;
  BrowseServices services;
  services.plugins = &plugins;
  BrowseServices::forTesting() = services;
  // The page opens through the app's router, built but not shown (the card keeps the pointer).
  auto& router = AppRouter::globalRouter();
  std::unique_ptr<QWidget> routerView(router.build(AppRouter::globalRouterKey()));
  new l10n::LocalizationScope(routerView.get(), {QStringLiteral("en")});
  QObject::connect(&router, &AppRouter::locationChanged, routerView.get(), [&] {
    opened.append({router.current().name, router.current().queryParameters});
  });
  const auto restore = qScopeGuard([] { BrowseServices::forTesting().reset(); });

  MiniPlayerWidget* widget = makeMini();
  bridge::Track track = tone("p::1", 60);
  track = bridge::Track(
      track.id(), track.title(),
      bridge::SharedList<bridge::ArtistSummary>(
          {bridge::ArtistSummary("p::a1", "First", std::nullopt, std::nullopt, std::nullopt),
           bridge::ArtistSummary("x::a2", "Second", std::nullopt, std::nullopt, std::nullopt)}),
      bridge::AlbumSummary("p::al", "Album", {}, std::nullopt, std::nullopt, std::nullopt,
                           std::nullopt),
      track.durationMs(), track.thumbnail(), track.url(), track.isExplicit(), track.lyrics());
  play({track});
  // The card fully up, so the names stay where the pointer goes.
  ASSERT_TRUE(waitUntil(
      [&] { return widget->card() && widget->card()->artistLabel() && widget->height() == 72; }));
  InlineMetadataText* links = widget->card()->artistLabel();
  EXPECT_EQ(links->plainText(), "First, Second") << "the artists without the album";
  EXPECT_TRUE(links->segments()[0].isLink());
  EXPECT_FALSE(links->segments()[2].isLink()) << "its plug-in is not loaded";

  // A click on the first name, as the pointer makes it.
  const QPoint onFirst(QFontMetrics(links->font()).horizontalAdvance("Fi"), links->height() / 2);
  // The pointer rests there, moving by a pixel, as a hand does: a move that arrives while the
  // card still lays its line out again is lost with the old text, and a second move to the same
  // point would not be delivered at all.
  int nudge = 0;
  ASSERT_TRUE(waitUntil([&] {
    QTest::mouseMove(links, onFirst + QPoint(nudge++ % 2, 0));
    return links->hoveredSegment() == 0;
  }));
  QTest::mouseClick(links, Qt::LeftButton, {}, onFirst);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].first, browse_routes::artist);
  EXPECT_EQ(opened[0].second.value("id"), "p::a1");
  EXPECT_EQ(opened[0].second.value("pluginId"), "p");
  EXPECT_FALSE(overlay.state()) << "the tap opens the artist's page, not the full player";

  // A click beside the names still opens the full player.
  QTest::mouseClick(widget->card()->titleLabel(), Qt::LeftButton);
  EXPECT_TRUE(overlay.state());
  EXPECT_EQ(opened.size(), 1);
}

TEST_F(MiniPlayerTest, ATapOrAnUpwardFlingOpensTheFullPlayer) {
  MiniPlayerWidget* widget = makeMini();
  play({tone("p::1", 60)});
  ASSERT_TRUE(waitUntil([&] { return widget->card() != nullptr; }));
  MiniPlayerCard* card = widget->card();
  // On the title: the text takes no click of its own.
  QTest::mouseClick(card->titleLabel(), Qt::LeftButton);
  EXPECT_TRUE(overlay.state());

  const struct {
    double velocity;
    bool opens;
  } flings[] = {{-150, false}, {-250, true}, {400, false}};
  for (const auto& fling : flings) {
    overlay.hidePlayer();
    card->endVerticalDrag(fling.velocity);
    EXPECT_EQ(overlay.state(), fling.opens) << fling.velocity;
  }
}

TEST_F(MiniPlayerTest, ASidewaysDragSkipsPastItsThresholdAndSnapsBack) {
  MiniPlayerWidget* widget = makeMini();
  play({tone("p::1", 60), tone("p::2", 60), tone("p::3", 60)});
  ASSERT_TRUE(waitUntil([&] { return widget->card() != nullptr; }));
  MiniPlayerCard* card = widget->card();
  auto current = [&] { return music->currentMedia().id(); };

  // 90 px of movement is 76.5 px of offset: too little, released slowly.
  card->dragBy(-90);
  EXPECT_DOUBLE_EQ(card->dragOffset(), -76.5);
  card->endHorizontalDrag(0);
  ASSERT_TRUE(waitUntil([&] { return card->dragOffset() == 0; }));
  EXPECT_EQ(current(), "p::1");

  card->dragBy(-100);
  EXPECT_DOUBLE_EQ(card->dragOffset(), -85);
  card->endHorizontalDrag(0);
  ASSERT_TRUE(waitUntil([&] { return current() == "p::2"; }));

  // A quick flick skips even when the card barely moved.
  card->dragBy(10);
  card->endHorizontalDrag(700);
  ASSERT_TRUE(waitUntil([&] { return current() == "p::1"; }));

  // And with the mouse: a drag to the left of 120 px.
  ASSERT_TRUE(waitUntil([&] { return card->dragOffset() == 0; }));
  const QPoint from(card->width() / 2, 36);
  QTest::mousePress(card, Qt::LeftButton, {}, from);
  for (int dx = 10; dx <= 120; dx += 10) QTest::mouseMove(card, from - QPoint(dx, 0));
  QTest::mouseRelease(card, Qt::LeftButton, {}, from - QPoint(120, 0));
  ASSERT_TRUE(waitUntil([&] { return current() == "p::2"; }));
  EXPECT_FALSE(overlay.state());
}

TEST_F(MiniPlayerTest, PreviousAndNextShowOnlyOnDesktopWidths) {
  play({tone("p::1", 60)});
  for (const auto& [width, shown] : {std::pair{1000, true}, {800, false}, {2000, false}}) {
    MiniPlayerWidget* widget = makeMini(width);
    ASSERT_TRUE(waitUntil([&] { return widget->card() && widget->card()->isVisible(); }));
    EXPECT_EQ(widget->card()->previousButton()->isVisible(), shown) << width;
    EXPECT_EQ(widget->card()->nextButton()->isVisible(), shown) << width;
  }
}

TEST_F(MiniPlayerTest, TheSlotShowsTheSpinnerWhileLoadingAndReplayOnceFinished) {
  MiniPlayerWidget* widget = makeMini();
  play({tone("p::1", 60)});
  // Measured once the card has risen whole (it fades in as it rises) and the track has loaded
  // (while it loads the slot holds the spinner, without the circle).
  ASSERT_TRUE(waitUntil([&] {
    return widget->card() && widget->height() == MiniPlayerCard::cardHeight &&
           widget->card()->slot() == MiniPlayerCard::Slot::playPause;
  }));
  MiniPlayerCard* card = widget->card();
  // The glass circle of the play/pause form, seen inside its edge beside the glyph: the spinner
  // and the replay control stand on the card without it.
  const QPoint inCircle = card->playPauseButton()->parentWidget()->mapTo(card, QPoint(6, 21));
  const auto shade = [&] { return card->grab().toImage().pixelColor(inCircle).lightness(); };
  const int circled = shade();
  blocs::MiniPlayerState state = card->state();
  state.isBuffering = true;
  card->setState(state);
  EXPECT_EQ(card->slot(), MiniPlayerCard::Slot::spinner);
  const int spinner = shade();
  EXPECT_LT(spinner, circled - 8);
  state.isBuffering = false;
  state.isCompleted = true;
  card->setState(state);
  EXPECT_EQ(card->slot(), MiniPlayerCard::Slot::replay);
  EXPECT_EQ(shade(), spinner);
  EXPECT_FALSE(card->showsProgressLine());
  await(music->seek(std::chrono::seconds(20)));
  ASSERT_TRUE(waitUntil([&] { return positionSeconds() >= 20; }));
  QTest::mouseClick(card->replayButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return positionSeconds() < 5; }));
}

TEST_F(MiniPlayerTest, TheProgressLineStopsFollowingWhileItsLayerIsCovered) {
  auto* window = keep(new QWidget);
  window->resize(900, 200);
  auto* inner = new MiniPlayerWidget(*cubit, *mini, overlay, {});
  auto* marker = new PlayerViewActivity(true, inner, window);
  marker->setGeometry(0, 0, 900, 100);
  window->show();
  play({tone("p::1", 60)});
  ASSERT_TRUE(waitUntil([&] { return inner->card() && inner->card()->playedFraction() > 0; }));
  marker->setActive(false);
  const double frozen = inner->card()->playedFraction();
  const double at = positionSeconds();
  ASSERT_TRUE(waitUntil([&] { return positionSeconds() > at + 0.5; }));
  EXPECT_EQ(inner->card()->playedFraction(), frozen);
  marker->setActive(true);
  ASSERT_TRUE(waitUntil([&] { return inner->card()->playedFraction() > frozen; }));
}

TEST(PlayerViewActivityTest, CountsAsActiveWithoutAMarkerAndNotifiesOnlyOnChange) {
  player::testing::app();
  QWidget loose;
  EXPECT_TRUE(PlayerViewActivity::isActive(&loose));
  auto* child = new QWidget;
  PlayerViewActivity marker(true, child);
  int notified = 0;
  QObject::connect(&marker, &PlayerViewActivity::activeChanged, [&] { ++notified; });
  marker.setActive(false);
  marker.setActive(false);
  EXPECT_EQ(notified, 1);
  EXPECT_FALSE(PlayerViewActivity::isActive(child));
}

}  // namespace
}  // namespace corvane::app

#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>

#include "app/routes/global_footer.h"
#include "app/screens/player/ambient_artwork_texture.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/mini_player_widget.h"
#include "app/screens/player/player_overlay_wrapper.h"
#include "app/screens/widgets/window_frame.h"
#include "app/services/keyboard_shortcuts_service.h"
#include "tests/app/player_screens/player_screens_support.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using testing::waitUntil;

using ShellTest = testing::PlayerScreensTest;

TEST_F(ShellTest, TheShellHoldsTheMiniPlayerUnderItsBodyAndTheFullPlayerOverIt) {
  auto* body = new QWidget;
  auto* footer = keep(new GlobalFooter(body));
  footer->attachPlayer(*cubit, *mini, overlay);
  footer->resize(1000, 700);
  footer->show();
  ASSERT_NE(footer->miniPlayer(), nullptr);
  // The keyboard's player keys act on this footer's overlay.
  ASSERT_TRUE(KeyboardShortcutsHandler::playerOverlayAccessor());
  EXPECT_EQ(KeyboardShortcutsHandler::playerOverlayAccessor()(), footer->overlayCubit());

  play({tone("p::1", 60)});
  ASSERT_TRUE(waitUntil([&] { return footer->miniPlayer()->card() != nullptr; }));
  ASSERT_TRUE(waitUntil([&] { return footer->miniPlayer()->height() == MiniPlayerCard::cardHeight; }));
  EXPECT_GE(footer->miniPlayer()->mapTo(footer, QPoint(0, 0)).y(),
            body->mapTo(footer, QPoint(0, body->height())).y())
      << "below the body";

  QTest::mouseClick(footer->miniPlayer()->card()->titleLabel(), Qt::LeftButton);
  PlayerOverlayWrapper* wrapper = footer->overlayWrapper();
  ASSERT_TRUE(waitUntil([&] { return wrapper->fullyShown(); }));
  // The full player asks the window frame for the immersive caption.
  EXPECT_NE(dynamic_cast<ImmersiveCaption*>(wrapper->playerPage()), nullptr);
  footer->overlayCubit()->hidePlayer();
  ASSERT_TRUE(waitUntil([&] { return !wrapper->playerActive(); }));
}

TEST_F(ShellTest, NarrowWindowsShowTheBarUnderTheMiniPlayerAndWideOnesTheRail) {
  auto* body = new QWidget;
  auto* rail = new QWidget(body);
  auto* bar = new QWidget;
  auto* footer = keep(new GlobalFooter(body, rail, bar));
  footer->attachPlayer(*cubit, *mini, overlay);
  footer->show();
  for (const auto& [width, narrow] : {std::pair{599, true}, {600, false}, {1200, false}}) {
    footer->resize(width, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->isVisible(), narrow) << width;
    EXPECT_EQ(rail->isVisible(), !narrow) << width;
  }
  footer->resize(599, 700);
  play({tone("p::1", 60)});
  ASSERT_TRUE(waitUntil([&] { return footer->miniPlayer()->height() == MiniPlayerCard::cardHeight; }));
  // The footer lays itself out again in a posted event after the card's height changed.
  const auto miniPlayerBottom = [&] {
    return footer->miniPlayer()->mapTo(footer, QPoint(0, MiniPlayerCard::cardHeight)).y();
  };
  EXPECT_TRUE(waitUntil([&] {
    return miniPlayerBottom() <= bar->mapTo(footer, QPoint(0, 0)).y();
  })) << "the mini player sits above the bar: " << miniPlayerBottom() << " vs "
      << bar->mapTo(footer, QPoint(0, 0)).y();
}

TEST(AmbientArtworkTextureTest, BlursEachArtworkOnceAndShowsNothingWithoutOne) {
  player::testing::app();
  corvane::testing::TempDir dir;
  QImage wide(400, 100, QImage::Format_RGB32);
  wide.fill(Qt::red);
  const QString path = QString::fromStdString((dir.path() / "wide.png").string());
  ASSERT_TRUE(wide.save(path));

  AmbientArtworkTexture empty(QString{});
  EXPECT_TRUE(empty.texture().isNull());

  const int before = AmbientArtworkTexture::texturesMade();
  AmbientArtworkTexture first(path);
  ASSERT_TRUE(waitUntil([&] { return !first.texture().isNull(); }));
  EXPECT_EQ(first.texture().size(), QSize(256, 256)) << "a wide artwork is squeezed square";
  const QColor middle = first.texture().pixelColor(128, 128);
  EXPECT_GT(middle.red(), 200);
  AmbientArtworkTexture second(path);
  ASSERT_TRUE(waitUntil([&] { return !second.texture().isNull(); }));
  EXPECT_EQ(AmbientArtworkTexture::texturesMade(), before + 1);
}

}  // namespace
}  // namespace corvane::app

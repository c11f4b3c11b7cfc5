/*
 * Checks how colours are drawn out of artwork, first the single glow colour, then the palette with
 * its roles, and lastly how links are opened. Picking is tested on raw pixels and painted images,
 * loading on a loopback server, a saved file and an address that cannot be loaded. Glow colours
 * stay in a cache between calls, so the steps of the cache test depend on their order. The moc
 * include at the end is needed because a class with Q_OBJECT is declared in this source.
 */
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

#include "app/utils/artwork_glow_color.h"
#include "app/utils/image_assets.h"
#include "app/utils/launch_url.h"
#include "app/utils/load_image.h"
#include "app/utils/pallete_generator.h"
#include "tests/app/utils/image_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

// Bytes go out as red, green, blue, alpha. The whole list is repeated, so two colours with a
// repeat of 10 give 20 alternating pixels, 80 bytes.
QByteArray pixels(std::initializer_list<std::array<uchar, 4>> list, int repeat = 1) {
  QByteArray out;
  for (int i = 0; i < repeat; ++i) {
    for (const auto& p : list) out.append(reinterpret_cast<const char*>(p.data()), 4);
  }
  return out;
}

TEST(ArtworkGlowColor, PicksABrightenedSaturatedColour) {
  // Alpha 0 and alpha 127 both count for nothing, which leaves no pixel to pick from and white as
  // the answer.
  EXPECT_EQ(ArtworkGlowColor::_pick(pixels({{255, 0, 0, 0}, {0, 0, 255, 127}}, 10)),
            QColor(255, 255, 255));
  EXPECT_EQ(ArtworkGlowColor::_pick(pixels({{128, 128, 128, 255}}, 10)),
            QColor::fromRgba(0xFFDDE4F0));

  const QColor red = ArtworkGlowColor::_pick(pixels({{255, 0, 0, 255}}, 10));
  EXPECT_NEAR(red.hsvHueF(), 0.0, 1e-3);
  EXPECT_NEAR(red.hsvSaturationF(), 0.85, 1e-3);
  EXPECT_NEAR(red.valueF(), 0.95, 1e-3);
  EXPECT_EQ(red.alpha(), 255);

  // Saturated pixels outweigh grey ones; dark ones do not count at all.
  const QColor blueish =
      ArtworkGlowColor::_pick(pixels({{0, 0, 200, 255}, {100, 100, 100, 255}, {20, 0, 0, 255}}, 5));
  // The hue shows that the dark pixels were left out: a plain mean of all three colours is about
  // (40, 33, 100), hue 246 degrees, which is 0.017 off and beyond the tolerance.
  EXPECT_NEAR(blueish.hsvHueF(), 240.0 / 360, 1e-2);
  // Too few saturated pixels to lead: the plain average, here nearly grey.
  const QColor faint =
      ArtworkGlowColor::_pick(pixels({{120, 100, 100, 255}, {100, 100, 100, 255}}, 1));
  EXPECT_EQ(faint, QColor::fromRgba(0xFFDDE4F0));
}

TEST(ArtworkGlowColor, DecodesOncePerArtworkAndKeepsTheNewest) {
  testing::app();
  corvane::testing::LoopbackHttpServer server([](const corvane::testing::RecordedRequest&) {
    corvane::testing::CannedResponse ok;
    ok.body = testing::png(testing::filled(QColor(0, 160, 0)));
    return ok;
  });
  const QString url = QString::fromStdString(server.url("/cover.png"));
  std::optional<QColor> first, second;
  // Both calls are made before either is awaited, so the second has to share the work of the
  // first; the single request counted below checks this.
  auto one = ArtworkGlowColor::resolve(url);
  auto two = ArtworkGlowColor::resolve(url);
  first = testing::await(std::move(one));
  second = testing::await(std::move(two));
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_NEAR(first->hsvHueF(), 1.0 / 3, 1e-2);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(ArtworkGlowColor::cached(url), first);
  EXPECT_EQ(testing::await(ArtworkGlowColor::resolve("")), std::nullopt);

  // Texts that name nothing decode the placeholder, one cache entry each.
  for (int i = 0; i < ArtworkGlowColor::kCacheSize; ++i) {
    EXPECT_TRUE(testing::await(ArtworkGlowColor::resolve(QString("nothing %1").arg(i))));
  }
  // Exactly kCacheSize newer entries push out the cover, the oldest, while the first of them still
  // fits.
  EXPECT_EQ(ArtworkGlowColor::cached(url), std::nullopt);
  EXPECT_TRUE(ArtworkGlowColor::cached("nothing 0"));

  const QString missing = QString::fromStdString(server.url("/missing.png"));
  server.set_handler([](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text("no", 404);
  });
  EXPECT_EQ(testing::await(ArtworkGlowColor::resolve(missing)), std::nullopt);
  EXPECT_EQ(ArtworkGlowColor::cached(missing), std::nullopt);
}

TEST(Palette, FindsTheDominantAndTheRoleColours) {
  QImage image(100, 100, QImage::Format_ARGB32);
  image.fill(QColor(20, 60, 220));  // vibrant blue, most of the image
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 100; ++x) image.setPixelColor(x, y, QColor(90, 100, 110));  // muted
  }
  // Clear pixels must not become a colour: 6,000 pixels stay blue, 3,000 are muted and 1,000 are
  // clear, yet the palette has two entries.
  for (int y = 30; y < 40; ++y) {
    for (int x = 0; x < 100; ++x) image.setPixelColor(x, y, QColor(0, 0, 0, 0));
  }
  const ColorPalette palette = ColorPalette::fromImage(image);
  ASSERT_TRUE(palette.dominantColor);
  EXPECT_GT(palette.dominantColor->color.blue(), 200);
  ASSERT_TRUE(palette.vibrantColor);
  EXPECT_EQ(palette.vibrantColor->color, palette.dominantColor->color);
  ASSERT_TRUE(palette.mutedColor);
  EXPECT_LT(palette.mutedColor->color.hslSaturationF(), 0.4);
  EXPECT_EQ(palette.paletteColors.size(), 2);

  QImage many(64, 64, QImage::Format_ARGB32);
  // Hues run from 0 to 315 and values from 60 to 249, far more colours than the 16 a palette may
  // hold.
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x)
      many.setPixelColor(x, y, QColor::fromHsv((x * 5) % 360, 200, 60 + y * 3));
  }
  EXPECT_LE(ColorPalette::fromImage(many).paletteColors.size(), 16);
  EXPECT_EQ(ColorPalette::fromImage(many), ColorPalette::fromImage(many));
}

TEST(Palette, ArtworkThatCannotBeLoadedGivesThePlaceholdersPalette) {
  testing::app();
  corvane::testing::TempDir dir;
  const QString cover = testing::folderOf(dir) + "/cover.png";
  testing::filled(QColor(200, 30, 30)).save(cover);
  const ColorPalette fromFile = testing::await(getPalleteFromImage(cover));
  ASSERT_TRUE(fromFile.dominantColor);
  EXPECT_GT(fromFile.dominantColor->color.red(), 180);

  const ColorPalette placeholder = ColorPalette::fromImage(appAssetImage(kLogoAsset));
  // Without this check the comparison below could pass on two empty palettes.
  EXPECT_FALSE(placeholder.paletteColors.isEmpty());
  EXPECT_EQ(testing::await(getPalleteFromImage("http://127.0.0.1:1/none.png")), placeholder);
}

class LinkCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  void open(const QUrl& url) { opened << url; }
};

TEST(LaunchUrl, OpensLinksAndLogsRefusals) {
  testing::app();
  LinkCatcher catcher;
  // The slot is found by its name at run time, so renaming it would still compile but catch
  // nothing.
  QDesktopServices::setUrlHandler("corvane-test", &catcher, "open");
  testing::LogCapture log;
  EXPECT_TRUE(launch_Url(QUrl("corvane-test://page")));
  EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("corvane-test://page")});
  QDesktopServices::unsetUrlHandler("corvane-test");

  // The offscreen platform opens nothing.
  EXPECT_FALSE(launch_Url(QUrl("https://example.org/about")));
  EXPECT_TRUE(log.contains("launch_Url: Could not launch https://example.org/about"))
      << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace corvane::app

#include "artwork_color_test.moc"

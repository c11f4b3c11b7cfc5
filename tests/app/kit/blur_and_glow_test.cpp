/*
 * Checks the artwork blur, its cache and the radial glow by reading single pixels of images drawn
 * in memory. The blur is judged on a picture with one hard edge, the cache by counting the blurs
 * made and by what is still found after it overflows, and the glow at chosen distances from its
 * centre. The blur and glow tests also save their image in the build's tests folder.
 */
#include <QPainter>
#include <gtest/gtest.h>

#include "app/core/theme/app_theme.h"
#include "app/screens/player/blur_cache.h"
#include "app/screens/widgets/radial_glow.h"
#include "tests/app/kit/kit_test_support.h"

namespace corvane::app {
namespace {

// Left half black, right half white.
QImage halves(int side) {
  // With an odd side the white half is the wider one: a side of 5 gives 2 black columns and 3
  // white.
  QImage image(side, side, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QPainter p(&image);
  p.fillRect(side / 2, 0, side - side / 2, side, Qt::white);
  return image;
}

TEST(BlurCacheTest, BlursSoftlyAcrossEdgesAndKeepsFlatAreasFlat) {
  const BlurSpec spec{QSize(200, 200), 10, 24};
  // The edge at x 200 of the 400 px source falls at x 100 of the 200 px result, which is where the
  // checks below expect it.
  const QImage blurred = BlurCache::blur(halves(400), spec);
  ASSERT_EQ(blurred.size(), QSize(200, 200));
  blurred.save(QStringLiteral(CORVANE_BINARY_DIR "/tests/kit_blur.png"));
  const int y = 100;
  // Far from the edge the colours stay; across it they ramp without steps or overshoot.
  EXPECT_LT(qGray(blurred.pixel(10, y)), 12);
  EXPECT_GT(qGray(blurred.pixel(190, y)), 243);
  const int middle = qGray(blurred.pixel(100, y));
  EXPECT_NEAR(middle, 128, 30);
  // Starts below any grey value, so the first comparison holds. After that, each pixel must be at
  // least as light as its left neighbour.
  int previous = -1;
  for (int x = 60; x < 140; ++x) {
    const int g = qGray(blurred.pixel(x, y));
    EXPECT_GE(g, previous) << "at x " << x;
    previous = g;
  }
  EXPECT_LT(qGray(blurred.pixel(85, y)), middle - 20) << "soft, not a blur of the whole image";

  // Transparent artwork shows the matte.
  QImage clear(50, 50, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  const QImage matted = BlurCache::blur(clear, {QSize(20, 20), 4, 0, Qt::blue});
  EXPECT_EQ(matted.pixelColor(10, 10).rgba(), QColor(Qt::blue).rgba());
  EXPECT_TRUE(BlurCache::blur(QImage(), spec).isNull());
}

TEST(BlurCacheTest, BlursOncePerAddressAndSizeWithinItsBound) {
  const QImage cover = halves(64);
  const BlurSpec small{QSize(32, 32), 6, 0};
  const BlurSpec large{QSize(64, 64), 6, 0};
  // 32 x 32 x 4 bytes = 4 KiB per small blur: room for four.
  BlurCache cache(16 * 1024);
  // The counter is shared by all caches in the process, so the test compares differences and not
  // totals.
  const int before = BlurCache::blursMade();
  const QImage first = cache.blurred("https://a/cover.jpg", cover, small);
  const QImage again = cache.blurred("https://a/cover.jpg", cover, small);
  EXPECT_EQ(BlurCache::blursMade(), before + 1);
  EXPECT_EQ(first, again);
  EXPECT_TRUE(cache.find("https://b/cover.jpg", small).isNull());
  EXPECT_TRUE(cache.find("https://a/cover.jpg", large).isNull()) << "another size is another blur";
  cache.blurred("https://a/cover.jpg", cover, large);
  EXPECT_EQ(BlurCache::blursMade(), before + 2);

  // The bound pushes out the least recently used first.
  BlurCache bounded(16 * 1024);
  for (int i = 0; i < 4; ++i) bounded.blurred(QString("cover-%1").arg(i), cover, small);
  ASSERT_FALSE(bounded.find("cover-0", small).isNull());  // now the most recently used
  // Four blurs of 4 KiB fill the 16 KiB exactly, so a fifth needs one to go. The lookup above made
  // the order, oldest first, 1, 2, 3, 0, so cover-1 is pushed out.
  bounded.blurred("cover-4", cover, small);
  EXPECT_FALSE(bounded.find("cover-0", small).isNull());
  EXPECT_TRUE(bounded.find("cover-1", small).isNull());
  EXPECT_LE(bounded.count(), 4);
}

TEST(RadialGlowTest, FadesFromItsColourToNothingAtTheRadius) {
  testing::app();
  QImage canvas(101, 101, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor accent = AppColors::accent;
  paintRadialGlow(p, QPointF(50.5, 50.5), 50, accent, 0.5);
  p.end();
  canvas.save(QStringLiteral(CORVANE_BINARY_DIR "/tests/kit_glow.png"));
  // Pixel 50 has its middle at 50.5, exactly on the glow's centre. Pixel 70 is 20 away, inside the
  // solid part that ends at 25, and pixel 88 is 38 away, about halfway through the fade.
  const QColor centre = canvas.pixelColor(50, 50);
  EXPECT_EQ(centre.rgba(), accent.rgba());
  EXPECT_EQ(canvas.pixelColor(70, 50).rgba(), accent.rgba()) << "solid out to half the radius";
  const QColor fading = canvas.pixelColor(88, 50);
  EXPECT_GT(fading.alpha(), 0);
  EXPECT_LT(fading.alpha(), 255);
  // The fade keeps the hue: it does not pass through grey.
  EXPECT_NEAR(fading.hsvHue(), accent.hsvHue(), 3);
  EXPECT_EQ(canvas.pixelColor(0, 0).alpha(), 0);
  // The middle of this pixel is exactly 50 from the centre, so the glow must already be gone at
  // the radius itself and not just beyond it.
  EXPECT_EQ(canvas.pixelColor(50, 0).alpha(), 0);
}

}  // namespace
}  // namespace corvane::app

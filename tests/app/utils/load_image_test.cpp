/*
 * Follows the way from two address texts, the wanted image and its fallback, to the picture on
 * show. The steps are first checked alone: which texts are web addresses, which name existing
 * files, how wide to decode, and which plan or source comes out. Then the widget itself runs
 * against a loopback server and against files, with the event loop turning until it leaves its
 * loading state.
 */
#include "app/utils/load_image.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QUrl>

#include "app/utils/image_assets.h"
#include "tests/app/utils/image_test_support.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::app {
namespace {

using Plan = ImageContentPlan;
using Shown = LoadImageCached::Shown;

class LoadImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    // Both sets belong to the process, not to the fixture, so without this an address that failed
    // or a path seen in one test would decide the outcome of the next.
    _failedImageUrls().clear();
    _existingLocalPaths().clear();
    folder = testing::folderOf(dir);
    cover = folder + "/cover.png";
    fallback = folder + "/fallback.png";
    // Both files are 40 by 20 pixels, the default of filled(); the decoded sizes checked further
    // down follow from that.
    testing::filled(Qt::red).save(cover);
    testing::filled(Qt::blue).save(fallback);
  }
  corvane::testing::TempDir dir;
  QString folder, cover, fallback;
};

TEST_F(LoadImageTest, NetworkAddressesNeedAWebSchemeAndAHost) {
  const std::pair<std::optional<QString>, bool> cases[] = {
      {"https://img.example/a.jpg", true},
      {" HTTP://img.example/a.jpg ", true},
      {"https:///a.jpg", false},
      {"ftp://img.example/a.jpg", false},
      {"img.example/a.jpg", false},
      {"   ", false},
      {std::nullopt, false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(_isValidNetworkUrl(text), valid) << text.value_or("(none)").toStdString();
  }
}

TEST_F(LoadImageTest, LocalFilesAreFoundByPathOrFileAddressAndRemembered) {
  const QString fileUrl = QUrl::fromLocalFile(cover).toString();
  const std::pair<std::optional<QString>, std::optional<QString>> cases[] = {
      {cover, cover},
      {"  " + cover + "  ", cover},
      {fileUrl, cover},
      {folder + "/missing.png", std::nullopt},
      {"cover.png", std::nullopt},
      {"C:\\covers\\none.png", std::nullopt},
      {"\\\\share\\none.png", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [text, file] : cases) {
    EXPECT_EQ(_resolveLocalImageFile(text), file) << text.value_or("(none)").toStdString();
  }

  // A file seen once stays known after it is gone, until the set is emptied at 2000 paths.
  ASSERT_TRUE(QFile::remove(cover));
  EXPECT_EQ(_resolveLocalImageFile(cover), cover);
  auto& known = _existingLocalPaths();
  // Counting from the present size brings the set to exactly 2000. The next new path then empties
  // it and is stored alone, so the deleted cover is looked for on disk again and not found.
  for (int i = known.size(); i < 2000; ++i) known.insert(QString("/seen/%1").arg(i));
  EXPECT_EQ(_resolveLocalImageFile(fallback), fallback);
  EXPECT_EQ(known.size(), 1);
  EXPECT_EQ(_resolveLocalImageFile(cover), std::nullopt);
}

TEST_F(LoadImageTest, DecodeWidthsFollowTheLayout) {
  // The width is multiplied by the pixel ratio, rounded up and kept between 100 and 1500: 40 * 2 =
  // 80 becomes 100, 100.2 becomes 101, and 1200 * 2 = 2400 becomes 1500. With no width the answer
  // is 500.
  EXPECT_EQ(_memCacheWidth(std::nullopt, 2), 500);
  EXPECT_EQ(_memCacheWidth(40, 2), 100);
  EXPECT_EQ(_memCacheWidth(300, 1.5), 450);
  EXPECT_EQ(_memCacheWidth(100.2, 1), 101);
  EXPECT_EQ(_memCacheWidth(1200, 2), 1500);
}

TEST_F(LoadImageTest, TheContentComesFromFilesFirstThenTheNetwork) {
  const QString web = "https://img.example/a.jpg";
  const QString other = "https://img.example/b.jpg";
  struct Case {
    std::optional<QString> image, fallback;
    Plan plan;
  };
  // A plan lists its kind, a local file, a web address and a second web address. In a network plan
  // the file is the local fallback, and a web fallback moves up to first place when the wanted
  // text is unusable.
  const Case cases[] = {
      {cover, web, {Plan::Kind::localFile, cover, {}, {}}},
      {"not a file", fallback, {Plan::Kind::localFile, fallback, {}, {}}},
      {web, fallback, {Plan::Kind::network, fallback, web, {}}},
      {" " + web, other, {Plan::Kind::network, {}, web, other}},
      {"nothing", other, {Plan::Kind::network, {}, other, {}}},
      {"", "  ", {}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(_buildImageContent(c.image, c.fallback), c.plan)
        << c.image.value_or("(none)").toStdString();
  }

  _failedImageUrls().insert(web);
  EXPECT_EQ(_buildImageContent(web, std::nullopt), Plan{});
  // An address that has failed keeps its place in the plan as long as the fallback has not failed
  // too.
  EXPECT_EQ(_buildImageContent(web, other), (Plan{Plan::Kind::network, {}, web, other}));
  _failedImageUrls().insert(other);
  EXPECT_EQ(_buildImageContent(web, other), Plan{});
}

TEST_F(LoadImageTest, ImageSourcesMakeTheSameChoiceWithoutFallbacks) {
  const QString web = "https://img.example/a.jpg";
  EXPECT_EQ(getImageProviderSync(cover, web), ImageSource::file(cover));
  EXPECT_EQ(getImageProviderSync("nothing", fallback), ImageSource::file(fallback));
  // A source holds one location, so the local file is dropped here, whereas the plan for the same
  // pair keeps it.
  EXPECT_EQ(getImageProviderSync(web, fallback), ImageSource::network(web));
  EXPECT_EQ(getImageProviderSync("nothing", "  " + web + " "), ImageSource::network(web));
  EXPECT_EQ(getImageProviderSync("nothing", "nowhere"), ImageSource::asset(kLogoAsset));
  EXPECT_EQ(getImageProviderSync(std::nullopt), ImageSource::asset(kLogoAsset));

  const QImage decoded = testing::await(ImageSource::file(cover).load(10));
  // A width alone keeps the proportions, 40 by 20 becoming 10 by 5; an explicit size, as in the
  // next check, is met exactly.
  EXPECT_EQ(decoded.size(), QSize(10, 5));
  EXPECT_EQ(testing::await(ImageSource::file(cover).load(0, QSize(24, 24))).size(), QSize(24, 24));
  EXPECT_THROW(testing::await(ImageSource::file(folder + "/none.png").load()), std::runtime_error);
}

TEST_F(LoadImageTest, AFailedAddressFallsBackAndIsNotAskedForAgain) {
  corvane::testing::LoopbackHttpServer server([](const corvane::testing::RecordedRequest& r) {
    if (r.target == "/good.png") {
      corvane::testing::CannedResponse ok;
      ok.headers = {{"Content-Type", "image/png"}};
      ok.body = testing::png(testing::filled(Qt::green, 30, 30));
      return ok;
    }
    return corvane::testing::CannedResponse::text("gone", 404);
  });
  const QString bad = QString::fromStdString(server.url("/bad.png"));
  const QString good = QString::fromStdString(server.url("/good.png"));

  LoadImageCached widget(bad, good, ImageFit::cover, 20.0, 20.0);
  // The event loop has not run since the widget was built, so no answer can have arrived yet.
  EXPECT_EQ(widget.shown().kind, Shown::Kind::lazyLoading);
  ASSERT_TRUE(testing::waitUntil([&] { return widget.shown().kind == Shown::Kind::network; }));
  EXPECT_EQ(widget.shown().location, good);
  EXPECT_EQ(widget.image().size(), QSize(30, 30));
  EXPECT_TRUE(_failedImageUrls().contains(bad));
  EXPECT_FALSE(_failedImageUrls().contains(good));
  // The hint follows the 20 by 20 layout passed in, not the 30 by 30 image that was loaded.
  EXPECT_EQ(widget.sizeHint(), QSize(20, 20));

  const auto asked = server.requests().size();
  LoadImageCached again(bad, std::nullopt);
  // No wait is needed: a known failure leads to the placeholder while the widget is being built,
  // without a request.
  EXPECT_EQ(again.shown().kind, Shown::Kind::placeholder);
  EXPECT_EQ(server.requests().size(), asked);

  // A web address that fails with a local fallback file shows the file.
  const QString other = QString::fromStdString(server.url("/other.png"));
  LoadImageCached withFile(other, fallback);
  ASSERT_TRUE(testing::waitUntil([&] { return withFile.shown().kind != Shown::Kind::lazyLoading; }));
  EXPECT_EQ(withFile.shown(), (Shown{Shown::Kind::localFile, fallback}));

  // Both addresses failing end in the placeholder.
  const QString third = QString::fromStdString(server.url("/third.png"));
  LoadImageCached bothBad(third, other);
  ASSERT_TRUE(testing::waitUntil([&] { return bothBad.shown().kind != Shown::Kind::lazyLoading; }));
  EXPECT_EQ(bothBad.shown().kind, Shown::Kind::placeholder);
  EXPECT_TRUE(_failedImageUrls().contains(third));
}

TEST_F(LoadImageTest, FilesThatDoNotDecodeShowThePlaceholder) {
  const QString broken = folder + "/broken.png";
  QFile file(broken);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("not an image");
  // Closing writes out the buffered bytes before the widget reads the file.
  file.close();
  LoadImageCached widget(broken, std::nullopt, ImageFit::contain);
  EXPECT_EQ(widget.shown().kind, Shown::Kind::placeholder);
  EXPECT_FALSE(widget.image().isNull());

  // A failed decode does not stick to the widget; new addresses replace the placeholder.
  widget.setImageUrls(cover, std::nullopt);
  EXPECT_EQ(widget.shown(), (Shown{Shown::Kind::localFile, cover}));
}

TEST(FittedImageRect, FitsLikeTheirNames) {
  const QRectF box(0, 0, 100, 50);
  const QSizeF square(20, 20);
  EXPECT_EQ(fittedImageRect(square, box, ImageFit::fill), box);
  // The scale is the smaller of 100/20 and 50/20, so 2.5 gives 50 by 50, centred at x = 25. Cover
  // takes the larger, 5, and the 100 by 100 result sticks out 25 above and below the box.
  EXPECT_EQ(fittedImageRect(square, box, ImageFit::contain), QRectF(25, 0, 50, 50));
  EXPECT_EQ(fittedImageRect(square, box, ImageFit::cover), QRectF(0, -25, 100, 100));
  EXPECT_EQ(fittedImageRect(square, box, ImageFit::none), QRectF(40, 15, 20, 20));
  // Scaling down never enlarges: the small square keeps its size as with none, while 200 by 200
  // shrinks by 0.25 as with contain.
  EXPECT_EQ(fittedImageRect(square, box, ImageFit::scaleDown), QRectF(40, 15, 20, 20));
  EXPECT_EQ(fittedImageRect(QSizeF(200, 200), box, ImageFit::scaleDown), QRectF(25, 0, 50, 50));
}

}  // namespace
}  // namespace corvane::app

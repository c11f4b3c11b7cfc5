// Covers in the painted lists, sampled on the lists' own pixels: a cover of any shape fills its
// square without being squashed, and a cover that arrives from the network fades in.

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "app/blocs/add_to_playlist/add_to_playlist_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/screens/chart/chart_entry_list.h"
#include "app/screens/library/add_to_playlist_screen.h"
#include "app/screens/library/import_track_list.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/utils/load_image.h"
#include "tests/app/library/library_test_support.h"
#include "tests/app/utils/image_test_support.h"
#include "tests/app_support/painted_pixels.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::app::library::testing {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using app::testing::paintedArea;

bool isCoverRed(QColor c) { return c.red() > 200 && c.blue() < 60; }
bool isCoverBlue(QColor c) { return c.blue() > 200 && c.red() < 60; }
bool isCoverMagenta(QColor c) { return c.red() > 245 && c.blue() > 245 && c.green() < 12; }
// Magenta painted at some opacity between none and full over the dark box behind it.
bool isCoverFading(QColor c) {
  return std::abs(c.red() - c.blue()) <= 12 && c.red() > 70 && c.red() < 215 && c.green() < 50;
}

// A cover red over the first 3/8 of its long side (from the left, or from the top) and blue
// over the rest. Cropped to its middle square, a quarter of the square is red; squashed into the
// square, 3/8 of it.
QImage bandedCover(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::blue);
  QPainter painter(&image);
  const bool wide = size.width() > size.height();
  const int cut = std::max(size.width(), size.height()) * 3 / 8;
  painter.fillRect(wide ? QRect(0, 0, cut, size.height()) : QRect(0, 0, size.width(), cut),
                   Qt::red);
  return image;
}

// The share of red across the middle of the painted cover (the box of its red and blue pixels),
// along the cover's long side.
double coverRedShare(const QImage& picture, bool wide) {
  QRect box;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (isCoverRed(c) || isCoverBlue(c)) box |= QRect(x, y, 1, 1);
    }
  }
  int red = 0;
  int all = 0;
  for (int i = 0; i < (wide ? box.width() : box.height()); ++i) {
    const QPoint at = wide ? QPoint(box.left() + i, box.center().y())
                           : QPoint(box.center().x(), box.top() + i);
    const QColor c = picture.pixelColor(at);
    red += isCoverRed(c);
    all += isCoverRed(c) || isCoverBlue(c);
  }
  return all == 0 ? 0 : double(red) / all;
}

// The widget's picture once two in a row are the same: its rows have come to rest.
QImage restingPicture(QWidget* widget) {
  QImage before;
  QImage now;
  EXPECT_TRUE(waitUntil([&] {
    now = paintedArea(widget);
    const bool still = now == before;
    before = now;
    return still;
  }));
  return now;
}

class CoverRowsTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    host = hostWindow(720, 420);
    library = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
  }
  void TearDown() override {
    release(1 << 20);
    while (!shown.empty()) shown.pop_back();
    library.reset();
    host.reset();
    LibraryFixture::TearDown();
  }

  // Lets the server answer the covers up to that number.
  void release(int upTo) {
    released = upTo;
    released.notify_all();
  }
  QString coverUrl(int number) const {
    return QString::fromStdString(server.url("/cover/" + std::to_string(number) + ".png"));
  }
  // The widget shown over the host, kept until the test ends.
  template <class W>
  W* keep(std::unique_ptr<W> widget) {
    W* raw = widget.get();
    shown.push_back(std::move(widget));
    return raw;
  }
  QWidget* showList(QListView* list) {
    list->setGeometry(host->rect());
    list->show();
    return list->viewport();
  }

  std::unique_ptr<QWidget> host;
  std::unique_ptr<LibraryItemsCubit> library;
  AddToPlaylistCubit trackCubit;
  std::vector<std::shared_ptr<QObject>> shown;
  // Cover n is answered once `released` reaches n: each list paints its rows first with the
  // cover still on its way.
  std::atomic<int> released{0};
  LoopbackHttpServer server{[this](const RecordedRequest& request) {
    const int number = std::stoi(request.target.substr(std::string("/cover/").size()));
    for (int seen = released.load(); seen < number; seen = released.load()) released.wait(seen);
    CannedResponse image;
    image.headers = {{"Content-Type", "image/png"}};
    image.body = app::testing::png(app::testing::filled(QColor(255, 0, 255), 60, 60));
    return image;
  }};
};

TEST_F(CoverRowsTest, LandscapeAndPortraitCoversFillTheirSquareUnsquashed) {
  corvane::testing::TempDir dir;
  struct Case {
    const char* name;
    QSize size;
  };
  for (const Case& c : {Case{"landscape", {200, 100}}, Case{"portrait", {100, 200}}}) {
    SCOPED_TRACE(c.name);
    const QString file = app::testing::folderOf(dir) + "/" + c.name + ".png";
    ASSERT_TRUE(bandedCover(c.size).save(file));
    auto* list = keep(std::make_unique<TrackListView>(LibraryTrackDelegate::Options{},
                                                      TrackListModel::Subtitle::artists,
                                                      host.get()));
    list->tracks().setTracks({song("p::1", "Bands", file)});
    QWidget* view = showList(list);
    EXPECT_NEAR(coverRedShare(restingPicture(view), c.size.width() > c.size.height()), 0.25, 0.06);
    list->hide();
  }
}

TEST_F(CoverRowsTest, EveryListFadesAnArrivingCoverIn) {
  using Open = std::function<QWidget*(const QString& cover)>;
  auto importList = [this](ImportEntryListView::Kind kind, bool asCandidate) -> Open {
    return [this, kind, asCandidate](const QString& cover) {
      ImportTrackEntry entry(bridge::ImportTrackItem(
          "Imported", bridge::SharedList<QString>({QStringLiteral("Singer")}),
          asCandidate ? std::nullopt : std::optional<QString>(cover), std::nullopt, 180000u, false,
          std::nullopt, std::nullopt));
      entry.status = TrackResolutionStatus::resolved;
      if (asCandidate) entry.candidates = {song("p::c", "Candidate", cover)};
      auto* model = keep(std::make_unique<ImportEntryModel>());
      model->setEntries({entry});
      if (asCandidate) model->setExpanded(0, true);
      return showList(keep(std::make_unique<ImportEntryListView>(kind, *model, host.get())));
    };
  };
  struct Case {
    const char* name;
    Open open;
  };
  const Case cases[] = {
      {"add to playlist",
       [this](const QString& cover) -> QWidget* {
         filledPlaylist("Covers", 0);
         await(playlistDao().addTrackToPlaylistByName("Covers", song("p::1", "Shine", cover)));
         EXPECT_TRUE(waitUntil([&] {
           return !library->state().isLoading() && !library->state().playlists.isEmpty();
         }));
         trackCubit.setTrack(song("p::2", "Other"));
         auto* screen = keep(std::make_unique<AddToPlaylistScreen>(trackCubit, *library,
                                                                     host.get()));
         screen->resize(host->size());
         screen->show();
         return screen->playlistList() ? screen->playlistList()->viewport() : nullptr;
       }},
      {"import resolving", importList(ImportEntryListView::Kind::resolving, false)},
      {"import review", importList(ImportEntryListView::Kind::review, false)},
      {"import review candidate", importList(ImportEntryListView::Kind::review, true)},
      {"chart",
       [this](const QString& cover) -> QWidget* {
         auto* list = keep(std::make_unique<ChartEntryList>(host.get()));
         list->entries().setEntries({bridge::ChartItem(
             bridge::MediaItem_Track(song("p::1", "Charted", cover)), 2, bridge::Trend::same,
             std::nullopt, std::nullopt, std::nullopt)});
         return showList(list);
       }},
  };
  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int cover = ++number;
    QWidget* view = c.open(coverUrl(cover));
    ASSERT_NE(view, nullptr);
    // The rows come to rest with the loading picture in the cover's place.
    restingPicture(view);
    release(cover);
    std::vector<QImage> frames;
    auto magenta = [](const QImage& frame) {
      int count = 0;
      for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) count += isCoverMagenta(frame.pixelColor(x, y));
      return count;
    };
    ASSERT_TRUE(waitUntil([&] {
      frames.push_back(paintedArea(view));
      return magenta(frames.back()) >= 100;
    }));
    // The middle of the cover, as it ended.
    QRect box;
    const QImage& last = frames.back();
    for (int y = 0; y < last.height(); ++y)
      for (int x = 0; x < last.width(); ++x)
        if (isCoverMagenta(last.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    const QPoint middle = box.center();
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end() - 1, [&](const QImage& frame) {
      return isCoverFading(frame.pixelColor(middle));
    })) << "no frame showed the cover partly faded in";
    for (auto& widget : shown) {
      if (auto* w = qobject_cast<QWidget*>(widget.get())) w->hide();
    }
  }
}

}  // namespace
}  // namespace corvane::app::library::testing

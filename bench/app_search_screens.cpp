// The search page over a real test plug-in that fetches its results from a loopback server,
// with the real widgets in an offscreen window:
//  - a search from the Return key press to the frame that shows its 50 results painted;
//  - scrolling the results once 1,000 tracks are held (20 pages loaded by scrolling), one frame
//    per step of a wheel notch.
//
//   build/bench/bench_app_search_screens
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <atomic>
#include <memory>
#include <string>

#include "app/core/theme/app_theme.h"
#include "app/plugins/blocs/content/content_bloc.h"
#include "app/screens/widgets/song_tile.h"
#include "bench/support/screen_bench.h"
#include "tests/app/player/player_test_support.h"
#include "tests/app/search/search_test_support.h"

namespace {

namespace app = corvane::app;
namespace bench = corvane::bench;
using corvane::testing::CannedResponse;
using corvane::testing::RecordedRequest;

constexpr int kPageSize = 50;
constexpr int kGridItems = 1000;
constexpr int kWheelStep = 120;

// The tests' search set-up driven by hand. Every request the plug-in sends gets a page of 50
// tracks whose ids and titles name the request, so each page and each search is told apart.
class Page : public app::search::testing::SearchFixture {
 public:
  Page() {
    bench::useOffscreenPlatform();
    SetUp();
    if (HasFailure()) bench::fail("the plug-ins did not load");
    server.set_handler([this](const RecordedRequest& request) {
      const int n = served++;
      std::string body;
      for (int i = 0; i < kPageSize; ++i) {
        const std::string tag = std::to_string(n) + "-" + std::to_string(i);
        body += "radio::" + server.url("/t" + tag) + " Song " + tag + " " +
                request.target.substr(1) + "\n";
      }
      return CannedResponse::text(body);
    });
    openScreen(1100, 760);
    // Themed as the app's root is, style sheet included: the page's cost depends on it.
    app::AppTheme().apply(host.get());
  }
  ~Page() override { TearDown(); }
  void TestBody() override {}
  using SearchFixture::host;
  using SearchFixture::screen;
  using SearchFixture::server;

  int tiles() const {
    return static_cast<int>(screen->findChildren<app::SongCardWidget*>().size());
  }
  bool settled(const QString& query) const {
    const auto& s = screen->contentBloc().state();
    return s.searchQuery == query && s.searchStatus == app::SearchStatus::loaded;
  }

  std::atomic<int> served{0};
};

std::unique_ptr<Page>& running() {
  static std::unique_ptr<Page> page;
  return page;
}
void start(const benchmark::State&) {
  bench::useOffscreenPlatform();
  // As the search tests' environment does: silent players and the native library.
  app::player::testing::useSilentOutput();
  app::testing::startNativeLibrary();
  running() = std::make_unique<Page>();
}
void stop(const benchmark::State&) { running().reset(); }

void BM_SearchKeyPressToPaintedPage(benchmark::State& state) {
  Page& p = *running();
  QLineEdit* field = p.screen->searchField();
  int n = 0;
  for (auto _ : state) {
    // The query names the search (the server echoes it into the titles), so a paint of a tile
    // of an earlier search does not count.
    const std::string path = "/search" + std::to_string(n++);
    const QString query = QString::fromStdString(p.server.url(path));
    const QString mark = QString::fromStdString(path.substr(1));
    field->setFocus();
    field->setText(query);
    bench::PaintWatch watch([&](const QWidget* w) {
      const auto* tile = qobject_cast<const app::SongCardWidget*>(w);
      return tile && tile->track().title().endsWith(mark);
    });
    QElapsedTimer clock;
    clock.start();
    QTest::keyClick(field, Qt::Key_Return);
    if (!bench::runUntil([&] { return watch.count() > 0 && p.settled(query); }))
      bench::fail("the results did not show");
    bench::settleFrame(watch);
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    if (p.tiles() != kPageSize) bench::fail("the page does not show 50 results");
  }
  state.counters["results"] = kPageSize;
}
BENCHMARK(BM_SearchKeyPressToPaintedPage)
    ->Setup(start)
    ->Teardown(stop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

void BM_ScrollResultsOf1000Tracks(benchmark::State& state) {
  Page& p = *running();
  QLineEdit* field = p.screen->searchField();
  const QString query = QString::fromStdString(p.server.url("/grid"));
  field->setFocus();
  field->setText(query);
  QTest::keyClick(field, Qt::Key_Return);
  QScrollBar* bar = p.screen->resultsArea()->verticalScrollBar();
  // Scrolling to the end loads the next page, as a user scrolling down does.
  QElapsedTimer loading;
  loading.start();
  while (p.tiles() < kGridItems) {
    const int held = p.tiles();
    if (!bench::runUntil([&] { return bar->maximum() > app::SearchScreen::kPagingDistance; }))
      bench::fail("the results do not scroll");
    bar->setValue(bar->maximum());
    if (!bench::runUntil([&] { return p.tiles() > held; })) bench::fail("no next page came");
  }
  state.counters["load_1000_ms"] = loading.nsecsElapsed() / 1e6;
  if (p.tiles() != kGridItems) bench::fail("the results do not hold 1,000 tracks");
  bench::PaintWatch watch([&](const QWidget* w) { return bench::inside(w, p.screen); });
  bench::settleFrame(watch);
  bar->setValue(0);
  bench::settleFrame(watch);
  // Down and up again, staying short of the paging distance so no further page is asked for.
  const int last = bar->maximum() - app::SearchScreen::kPagingDistance - 1;
  int value = 0;
  int direction = 1;
  int painted = 0;
  for (auto _ : state) {
    if (value + direction * kWheelStep > last || value + direction * kWheelStep < 0)
      direction = -direction;
    value += direction * kWheelStep;
    bar->setValue(value);
    painted += bench::settleFrame(watch);
  }
  state.counters["tiles"] = p.tiles();
  state.counters["paints_per_frame"] = double(painted) / double(state.iterations());
}
BENCHMARK(BM_ScrollResultsOf1000Tracks)
    ->Setup(start)
    ->Teardown(stop)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

}  // namespace

CORVANE_SCREEN_BENCHMARK_MAIN()

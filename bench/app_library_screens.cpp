// The library with 1,000 playlists, one of them a saved playlist of 10,000 tracks, over a real
// database in a temporary folder and the real widgets in an offscreen window:
//  - opening the library screen (the holder reads the library, the page is built and painted);
//  - scrolling its list of 1,000 playlists, one frame per wheel notch;
//  - opening the 10,000-track playlist until its first tracks are painted;
//  - scrolling that playlist, one frame per wheel notch, its pages loading as it goes; the time
//    to page through it to the end is a counter ("load_all_ms").
//
//   build/bench/bench_app_library_screens
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <memory>

#include "app/blocs/current_playlist/current_playlist_cubit.h"
#include "app/blocs/library/library_items_cubit.h"
#include "app/core/theme/app_theme.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/library/playlist_view.h"
#include "bench/support/screen_bench.h"
#include "tests/app/library/library_test_support.h"

namespace {

namespace app = corvane::app;
namespace bench = corvane::bench;
namespace db = corvane::app::db;
using app::library::testing::song;

constexpr int kPlaylists = 1000;
constexpr int kTracksPerPlaylist = 10;
constexpr int kBigPlaylist = 10000;
constexpr int kWheelStep = 120;
const QString kBigName = QStringLiteral("Everything");

// The library tests' set-up driven by hand, with the library written in two transactions.
class Library : public app::library::testing::LibraryFixture {
 public:
  Library() {
    SetUp();
    write([&] {
      for (int p = 0; p < kPlaylists - 1; ++p) {
        const qint64 id = db::PlaylistDAO::ensurePlaylistInTransaction(
            database, QStringLiteral("Playlist %1").arg(p));
        QList<app::bridge::Track> tracks;
        for (int i = 0; i < kTracksPerPlaylist; ++i) {
          const int n = (p * kTracksPerPlaylist + i) % kBigPlaylist;
          tracks << song(QStringLiteral("p::t%1").arg(n), QStringLiteral("Song %1").arg(n));
        }
        db::PlaylistDAO::addTracksInTransaction(database, id, tracks);
      }
      return 0;
    });
    write([&] {
      const qint64 id = db::PlaylistDAO::ensurePlaylistInTransaction(database, kBigName);
      QList<app::bridge::Track> tracks;
      for (int i = 0; i < kBigPlaylist; ++i)
        tracks << song(QStringLiteral("p::t%1").arg(i), QStringLiteral("Song %1").arg(i));
      db::PlaylistDAO::addTracksInTransaction(database, id, tracks);
      return 0;
    });
    host = app::library::testing::hostWindow(1100, 800);
    // Themed as the app's root is, style sheet included: the pages' cost depends on it.
    app::AppTheme().apply(host.get());
  }
  ~Library() override {
    closePages();
    host.reset();
    TearDown();
  }
  void TestBody() override {}

  void closePages() {
    screen.reset();
    items.reset();
    playlist.reset();
    current.reset();
    app::testing::drainEvents();
  }

  // The library screen over a holder that has read the library, shown and painted.
  app::LibraryScreen& openLibrary() {
    items = std::make_unique<app::LibraryItemsCubit>(libraryDao(), playlistDao());
    if (!bench::runUntil([&] { return !items->state().isLoading(); }))
      bench::fail("the library did not load");
    screen = std::make_unique<app::LibraryScreen>(
        *items, nullptr, [](const QString&, const QMap<QString, QString>&, QVariant) {},
        host.get());
    screen->resize(host->size());
    bench::PaintWatch watch([&](const QWidget* w) { return bench::inside(w, screen.get()); });
    screen->show();
    if (!bench::runUntil([&] { return watch.count() > 0; })) bench::fail("no frame came");
    bench::settleFrame(watch);
    return *screen;
  }

  // The big playlist's page, shown and painted with its first tracks.
  app::PlaylistView& openPlaylist() {
    current = std::make_unique<app::CurrentPlaylistCubit>(playlistDao());
    playlist = std::make_unique<app::PlaylistView>(*current, kBigName, host.get());
    playlist->resize(host->size());
    bench::PaintWatch watch([&](const QWidget* w) { return bench::inside(w, playlist.get()); });
    playlist->show();
    if (!bench::runUntil([&] { return playlist->shownTrackRows() > 0 && watch.count() > 0; }))
      bench::fail("the playlist did not show");
    bench::settleFrame(watch);
    return *playlist;
  }

  std::unique_ptr<QWidget> host;
  std::unique_ptr<app::LibraryItemsCubit> items;
  std::unique_ptr<app::LibraryScreen> screen;
  std::unique_ptr<app::CurrentPlaylistCubit> current;
  std::unique_ptr<app::PlaylistView> playlist;
};

std::unique_ptr<Library>& running() {
  static std::unique_ptr<Library> library;
  return library;
}
void start(const benchmark::State&) {
  bench::useOffscreenPlatform();
  app::testing::app();
  running() = std::make_unique<Library>();
}
void stop(const benchmark::State&) { running().reset(); }

// Scrolls down and up again between 0 and `last`, one frame per step; gives the paints seen.
int scrollFrames(benchmark::State& state, QScrollBar* bar, bench::PaintWatch& watch,
                 const std::function<int()>& last) {
  int value = 0;
  int direction = 1;
  int painted = 0;
  for (auto _ : state) {
    const int next = value + direction * kWheelStep;
    if (next > last() || next < 0) direction = -direction;
    value += direction * kWheelStep;
    bar->setValue(value);
    painted += bench::settleFrame(watch);
  }
  return painted;
}

void BM_OpenLibraryWith1000Playlists(benchmark::State& state) {
  Library& l = *running();
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    app::LibraryScreen& page = l.openLibrary();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    if (page.shownTitles().size() < kPlaylists) bench::fail("the library shows too few entries");
    l.closePages();
  }
  state.counters["entries"] = kPlaylists;
}
BENCHMARK(BM_OpenLibraryWith1000Playlists)
    ->Setup(start)
    ->Teardown(stop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ScrollLibraryWith1000Playlists(benchmark::State& state) {
  Library& l = *running();
  app::LibraryScreen& page = l.openLibrary();
  auto* area = page.findChild<QScrollArea*>();
  if (!area) bench::fail("the library has no scroll area");
  QScrollBar* bar = area->verticalScrollBar();
  if (bar->maximum() <= kWheelStep) bench::fail("the library does not scroll");
  bench::PaintWatch watch([&](const QWidget* w) { return bench::inside(w, &page); });
  const int painted = scrollFrames(state, bar, watch, [&] { return bar->maximum(); });
  state.counters["paints_per_frame"] = double(painted) / double(state.iterations());
  l.closePages();
}
BENCHMARK(BM_ScrollLibraryWith1000Playlists)
    ->Setup(start)
    ->Teardown(stop)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

void BM_OpenPlaylistOf10000Tracks(benchmark::State& state) {
  Library& l = *running();
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    l.openPlaylist();
    state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    l.closePages();
  }
}
BENCHMARK(BM_OpenPlaylistOf10000Tracks)
    ->Setup(start)
    ->Teardown(stop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ScrollPlaylistOf10000Tracks(benchmark::State& state) {
  Library& l = *running();
  app::PlaylistView& view = l.openPlaylist();
  QScrollBar* bar = view.scrollArea()->verticalScrollBar();
  bench::PaintWatch watch([&](const QWidget* w) { return bench::inside(w, &view); });
  // Paged through to the end first, as a user flinging down does; then every frame scrolls
  // over the whole list.
  QElapsedTimer loading;
  loading.start();
  while (view.shownTrackRows() < kBigPlaylist) {
    const int shown = view.shownTrackRows();
    // The list grows under the thumb as its rows are laid out: the thumb follows to the end.
    if (!bench::runUntil([&] {
          bar->setValue(bar->maximum());
          return view.shownTrackRows() > shown;
        })) {
      std::fprintf(stderr, "%d rows shown after %lld ms, scroll at %d of %d\n", shown,
                   loading.elapsed(), bar->value(), bar->maximum());
      bench::fail("the playlist stopped paging");
    }
  }
  bench::settleFrame(watch);
  state.counters["load_all_ms"] = loading.nsecsElapsed() / 1e6;
  bar->setValue(0);
  bench::settleFrame(watch);
  const int painted = scrollFrames(state, bar, watch, [&] { return bar->maximum(); });
  state.counters["paints_per_frame"] = double(painted) / double(state.iterations());
  state.counters["rows"] = view.shownTrackRows();
  l.closePages();
}
BENCHMARK(BM_ScrollPlaylistOf10000Tracks)
    ->Setup(start)
    ->Teardown(stop)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

}  // namespace

CORVANE_SCREEN_BENCHMARK_MAIN()

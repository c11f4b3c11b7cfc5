// The player screens while a track plays: the real player on libmpv's null audio output, in
// real time, playing a generated tone from a temporary library, and the real widgets in an
// offscreen window.
//  - BM_FullPlayerFrameWhilePlaying: one frame of the full player, every widget of the view
//    drawn (as when it opens or the window is resized), while its progress follows the
//    playback. The view is drawn into a picture: its window's own repaint paints nothing here
//    once the view is up (its visible region is empty), which is left for a closer look.
//  - BM_MiniPlayerCpuPerSecond: the process's CPU time per wall second with the mini player
//    shown, minus the same without it; each iteration measures both, two seconds each, one
//    after the other, so the rest of the process (decoding, the player's own threads) cancels.
//
//   build/bench/bench_app_player_screens
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QTimer>
#include <ctime>
#include <memory>

#include "app/core/theme/app_theme.h"
#include "app/screens/player/audio_player_view.h"
#include "app/screens/player/mini_player_card.h"
#include "app/screens/player/mini_player_widget.h"
#include "bench/support/screen_bench.h"
#include "tests/app/player_screens/player_screens_support.h"

namespace {

namespace app = corvane::app;
namespace bench = corvane::bench;

constexpr int kToneSeconds = 600;
constexpr int kMeasureMs = 2000;

// The player screens' test set-up driven by hand, playing one long tone.
class Playing : public app::testing::PlayerScreensTest {
 public:
  Playing() {
    SetUp();
    play({tone("bench::1", kToneSeconds)});
    if (HasFailure()) bench::fail("the tone does not play");
  }
  ~Playing() override {
    window.reset();
    TearDown();
  }
  void TestBody() override {}
  using PlayerScreensTest::cubit;
  using PlayerScreensTest::mini;
  using PlayerScreensTest::overlay;

  app::AudioPlayerView& fullPlayer() {
    if (!view) {
      app::AudioPlayerView::LikeStore likes;
      likes.isTrackLiked = [](QString) -> QCoro::Task<bool> { co_return false; };
      likes.setTrackLiked = [](app::bridge::Track, bool) -> QCoro::Task<> { co_return; };
      window = std::make_unique<QWidget>();
      window->resize(1100, 760);
      // Themed as the app's root is, style sheet included.
      app::AppTheme().apply(window.get());
      view = new app::AudioPlayerView(*cubit, *mini, overlay, likes, nullptr, window.get());
      view->resize(window->size());
      window->show();
    }
    return *view;
  }
  bool playing() const { return music->engine().playing(); }

  std::unique_ptr<QWidget> window;
  app::AudioPlayerView* view = nullptr;
};

std::unique_ptr<Playing>& running() {
  static std::unique_ptr<Playing> playing;
  return playing;
}
void start(const benchmark::State&) {
  bench::useOffscreenPlatform();
  app::testing::app();
  running() = std::make_unique<Playing>();
}
void stop(const benchmark::State&) { running().reset(); }

void BM_FullPlayerFrameWhilePlaying(benchmark::State& state) {
  Playing& p = *running();
  app::AudioPlayerView& view = p.fullPlayer();
  bench::PaintWatch watch([&](const QWidget* w) { return bench::inside(w, &view); });
  if (!bench::runUntil([&] { return watch.count() > 0; })) bench::fail("the view never painted");
  int painted = 0;
  for (auto _ : state) {
    // Every widget of the view drawn, as a frame that redraws the whole player does; the
    // events the playback posts meanwhile (progress, state) run between the frames.
    const int before = watch.count();
    QPixmap frame = view.grab();
    benchmark::DoNotOptimize(frame);
    painted += watch.count() - before;
    QCoreApplication::processEvents();
  }
  if (!p.playing()) bench::fail("the track stopped playing");
  state.counters["widgets_painted_per_frame"] = double(painted) / double(state.iterations());
}
BENCHMARK(BM_FullPlayerFrameWhilePlaying)
    ->Setup(start)
    ->Teardown(stop)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0);

double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The process's CPU seconds per wall second while the event loop runs for `ms`: the clock has to
// move on here, nothing is awaited.
double cpuPerSecond(int ms) {
  const double before = processCpuSeconds();
  QElapsedTimer wall;
  wall.start();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return (processCpuSeconds() - before) / (wall.nsecsElapsed() / 1e9);
}

void BM_MiniPlayerCpuPerSecond(benchmark::State& state) {
  Playing& p = *running();
  double without = 0;
  double with = 0;
  for (auto _ : state) {
    without += cpuPerSecond(kMeasureMs);
    auto window = std::make_unique<QWidget>();
    window->resize(1000, 200);
    app::AppTheme().apply(window.get());
    auto* mini = new app::MiniPlayerWidget(*p.cubit, *p.mini, p.overlay, {}, window.get());
    mini->setGeometry(0, 100, 1000, 72);
    window->show();
    if (!bench::runUntil([&] { return mini->card() && mini->card()->playedFraction() > 0; }))
      bench::fail("the mini player shows no progress");
    // Its start-up (layout, first frames) is not what it costs per second of playback.
    cpuPerSecond(300);
    with += cpuPerSecond(kMeasureMs);
    window.reset();
  }
  if (!p.playing()) bench::fail("the track stopped playing");
  const double n = double(state.iterations());
  state.counters["cpu_ms_per_s_without"] = without / n * 1000;
  state.counters["cpu_ms_per_s_with"] = with / n * 1000;
  state.counters["mini_player_cpu_ms_per_s"] = (with - without) / n * 1000;
}
BENCHMARK(BM_MiniPlayerCpuPerSecond)
    ->Setup(start)
    ->Teardown(stop)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

CORVANE_SCREEN_BENCHMARK_MAIN()

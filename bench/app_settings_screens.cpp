// The settings hub and the plug-in manager with 50 installed plug-ins, opened as a user opens
// them: the real program's start-up in a temporary home (native library, database, services,
// plug-in system), the app root in an offscreen window, a click on the home page's gear and on
// the hub's plug-in row. Each figure runs from the click to the frame that shows the page
// painted; the first open, when the page is built, is its own counter ("first_ms").
//
//   build/bench/bench_app_settings_screens
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QTest>
#include <cstdio>
#include <memory>
#include <string>

#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/settings/plugin_card.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/settings_view.h"
#include "bench/support/screen_bench.h"
#include "tests/app_support/app_root_test_support.h"

namespace {

namespace app = corvane::app;
namespace bench = corvane::bench;
using app::settings::testing::AppTest;

constexpr int kPlugins = 50;

template <class T>
bool within(const QWidget* widget) {
  for (; widget; widget = widget->parentWidget()) {
    if (qobject_cast<const T*>(widget)) return true;
  }
  return false;
}

// The tests' app set-up, driven by hand, with 50 plug-ins installed through the plug-in system
// as the manager's install button does, each loaded after its install.
class Program : public AppTest {
 public:
  Program() {
    SetUp();
    startApp(QSize(1280, 800));
    if (HasFailure()) bench::fail("the app did not start");
    for (int i = 0; i < kPlugins; ++i) {
      const std::string id = "plugin" + std::to_string(i);
      const auto package = packages() / (id + ".cvx");
      app::settings::testing::writePackage(package, id);
      bloc().add(app::plugins::InstallPlugin{QString::fromStdString(package.string()), true,
                                             [](const app::plugins::InstallReport& report) {
                                               if (!report.succeeded)
                                                 std::fprintf(stderr, "install failed: %s\n",
                                                              qPrintable(report.message));
                                             }});
    }
    if (!bench::runUntil([&] {
          const auto& s = bloc().state();
          return s.loadedContentResolvers().size() == kPlugins && !s.hasActiveOperations();
        })) {
      const auto& s = bloc().state();
      std::fprintf(stderr, "%d of %d plug-ins loaded, %s\n", int(s.loadedContentResolvers().size()),
                   kPlugins, qPrintable(s.error.value_or(QStringLiteral("no error"))));
      bench::fail("the plug-ins did not load");
    }
  }
  ~Program() override { TearDown(); }
  void TestBody() override {}

  using AppTest::top;
  QWidget* widget(const char* name) const { return root->findChild<QWidget*>(name); }
  // Back to the page below the top one of the home branch, and that frame drawn.
  void back() {
    app::AppRouter::globalRouter().pop();
    bench::PaintWatch all([](const QWidget*) { return true; });
    bench::settleFrame(all);
  }
};

// Each benchmark starts the program in a fresh home and ends it afterwards.
std::unique_ptr<Program>& running() {
  static std::unique_ptr<Program> program;
  return program;
}
void start(const benchmark::State&) {
  bench::useOffscreenPlatform();
  app::testing::app();
  running() = std::make_unique<Program>();
}
void stop(const benchmark::State&) { running().reset(); }
Program& program() { return *running(); }

// Clicks the widget and gives the milliseconds until a frame painted the page `T` and `ready`
// held.
template <class T>
double clickUntilPainted(QWidget* target, const std::function<bool()>& ready) {
  bench::PaintWatch watch([](const QWidget* w) { return within<T>(w); });
  QElapsedTimer clock;
  clock.start();
  QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
  if (!bench::runUntil([&] { return watch.count() > 0 && ready(); }))
    bench::fail("the page did not show");
  bench::settleFrame(watch);
  return clock.nsecsElapsed() / 1e6;
}

QWidget* gear(Program& p) {
  QWidget* button = nullptr;
  if (!bench::runUntil([&] {
        button = p.widget("settingsButton");
        return button && button->isVisible();
      }))
    bench::fail("the home page shows no gear");
  return button;
}

void BM_OpenSettingsHub(benchmark::State& state) {
  Program& p = program();
  bool first = true;
  for (auto _ : state) {
    const double ms = clickUntilPainted<app::SettingsView>(
        gear(p), [&] { return p.top<app::SettingsView>() != nullptr; });
    state.SetIterationTime(ms / 1000);
    if (first) state.counters["first_ms"] = ms;
    first = false;
    p.back();
  }
}
BENCHMARK(BM_OpenSettingsHub)
    ->Setup(start)
    ->Teardown(stop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

void BM_OpenPluginManagerWith50Plugins(benchmark::State& state) {
  Program& p = program();
  clickUntilPainted<app::SettingsView>(gear(p),
                                       [&] { return p.top<app::SettingsView>() != nullptr; });
  bool first = true;
  for (auto _ : state) {
    auto* hub = p.top<app::SettingsView>();
    if (!hub) bench::fail("the hub is not on top");
    auto* row = hub->findChild<QWidget*>("settingsRow-PluginManagerScreen");
    if (!row) bench::fail("the hub shows no plug-in row");
    const double ms = clickUntilPainted<app::PluginCard>(row, [&] {
      auto* screen = p.top<app::PluginManagerScreen>();
      return screen && screen->list()->shown().size() == kPlugins;
    });
    state.SetIterationTime(ms / 1000);
    if (first) state.counters["first_ms"] = ms;
    first = false;
    p.back();
  }
  p.back();
  state.counters["cards"] = kPlugins;
}
BENCHMARK(BM_OpenPluginManagerWith50Plugins)
    ->Setup(start)
    ->Teardown(stop)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

CORVANE_SCREEN_BENCHMARK_MAIN()

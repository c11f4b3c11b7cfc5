// The real program's start, in a fresh profile each time, on the offscreen platform: the time
// from exec to the first painted frame of its window ("first_frame"), and to the first frame
// that shows the app itself once its start-up is done ("app_frame_ms": in a fresh profile the
// onboarding page), and the resident memory 5 s after the first frame. The program is started as a
// child process with a small library preloaded (bench/probe) that notes when the frames were
// painted; the program itself is unchanged. It is kept off the network and off the machine's
// session bus: its requests go to a closed port on the loopback.
//
// StartToFirstFrameAfterOnboarding starts from a profile whose onboarding is done and which has
// no plug-ins, and gives besides the first frame that shows the app's own page, the first
// branch's ("page_frame_ms"): the start a returning user waits for.
//
// The *AfterOnboarding* memory cases start from a profile whose onboarding is done, with the two C
// test plug-ins (a content resolver and a lyrics provider) installed and loaded by themselves at
// start; the *WithJsPlugin case adds the JavaScript-built test content resolver (built into the
// build folder, see tools/components) and also gives the program's peak resident memory.
//
//   build/bench/bench_app_startup
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/db/global_db.h"
#include "app/services/onboarding_service.h"
#include "app/services/plugin/plugin_load_state_service.h"
#include "app/services/plugin_bootstrap_service.h"
#include "tests/app_support/app_test_support.h"

namespace {

namespace app = corvane::app;
namespace db = corvane::app::db;

constexpr int kMemoryAfterMs = 5000;
constexpr int kFrameLimitMs = 60000;

qint64 monotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The marker the probe wrote for that frame, or none yet.
std::optional<qint64> marker(const QString& file, const QByteArray& name) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  for (const QByteArray& line : in.readAll().split('\n')) {
    const QList<QByteArray> parts = line.split(' ');
    if (parts.size() == 2 && parts[0] == name) return parts[1].toLongLong();
  }
  return std::nullopt;
}

// A figure of the process's status file in MiB ("VmRSS", "VmHWM").
double statusMiB(qint64 pid, const QByteArray& key) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(key + ':')) {
      return line.mid(key.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    }
  }
  return -1;
}

struct Start {
  double firstFrameMs = 0;
  double appFrameMs = 0;
  double pageFrameMs = 0;  // past onboarding
  double residentMiB = 0;
  double peakMiB = 0;
};

// A plug-in installed in the profile: its id, kind and component file.
struct Installed {
  QString id;
  QString type;
  QString component;
};

// Makes the profile in `home` one whose onboarding is done, with the plug-ins installed as the
// program installs them and loaded by themselves at its start.
void prepareProfile(const QString& home, const std::vector<Installed>& plugins) {
  const QString support = home + "/data/corvane";
  QDir().mkpath(support);
  QStringList ids;
  for (const auto& p : plugins) {
    const QString folder = support + "/plugins/" + p.id;
    QDir().mkpath(folder);
    QFile manifest(folder + "/manifest.json");
    if (!manifest.open(QIODevice::WriteOnly) ||
        manifest.write(QStringLiteral("{\"manifest_version\": 1, \"id\": \"%1\", \"name\": "
                                      "\"Plug-in %1\", \"version\": \"1\", \"type\": \"%2\", "
                                      "\"description\": \"For benchmarks\", \"publisher\": "
                                      "{\"name\": \"Corvane tests\"}}")
                           .arg(p.id, p.type)
                           .toUtf8()) < 0 ||
        !QFile::copy(p.component, folder + "/plugin.wasm")) {
      std::fprintf(stderr, "could not install %s\n", qPrintable(p.id));
      std::abort();
    }
    ids << p.id;
  }
  static int argc = 1;
  static char arg0[] = "bench_app_startup";
  static char* argv[] = {arg0, nullptr};
  // The store's open needs an application object; it lives as long as the benchmark.
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  auto database = db::Database::open(support, db::DBProvider::instanceName, db::globalDbSchemas());
  const db::SettingsDAO settings(db::DbFuture::ready(database));
  app::testing::await(app::OnboardingService::markDone(settings));
  app::testing::await(
      settings.putSettingBool(app::plugins::PluginBootstrapService::bootstrappedKey, true));
  app::testing::await(app::plugins::PluginLoadStateService(settings).writeAutoLoadPluginIds(
      app::plugins::OrderedIdSet(ids)));
  database->close();
}

const QString fixtures = QStringLiteral(CORVANE_SOURCE_DIR "/tests/fixtures/wasm/");
const std::vector<Installed> cPlugins = {
    {"bench-resolver", "content-resolver", fixtures + "plugin-content-resolver.wasm"},
    {"bench-lyrics", "lyrics-provider", fixtures + "plugin-lyrics-provider.wasm"},
};

// One start of the program in a fresh home, or one prepared with the plug-ins when
// `onboarded`; the memory is read when `memory` is asked for.
Start startOnce(bool memory, bool onboarded = false, const std::vector<Installed>& plugins = {}) {
  QTemporaryDir home;
  const QString h = home.path();
  QDir().mkpath(h + "/runtime");
  if (onboarded) prepareProfile(h, plugins);
  const QString markers = h + "/frames.txt";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("HOME", h);
  env.insert("XDG_DATA_HOME", h + "/data");
  env.insert("XDG_CONFIG_HOME", h + "/config");
  env.insert("XDG_CACHE_HOME", h + "/cache");
  env.insert("XDG_RUNTIME_DIR", h + "/runtime");
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + h + "/no-bus");
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const char* proxy :
       {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"}) {
    env.insert(proxy, "http://127.0.0.1:9");
  }
  env.remove("no_proxy");
  env.remove("NO_PROXY");
  // The inbox's announcement feed has an address of its own to point there.
  env.insert("CORVANE_FEED_URL", "http://127.0.0.1:9/feed.json");
  env.insert("LD_PRELOAD", CORVANE_FIRST_FRAME_PROBE);
  env.insert("CORVANE_FIRST_FRAME_FILE", markers);
  QProcess program;
  program.setProcessEnvironment(env);
  program.setWorkingDirectory(h);
  program.setStandardOutputFile(QProcess::nullDevice());
  program.setStandardErrorFile(h + "/stderr.txt");
  const qint64 started = monotonicNs();
  program.start(QStringLiteral(CORVANE_PROGRAM), {});
  if (!program.waitForStarted(10000)) {
    std::fprintf(stderr, "the program did not start\n");
    std::abort();
  }
  Start result;
  std::optional<qint64> first;
  std::optional<qint64> app;
  // A fresh profile shows the onboarding page, not a routed page.
  std::optional<qint64> page;
  if (!onboarded) page = 0;
  const qint64 limit = started + qint64(kFrameLimitMs) * 1000000;
  // The figures come from the probe's clock readings; this loop only looks for them.
  while ((!first || !app || !page) && monotonicNs() < limit &&
         program.state() == QProcess::Running) {
    QThread::msleep(5);
    if (!first) first = marker(markers, "first_frame");
    if (!app) app = marker(markers, "app_frame");
    if (!page) page = marker(markers, "page_frame");
  }
  if (!first || !app || !page) {
    std::fprintf(stderr, "no frame was painted; the program wrote:\n");
    QFile err(h + "/stderr.txt");
    if (err.open(QIODevice::ReadOnly)) std::fprintf(stderr, "%s\n", err.readAll().constData());
    std::abort();
  }
  result.firstFrameMs = double(*first - started) / 1e6;
  result.appFrameMs = double(*app - started) / 1e6;
  if (onboarded) result.pageFrameMs = double(*page - started) / 1e6;
  if (memory) {
    const qint64 at = *first + qint64(kMemoryAfterMs) * 1000000;
    while (monotonicNs() < at) QThread::msleep(10);
    result.residentMiB = statusMiB(program.processId(), "VmRSS");
    result.peakMiB = statusMiB(program.processId(), "VmHWM");
  }
  program.terminate();
  if (!program.waitForFinished(20000)) {
    program.kill();
    program.waitForFinished(5000);
  }
  return result;
}

void BM_StartToFirstFrame(benchmark::State& state) {
  double app = 0;
  for (auto _ : state) {
    const Start s = startOnce(false);
    state.SetIterationTime(s.firstFrameMs / 1000);
    app += s.appFrameMs;
  }
  state.counters["app_frame_ms"] = app / double(state.iterations());
}
BENCHMARK(BM_StartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_StartToFirstFrameAfterOnboarding(benchmark::State& state) {
  double app = 0, page = 0;
  for (auto _ : state) {
    const Start s = startOnce(false, true);
    state.SetIterationTime(s.firstFrameMs / 1000);
    app += s.appFrameMs;
    page += s.pageFrameMs;
  }
  state.counters["app_frame_ms"] = app / double(state.iterations());
  state.counters["page_frame_ms"] = page / double(state.iterations());
}
BENCHMARK(BM_StartToFirstFrameAfterOnboarding)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_ResidentMemory5sAfterStart(benchmark::State& state) {
  double resident = 0;
  for (auto _ : state) {
    const Start s = startOnce(true);
    state.SetIterationTime(s.firstFrameMs / 1000);
    resident += s.residentMiB;
  }
  state.counters["resident_MiB"] = resident / double(state.iterations());
}
BENCHMARK(BM_ResidentMemory5sAfterStart)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void residentAfterOnboarding(benchmark::State& state, const std::vector<Installed>& plugins) {
  double resident = 0, peak = 0;
  for (auto _ : state) {
    const Start s = startOnce(true, true, plugins);
    state.SetIterationTime(s.firstFrameMs / 1000);
    resident += s.residentMiB;
    peak += s.peakMiB;
  }
  state.counters["resident_MiB"] = resident / double(state.iterations());
  state.counters["peak_MiB"] = peak / double(state.iterations());
}

void BM_ResidentMemory5sAfterStartAfterOnboarding(benchmark::State& state) {
  residentAfterOnboarding(state, cPlugins);
}
BENCHMARK(BM_ResidentMemory5sAfterStartAfterOnboarding)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_ResidentMemory5sAfterStartAfterOnboardingWithJsPlugin(benchmark::State& state) {
  if (!QFile::exists(QStringLiteral(CORVANE_JS_PLUGIN))) {
    return state.SkipWithError(CORVANE_JS_PLUGIN " is not built");
  }
  std::vector<Installed> plugins = cPlugins;
  plugins.push_back({"bench-js-resolver", "content-resolver", QStringLiteral(CORVANE_JS_PLUGIN)});
  residentAfterOnboarding(state, plugins);
}
BENCHMARK(BM_ResidentMemory5sAfterStartAfterOnboardingWithJsPlugin)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

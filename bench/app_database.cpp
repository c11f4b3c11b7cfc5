// The library database at its expected size: 100,000 tracks and 1,000 playlists of 100 entries.
// Storing a track again, looking tracks up by media id, reading one page of 40 playlist
// entries and searching the library by title.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <exception>
#include <optional>

#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/global_db.h"

namespace db = corvane::app::db;
namespace bridge = corvane::app::bridge;

namespace {

constexpr int kTracks = 100000;
constexpr int kPlaylists = 1000;
constexpr int kEntriesPerPlaylist = 100;
constexpr int kWords = 1000;

template <class T>
T run(QCoro::Task<T>&& task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  QEventLoop loop;
  auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
    try {
      value = co_await std::move(t);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    loop.quit();
  };
  auto running = runner(std::move(task));
  if (!done) loop.exec();
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

QString mediaId(int i) { return QStringLiteral("plugin::track-%1").arg(i); }

bridge::Track makeTrack(int i, const QString& titleSuffix = {}) {
  const bridge::Artwork art(QStringLiteral("https://img.example/%1.jpg").arg(i), std::nullopt,
                            QStringLiteral("https://img.example/%1-hi.jpg").arg(i),
                            bridge::ImageLayout::square);
  const bridge::ArtistSummary artist(QStringLiteral("plugin::artist-%1").arg(i % 5000),
                                     QStringLiteral("Artist %1").arg(i % 5000), art, std::nullopt,
                                     std::nullopt);
  const bridge::AlbumSummary album(QStringLiteral("plugin::album-%1").arg(i % 20000),
                                   QStringLiteral("Album %1").arg(i % 20000),
                                   bridge::SharedList<bridge::ArtistSummary>({artist}), art,
                                   std::nullopt, 2000u + i % 25, std::nullopt);
  return bridge::Track(mediaId(i),
                       QStringLiteral("Song %1 word%2%3").arg(i).arg(i % kWords).arg(titleSuffix),
                       bridge::SharedList<bridge::ArtistSummary>({artist}), album,
                       quint64(180000 + i % 60000), art, std::nullopt, i % 7 == 0, std::nullopt);
}

struct Library {
  Library() {
    static int argc = 1;
    static char arg0[] = "bench_app_database";
    static char* argv[] = {arg0, nullptr};
    if (!QCoreApplication::instance()) app = std::make_unique<QCoreApplication>(argc, argv);
    database = db::Database::open(folder.path(), QStringLiteral("library"), db::globalDbSchemas());
    future = db::DbFuture::ready(database);
    database->writeTxnSync([&] {
      for (int i = 0; i < kTracks; ++i)
        db::TrackDAO::upsertTrackInTransaction(database, makeTrack(i));
    });
    database->writeTxnSync([&] {
      for (int p = 0; p < kPlaylists; ++p) {
        db::PlaylistDB playlist(QStringLiteral("Playlist %1").arg(p));
        const qint64 id = db::playlistDBs(database).put(playlist);
        playlists.push_back(id);
        QList<bridge::Track> tracks;
        for (int e = 0; e < kEntriesPerPlaylist; ++e) {
          tracks.push_back(makeTrack((p * 97 + e * 1009) % kTracks));
        }
        db::PlaylistDAO::addTracksInTransaction(database, id, tracks);
      }
    });
  }

  std::unique_ptr<QCoreApplication> app;
  QTemporaryDir folder;
  db::DatabasePtr database;
  db::DbFuture future;
  QList<qint64> playlists;
};

Library& library() {
  static Library instance;
  return instance;
}

// Storing a known track with changed details: a look-up by media id and an update in place, in
// a write transaction of its own that reaches the disk.
void BM_UpsertTrack(benchmark::State& state) {
  auto& lib = library();
  const db::TrackDAO tracks(lib.future);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        run(tracks.upsertTrack(makeTrack(i % kTracks, QStringLiteral(" (live)")))));
    i += 7919;
  }
}
BENCHMARK(BM_UpsertTrack)->Unit(benchmark::kMicrosecond);

// Several upserts in one transaction, as an add of many tracks to a playlist does.
void BM_UpsertTrackInTransaction(benchmark::State& state) {
  auto& lib = library();
  int i = 0;
  for (auto _ : state) {
    lib.database->writeTxnSync([&] {
      for (int n = 0; n < 100; ++n) {
        db::TrackDAO::upsertTrackInTransaction(lib.database, makeTrack(i % kTracks));
        i += 7919;
      }
    });
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_UpsertTrackInTransaction)->Unit(benchmark::kMillisecond);

void BM_LookupByMediaId(benchmark::State& state) {
  auto& lib = library();
  const db::TrackDAO tracks(lib.future);
  const int count = int(state.range(0));
  int i = 0;
  for (auto _ : state) {
    QStringList ids;
    for (int n = 0; n < count; ++n) ids << mediaId((i + n * 389) % kTracks);
    benchmark::DoNotOptimize(run(tracks.getTracksByMediaIds(ids)));
    i += 104729;
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_LookupByMediaId)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_PlaylistPage(benchmark::State& state) {
  auto& lib = library();
  const db::PlaylistDAO playlists(lib.future, db::TrackDAO(lib.future));
  int i = 0;
  for (auto _ : state) {
    const qint64 id = lib.playlists[i % kPlaylists];
    auto page = run(playlists.loadTracksPage(id, 40));
    if (page.size() != 40) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
    ++i;
  }
}
BENCHMARK(BM_PlaylistPage)->Unit(benchmark::kMicrosecond);

void BM_LibrarySearch(benchmark::State& state) {
  auto& lib = library();
  const db::PlaylistDAO playlists(lib.future, db::TrackDAO(lib.future));
  int i = 0;
  for (auto _ : state) {
    // About 100 titles hold each word, in any letter case.
    auto matches = run(playlists.searchLibrary(QStringLiteral("WORD%1 ").arg(i % kWords)));
    benchmark::DoNotOptimize(matches);
    ++i;
  }
}
BENCHMARK(BM_LibrarySearch)->Unit(benchmark::kMillisecond);

}  // namespace

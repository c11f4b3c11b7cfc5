// The library database at its expected size: 100,000 tracks and 1,000 playlists of 100 entries.
// Storing a track again, looking tracks up by media id, reading one page of 40 playlist
// entries and searching the library by title.
//
// Each operation is measured twice, in pairs read side by side: BM_Store_* through the object
// store and its access objects as the app calls them, BM_RawSqlite_* as hand-written SQLite
// over the same file (a second connection with the store's pragmas) with statements prepared
// once, bound and stepped, and one transaction per batch. The raw side works on the very tables,
// columns and indexes the store created, writes and reads the same record bytes with the
// generated row codecs, and hands back the same values (bridged tracks, stored rows), so the
// difference between a pair is what the store's own layers cost.
//
// Every write case works on tracks of its own (a lane: every eighth track from its own first),
// so no case rewrites what another left behind, and every title has a take number of fixed
// width: a changed title is a new take of the same length, so a row's record and index entry
// have the same size however often it was written before. Each case thus finds its rows as it
// would on a fresh library, whichever cases ran before it and in whatever order.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <sqlite3.h>
#include <unistd.h>

#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/global_db.h"
#include "app/services/db/mappers/media_item_mapper.h"
#include "app/services/db/store/text_fold.h"

namespace db = corvane::app::db;
namespace bridge = corvane::app::bridge;
namespace store = corvane::app::db::store;

namespace {

constexpr int kTracks = 100000;
constexpr int kPlaylists = 1000;
constexpr int kEntriesPerPlaylist = 100;
constexpr int kWords = 1000;

// The task's value. An event loop runs only while the task waits, as the app awaits these tasks
// inside its own coroutines: most of them complete at once.
template <class T>
T run(QCoro::Task<T>&& task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  std::optional<QEventLoop> loop;
  auto runner = [&](QCoro::Task<T> t) -> QCoro::Task<> {
    try {
      value = co_await std::move(t);
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
    if (loop) loop->quit();
  };
  auto running = runner(std::move(task));
  if (!done) {
    loop.emplace();
    loop->exec();
  }
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

QString mediaId(int i) { return QStringLiteral("plugin::track-%1").arg(i); }

// A take no earlier write used, so that a write of it really changes the stored title.
int freshTake() {
  static int takes = 0;
  return ++takes;
}

// The tracks a write case works on: every kLanes-th track from the lane's own first, walked
// in a scattered order that reaches each of them once per round.
enum class Lane { storeUpsert, rawUpsert, storeBatch, rawBatch, storeChanged, rawChanged, checks };
constexpr int kLanes = 8;
constexpr int kLaneTracks = kTracks / kLanes;

class LaneWalk {
 public:
  explicit LaneWalk(Lane lane) : lane_(int(lane)) {}
  int next() {
    const int track = lane_ + kLanes * int((qint64(step_) * 7919) % kLaneTracks);
    step_ = (step_ + 1) % kLaneTracks;
    return track;
  }

 private:
  int lane_;
  int step_ = 0;
};

// The word in track i's title, one of kWords, each of the same length so that no word holds
// another; 100 titles hold each.
QString word(int i) { return QStringLiteral("word%1").arg(i % kWords, 3, 10, QChar(u'0')); }

bridge::Track makeTrack(int i, int take = 0) {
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
  return bridge::Track(
      mediaId(i),
      QStringLiteral("Song %1 %2 (take %3)").arg(i).arg(word(i)).arg(take, 9, 10, QChar(u'0')),
      bridge::SharedList<bridge::ArtistSummary>({artist}), album, quint64(180000 + i % 60000), art,
      std::nullopt, i % 7 == 0, std::nullopt);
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
          const int track = (p * 97 + e * 1009) % kTracks;
          tracks.push_back(makeTrack(track));
          listed[size_t(track)] = true;
        }
        db::PlaylistDAO::addTracksInTransaction(database, id, tracks);
      }
    });
    // The fill reaches the database file and the disk before anything is timed, so that the
    // first write measured does not pay for it.
    sqlite3* connection = nullptr;
    sqlite3_open_v2(QFile::encodeName(database->path()).constData(), &connection,
                    SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_exec(connection, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    sqlite3_close_v2(connection);
    ::sync();
  }

  // How many tracks a library search for the word of track i finds: those in some playlist.
  int matchesOfWord(int i) const {
    int n = 0;
    for (int t = i % kWords; t < kTracks; t += kWords) n += listed[size_t(t)];
    return n;
  }

  std::unique_ptr<QCoreApplication> app;
  std::vector<bool> listed = std::vector<bool>(kTracks);  // track i is in a playlist
  QTemporaryDir folder;
  db::DatabasePtr database;
  db::DbFuture future;
  QList<qint64> playlists;
};

Library& library() {
  static Library instance;
  return instance;
}

// --- raw SQLite over the same file ---------------------------------------------------------

// The store's tables as it creates them: one table per collection with the record bytes in
// "data" and the indexed values in columns ("mediaId" under a unique index, the folded title in
// "title$ci" under a plain one), and one (src, dst) table per link.
// A known track is updated in place, its title column only when the title changed (an UPDATE
// rewrites the index entries of every column it sets, even to the same value), as the store
// does.
constexpr const char* kRawStoredSql =
    "SELECT id, \"title$ci\" FROM \"TrackDB\" WHERE \"mediaId\" = ?";
constexpr const char* kRawInsertSql =
    "INSERT INTO \"TrackDB\"(data, \"mediaId\", \"title$ci\") VALUES(?, ?, ?)";
constexpr const char* kRawUpdateSql = "UPDATE \"TrackDB\" SET data = ? WHERE id = ?";
constexpr const char* kRawUpdateTitleSql =
    "UPDATE \"TrackDB\" SET data = ?, \"title$ci\" = ? WHERE id = ?";
constexpr const char* kRawPageSql =
    "SELECT t.id, t.data FROM \"PlaylistEntryDB\" e "
    "JOIN \"PlaylistEntryDB$link$track\" l ON l.src = e.id "
    "JOIN \"TrackDB\" t ON t.id = l.dst "
    "WHERE e.\"playlistId\" = ? ORDER BY e.\"position\", e.id LIMIT ? OFFSET ?";
// The title scan reads the narrow title index (asked for id order, SQLite would scan the whole
// table instead), then the matching records by id.
constexpr const char* kRawSearchSql =
    "SELECT id FROM \"TrackDB\" WHERE instr(\"title$ci\", ?) > 0";
constexpr const char* kRawRecordSql = "SELECT data FROM \"TrackDB\" WHERE id = ?";
constexpr const char* kRawTrackPlaylistsSql =
    "SELECT p.data FROM \"PlaylistEntryDB$link$track\" lt "
    "JOIN \"PlaylistEntryDB$link$playlist\" lp ON lp.src = lt.src "
    "JOIN \"PlaylistDB\" p ON p.id = lp.dst WHERE lt.dst = ? ORDER BY lt.src";

class RawStatement {
 public:
  RawStatement(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
  }
  ~RawStatement() { sqlite3_finalize(stmt_); }
  RawStatement(const RawStatement&) = delete;
  RawStatement& operator=(const RawStatement&) = delete;
  sqlite3_stmt* operator*() const { return stmt_; }
  // Runs a statement that answers no rows.
  void run() {
    const int rc = sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errstr(rc));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

void bindText(sqlite3_stmt* stmt, int i, const QByteArray& utf8) {
  sqlite3_bind_text64(stmt, i, utf8.constData(), sqlite3_uint64(utf8.size()), SQLITE_STATIC,
                      SQLITE_UTF8);
}

store::RecordReader blobReader(sqlite3_stmt* stmt, int col) {
  return store::RecordReader(static_cast<const uint8_t*>(sqlite3_column_blob(stmt, col)),
                             size_t(sqlite3_column_bytes(stmt, col)));
}

// A second connection to the library's file, set up as the store sets up its own (write-ahead
// log, every commit synced to disk, the same page cache), with every statement prepared once.
struct RawSqlite {
  explicit RawSqlite(Library& lib) : db(open(lib.database->path())) {
    auto& store = *lib.database;
    trackLayout = store.state(store.collectionIndex(typeid(db::TrackDB))).offsets;
    playlistLayout = store.state(store.collectionIndex(typeid(db::PlaylistDB))).offsets;
    embedded = &store.embeddedOffsets();
    begin.emplace(db, "BEGIN IMMEDIATE");
    beginRead.emplace(db, "BEGIN");
    commit.emplace(db, "COMMIT");
    stored.emplace(db, kRawStoredSql);
    insert.emplace(db, kRawInsertSql);
    update.emplace(db, kRawUpdateSql);
    updateTitle.emplace(db, kRawUpdateTitleSql);
    page.emplace(db, kRawPageSql);
    search.emplace(db, kRawSearchSql);
    record.emplace(db, kRawRecordSql);
    trackPlaylists.emplace(db, kRawTrackPlaylistsSql);
  }
  ~RawSqlite() {
    begin.reset(), beginRead.reset(), commit.reset(), stored.reset(), insert.reset();
    update.reset(), updateTitle.reset(), lookups.clear();
    page.reset(), search.reset(), record.reset(), trackPlaylists.reset();
    sqlite3_close_v2(db);
  }

  static sqlite3* open(const QString& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      throw std::runtime_error(sqlite3_errmsg(db));
    }
    for (const char* pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL",
                               "PRAGMA cache_size=-32768"}) {
      if (sqlite3_exec(db, pragma, nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw std::runtime_error(sqlite3_errmsg(db));
      }
    }
    return db;
  }

  // The record bytes of the row, in `buffer`; answers their length.
  uint32_t encode(const db::TrackDB& row) {
    const auto size = store::estimateSize(row, trackLayout, *embedded);
    if (buffer.size() < size_t(size)) buffer.resize(size_t(size));
    store::RecordWriter writer(buffer, 0, trackLayout.back());
    store::serialize(row, writer, trackLayout, *embedded);
    return writer.length();
  }
  QByteArray bytesOf(const bridge::Track& track) {
    const uint32_t length = encode(db::trackToTrackDB(track));
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(length));
  }

  // Inserts the track or updates the one of its media id in place; answers its id.
  qint64 upsertTrack(const bridge::Track& track) {
    const db::TrackDB row = db::trackToTrackDB(track);
    const uint32_t length = encode(row);
    const QByteArray mediaId = row.mediaId.toUtf8();
    const QByteArray title = store::foldCase(row.title).toUtf8();
    sqlite3_stmt* find = **stored;
    bindText(find, 1, mediaId);
    std::optional<qint64> id;
    bool sameTitle = false;
    if (sqlite3_step(find) == SQLITE_ROW) {
      id = sqlite3_column_int64(find, 0);
      sameTitle = QByteArray(reinterpret_cast<const char*>(sqlite3_column_text(find, 1)),
                             sqlite3_column_bytes(find, 1)) == title;
    }
    sqlite3_reset(find);
    if (!id) {
      sqlite3_stmt* s = **insert;
      sqlite3_bind_blob64(s, 1, buffer.data(), length, SQLITE_STATIC);
      bindText(s, 2, mediaId);
      bindText(s, 3, title);
      insert->run();
      return sqlite3_last_insert_rowid(db);
    }
    RawStatement& write = sameTitle ? *update : *updateTitle;
    int n = 1;
    sqlite3_bind_blob64(*write, n++, buffer.data(), length, SQLITE_STATIC);
    if (!sameTitle) bindText(*write, n++, title);
    sqlite3_bind_int64(*write, n, *id);
    write.run();
    return *id;
  }

  db::TrackDB trackRow(qint64 id, sqlite3_stmt* s, int col) const {
    db::TrackDB row;
    store::deserializeInto(row, blobReader(s, col), trackLayout, *embedded);
    row.id = id;
    return row;
  }

  // The look-up of `count` media ids: one statement with a parameter for each.
  static constexpr qsizetype kLookupChunk = 256;
  sqlite3_stmt* lookupOf(int count) {
    auto found = lookups.find(count);
    if (found == lookups.end()) {
      std::string sql = "SELECT id, data FROM \"TrackDB\" WHERE \"mediaId\" IN (?";
      for (int n = 1; n < count; ++n) sql += ", ?";
      found = lookups.try_emplace(count, db, (sql + ")").c_str()).first;
    }
    return *found->second;
  }

  sqlite3* db;
  store::OffsetTable trackLayout, playlistLayout;
  const store::OffsetMap* embedded = nullptr;
  std::vector<uint8_t> buffer;
  std::optional<RawStatement> begin, beginRead, commit, stored, insert, update, updateTitle, page,
      search, record, trackPlaylists;
  std::map<int, RawStatement> lookups;
};

RawSqlite& raw() {
  static RawSqlite instance(library());
  return instance;
}

// Runs `fn` between BEGIN and COMMIT; an exception rolls back.
template <class F>
void inTransaction(RawSqlite& r, RawStatement& begin, F&& fn) {
  begin.run();
  try {
    fn();
  } catch (...) {
    sqlite3_exec(r.db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  r.commit->run();
}

// Storing a known track with changed details (its title, and so its record bytes and its
// case-folded title column): a look-up by media id and an update in place, in a write
// transaction of its own that reaches the disk.
void BM_Store_Upsert(benchmark::State& state) {
  auto& lib = library();
  const db::TrackDAO tracks(lib.future);
  LaneWalk walk(Lane::storeUpsert);
  for (auto _ : state) {
    benchmark::DoNotOptimize(run(tracks.upsertTrack(makeTrack(walk.next(), freshTake()))));
  }
}
BENCHMARK(BM_Store_Upsert)->Unit(benchmark::kMicrosecond);

void BM_RawSqlite_Upsert(benchmark::State& state) {
  auto& lib = library();
  auto& r = raw();
  {
    // A known track keeps its row.
    const int known = LaneWalk(Lane::checks).next();
    qint64 id = 0;
    inTransaction(r, *r.begin, [&] { id = r.upsertTrack(makeTrack(known)); });
    auto stored = db::trackDBs(lib.database).filter().mediaIdEqualTo(mediaId(known)).findFirst();
    if (!stored || stored->id != id) {
      state.SkipWithError("the raw upsert stores differently");
      return;
    }
  }
  LaneWalk walk(Lane::rawUpsert);
  for (auto _ : state) {
    qint64 id = 0;
    inTransaction(r, *r.begin, [&] { id = r.upsertTrack(makeTrack(walk.next(), freshTake())); });
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_RawSqlite_Upsert)->Unit(benchmark::kMicrosecond);

// Several upserts in one transaction, as an add of many tracks to a playlist does: 100 known
// tracks of the lane stored again, as they are or (`changed`) each as a new take.
constexpr int kBatch = 100;

template <class Batch>
void upsertBatches(benchmark::State& state, Lane lane, bool changed, Batch&& batch) {
  LaneWalk walk(lane);
  std::vector<bridge::Track> tracks;
  for (auto _ : state) {
    tracks.clear();
    for (int n = 0; n < kBatch; ++n)
      tracks.push_back(makeTrack(walk.next(), changed ? freshTake() : 0));
    batch(tracks);
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

void storeBatches(benchmark::State& state, Lane lane, bool changed) {
  auto& lib = library();
  upsertBatches(state, lane, changed, [&](const std::vector<bridge::Track>& tracks) {
    lib.database->writeTxnSync([&] {
      for (const auto& track : tracks) {
        benchmark::DoNotOptimize(db::TrackDAO::upsertTrackInTransaction(lib.database, track));
      }
    });
  });
}

void rawBatches(benchmark::State& state, Lane lane, bool changed) {
  auto& r = raw();
  upsertBatches(state, lane, changed, [&](const std::vector<bridge::Track>& tracks) {
    inTransaction(r, *r.begin, [&] {
      for (const auto& track : tracks) benchmark::DoNotOptimize(r.upsertTrack(track));
    });
  });
}

void BM_Store_UpsertBatch(benchmark::State& state) { storeBatches(state, Lane::storeBatch, false); }
BENCHMARK(BM_Store_UpsertBatch)->Unit(benchmark::kMillisecond);

void BM_RawSqlite_UpsertBatch(benchmark::State& state) { rawBatches(state, Lane::rawBatch, false); }
BENCHMARK(BM_RawSqlite_UpsertBatch)->Unit(benchmark::kMillisecond);

// The same batch with every track's details changed.
void BM_Store_UpsertBatchChanged(benchmark::State& state) {
  storeBatches(state, Lane::storeChanged, true);
}
BENCHMARK(BM_Store_UpsertBatchChanged)->Unit(benchmark::kMillisecond);

void BM_RawSqlite_UpsertBatchChanged(benchmark::State& state) {
  rawBatches(state, Lane::rawChanged, true);
}
BENCHMARK(BM_RawSqlite_UpsertBatchChanged)->Unit(benchmark::kMillisecond);

void BM_Store_LookupByMediaId(benchmark::State& state) {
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
BENCHMARK(BM_Store_LookupByMediaId)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

// The tracks of the media ids, as a careful hand-written program looks them up: the distinct
// ids bound to one statement of as many parameters, prepared once per count; more ids than
// one statement takes are looked up in chunks inside one read transaction.
QHash<QString, bridge::Track> rawLookup(RawSqlite& r, const QStringList& ids) {
  QStringList distinct = ids;
  distinct.removeDuplicates();
  QHash<QString, bridge::Track> out;
  auto lookUp = [&] {
    std::vector<QByteArray> utf8;
    for (qsizetype start = 0; start < distinct.size(); start += RawSqlite::kLookupChunk) {
      const qsizetype count = std::min(RawSqlite::kLookupChunk, distinct.size() - start);
      sqlite3_stmt* s = r.lookupOf(int(count));
      utf8.clear();
      for (qsizetype n = 0; n < count; ++n) utf8.push_back(distinct[start + n].toUtf8());
      for (size_t n = 0; n < utf8.size(); ++n) bindText(s, int(n) + 1, utf8[n]);
      while (sqlite3_step(s) == SQLITE_ROW) {
        const db::TrackDB row = r.trackRow(sqlite3_column_int64(s, 0), s, 1);
        out.insert(row.mediaId, db::trackDBToTrack(row));
      }
      sqlite3_reset(s);
    }
  };
  // One statement needs no transaction around it.
  if (distinct.size() <= RawSqlite::kLookupChunk) {
    lookUp();
  } else {
    inTransaction(r, *r.beginRead, lookUp);
  }
  return out;
}

// The raw side is only worth comparing while it answers what the store answers.
bool sameTracks(RawSqlite& r, const QHash<QString, bridge::Track>& a,
                const QHash<QString, bridge::Track>& b) {
  if (a.size() != b.size()) return false;
  for (auto it = a.begin(); it != a.end(); ++it) {
    auto other = b.find(it.key());
    if (other == b.end() || r.bytesOf(*it) != r.bytesOf(*other)) return false;
  }
  return true;
}

void BM_RawSqlite_LookupByMediaId(benchmark::State& state) {
  auto& lib = library();
  auto& r = raw();
  const int count = int(state.range(0));
  {
    QStringList ids;
    for (int n = 0; n < count; ++n) ids << mediaId((12345 + n * 389) % kTracks);
    const db::TrackDAO tracks(lib.future);
    if (!sameTracks(r, rawLookup(r, ids), run(tracks.getTracksByMediaIds(ids)))) {
      state.SkipWithError("the raw look-up answers differently");
      return;
    }
  }
  int i = 0;
  for (auto _ : state) {
    QStringList ids;
    for (int n = 0; n < count; ++n) ids << mediaId((i + n * 389) % kTracks);
    benchmark::DoNotOptimize(rawLookup(r, ids));
    i += 104729;
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RawSqlite_LookupByMediaId)->Arg(1)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_Store_PlaylistPage(benchmark::State& state) {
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
BENCHMARK(BM_Store_PlaylistPage)->Unit(benchmark::kMicrosecond);

// The second page of 40 entries, as loadTracksPage(id, 40) reads it: entries in position order,
// joined through the track link to their tracks.
QList<bridge::Track> rawPage(RawSqlite& r, qint64 playlistId, qint64 offset) {
  QList<bridge::Track> out;
  sqlite3_stmt* s = **r.page;
  sqlite3_bind_int64(s, 1, playlistId);
  sqlite3_bind_int64(s, 2, db::PlaylistDAO::pageSize);
  sqlite3_bind_int64(s, 3, offset);
  while (sqlite3_step(s) == SQLITE_ROW) {
    out.push_back(db::trackDBToTrack(r.trackRow(sqlite3_column_int64(s, 0), s, 1)));
  }
  sqlite3_reset(s);
  return out;
}

void BM_RawSqlite_PlaylistPage(benchmark::State& state) {
  auto& lib = library();
  auto& r = raw();
  {
    const db::PlaylistDAO playlists(lib.future, db::TrackDAO(lib.future));
    const auto expected = run(playlists.loadTracksPage(lib.playlists[3], 40));
    const auto page = rawPage(r, lib.playlists[3], 40);
    bool same = expected.size() == page.size();
    for (qsizetype n = 0; same && n < page.size(); ++n) {
      same = r.bytesOf(page[n]) == r.bytesOf(expected[n]);
    }
    if (!same) {
      state.SkipWithError("the raw page answers differently");
      return;
    }
  }
  int i = 0;
  for (auto _ : state) {
    auto page = rawPage(r, lib.playlists[i % kPlaylists], 40);
    if (page.size() != 40) state.SkipWithError("short page");
    benchmark::DoNotOptimize(page);
    ++i;
  }
}
BENCHMARK(BM_RawSqlite_PlaylistPage)->Unit(benchmark::kMicrosecond);

// A search answering as many tracks as the library holds for the word; else an error.
template <class Search>
void searchWords(benchmark::State& state, Search&& search) {
  const auto& lib = library();
  int i = 0;
  for (auto _ : state) {
    // Each word in 100 titles, in any letter case.
    const auto matches = search(word(i).toUpper());
    if (matches.size() != lib.matchesOfWord(i)) {
      state.SkipWithError(QStringLiteral("the search for %1 found %2 tracks, not %3")
                              .arg(word(i))
                              .arg(matches.size())
                              .arg(lib.matchesOfWord(i))
                              .toStdString()
                              .c_str());
      return;
    }
    benchmark::DoNotOptimize(matches);
    ++i;
  }
}

void BM_Store_LibrarySearch(benchmark::State& state) {
  auto& lib = library();
  const db::PlaylistDAO playlists(lib.future, db::TrackDAO(lib.future));
  searchWords(state, [&](const QString& query) { return run(playlists.searchLibrary(query)); });
}
BENCHMARK(BM_Store_LibrarySearch)->Unit(benchmark::kMillisecond);

// The tracks whose title holds the text in any letter case, in id order, each with the first
// playlist (by entry) that holds it, leaving out the recently played and downloads lists.
QList<db::LibraryMatch> rawSearch(RawSqlite& r, const QString& query) {
  QList<db::LibraryMatch> out;
  if (query.trimmed().isEmpty()) return out;
  const QByteArray needle = store::foldCase(query).toUtf8();
  inTransaction(r, *r.beginRead, [&] {
    std::vector<qint64> ids;
    sqlite3_stmt* s = **r.search;
    bindText(s, 1, needle);
    while (sqlite3_step(s) == SQLITE_ROW) ids.push_back(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
    std::sort(ids.begin(), ids.end());
    sqlite3_stmt* rec = **r.record;
    sqlite3_stmt* lists = **r.trackPlaylists;
    for (qint64 id : ids) {
      sqlite3_bind_int64(rec, 1, id);
      if (sqlite3_step(rec) == SQLITE_ROW) {
        db::TrackDB track = r.trackRow(id, rec, 0);
        sqlite3_bind_int64(lists, 1, id);
        while (sqlite3_step(lists) == SQLITE_ROW) {
          db::PlaylistDB playlist;
          store::deserializeInto(playlist, blobReader(lists, 0), r.playlistLayout, *r.embedded);
          if (playlist.name == db::PlaylistDAO::recentlyPlayed ||
              playlist.name == db::PlaylistDAO::downloads) {
            continue;
          }
          out.push_back({std::move(track), playlist.name});
          break;
        }
        sqlite3_reset(lists);
      }
      sqlite3_reset(rec);
    }
  });
  return out;
}

void BM_RawSqlite_LibrarySearch(benchmark::State& state) {
  auto& lib = library();
  auto& r = raw();
  {
    // A part of ten words: many matches, each in some playlist or none.
    const QString word = QStringLiteral("WORD09");
    const db::PlaylistDAO playlists(lib.future, db::TrackDAO(lib.future));
    const auto expected = run(playlists.searchLibrary(word));
    const auto matches = rawSearch(r, word);
    bool same = expected.size() == matches.size();
    for (qsizetype n = 0; same && n < matches.size(); ++n) {
      same = matches[n].track.id == expected[n].track.id &&
             matches[n].playlistName == expected[n].playlistName;
    }
    if (!same) {
      state.SkipWithError("the raw search answers differently");
      return;
    }
  }
  searchWords(state, [&](const QString& query) { return rawSearch(r, query); });
}
BENCHMARK(BM_RawSqlite_LibrarySearch)->Unit(benchmark::kMillisecond);

}  // namespace

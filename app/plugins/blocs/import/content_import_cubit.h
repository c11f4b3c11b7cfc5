#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/dao/playlist_dao.h"

namespace corvane::app::plugins {
class PluginService;
}

namespace corvane::app {

enum class ImportPhase {
  idle,
  checkingUrl,
  fetchingInfo,
  fetchingTracks,
  resolving,
  review,
  saving,
  done,
  error,
};

enum class TrackResolutionStatus { pending, resolving, resolved, failed };

struct ImportTrackEntry {
  bridge::ImportTrackItem item;
  TrackResolutionStatus status = TrackResolutionStatus::pending;
  std::optional<bridge::Track> resolvedTrack;
  QList<bridge::Track> candidates;
  // None: the default; -1: skipped; 0 or more: the chosen candidate.
  std::optional<int> selectedCandidateIndex;

  explicit ImportTrackEntry(bridge::ImportTrackItem item) : item(std::move(item)) {}
  // The track that will be saved for this entry, or none.
  std::optional<bridge::Track> effectiveTrack() const;
  bool operator==(const ImportTrackEntry&) const = default;
};

struct ContentImportState {
  ImportPhase phase = ImportPhase::idle;
  std::optional<QString> pluginId;
  std::optional<QString> url;
  std::optional<bridge::ImportCollectionSummary> collectionInfo;
  QList<ImportTrackEntry> tracks;
  int resolvedCount = 0;
  int failedCount = 0;
  std::optional<QString> error;

  bool operator==(const ContentImportState&) const = default;
};

// A first-in-first-out gate that lets at most `permits` tasks run at once.
class Semaphore {
 public:
  explicit Semaphore(int permits) : permits_(permits) {}
  int running() const { return running_; }
  int waiting() const { return int(waiters_.size()); }

  template <class T>
  QCoro::Task<T> run(std::function<QCoro::Task<T>()> task) {
    if (running_ >= permits_) {
      auto waiter = plugins::SharedFuture<void>::pending();
      waiters_.push_back(waiter);
      co_await waiter.get();
    }
    ++running_;
    auto running = settle(task);
    auto outcome = co_await running;
    finish();
    if (outcome.failed()) std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*outcome.value);
  }

 private:
  void finish() {
    --running_;
    if (!waiters_.empty()) {
      auto next = waiters_.front();
      waiters_.pop_front();
      next.complete();
    }
  }

  int permits_;
  int running_ = 0;
  std::deque<plugins::SharedFuture<void>> waiters_;
};

// Imports one playlist or album, from a content-importer plug-in or from an M3U file: matches
// every item against the loaded resolver plug-ins, lets the user review the matches and saves
// the chosen tracks as a user playlist.
class ContentImportCubit : public Cubit<ContentImportState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "ContentImportCubit";
  static constexpr int parallelMatches = 5;

  // Finds up to five candidates for one imported item on the given resolver plug-ins, best
  // first: the cross-plug-in matcher with a limit of 5, minimum score 0.45, all plug-ins at
  // once and early acceptance at 0.93.
  using CandidateSearch = std::function<QCoro::Task<QList<bridge::Track>>(
      QStringList resolverIds, bridge::ImportTrackItem item)>;

  ContentImportCubit(plugins::PluginService& pluginService, CandidateSearch candidateSearch,
                     db::PlaylistDAO playlistDao, QObject* parent = nullptr);
  // Over the app's plug-in service and database, matching with the cross-plug-in resolver.
  static std::unique_ptr<ContentImportCubit> create();
  // The cross-plug-in resolver's search (10 s per query, 12 results looked at per query).
  static CandidateSearch resolverSearch(plugins::PluginService& pluginService);

  QCoro::Task<> checkUrl(QString pluginId, QString url);
  QCoro::Task<> retry();
  void reset();
  QCoro::Task<> loadFromM3U(QList<bridge::ImportTrackItem> items,
                            bridge::ImportCollectionSummary summary);
  void pickCandidate(int entryIndex, int candidateIndex);
  QCoro::Task<> saveToLibrary();

 private:
  bool isCurrent(quint64 generation) const { return !isClosed() && generation == generation_; }
  QCoro::Task<> runImportStep(QString pluginId, bridge::ContentImporterCommand command,
                              quint64 generation);
  QCoro::Task<> resolveTracks(quint64 generation);
  QCoro::Task<QStringList> contentResolverPluginIds();
  QCoro::Task<> resolveOneEntry(int index, quint64 generation, QStringList resolverIds,
                                std::shared_ptr<QList<ImportTrackEntry>> working);
  static std::pair<int, int> recount(const QList<ImportTrackEntry>& entries);
  void emitWith(std::function<void(ContentImportState&)> change);

  plugins::PluginService& plugins_;
  CandidateSearch candidateSearch_;
  db::PlaylistDAO playlistDao_;
  quint64 generation_ = 0;
  std::optional<bridge::ContentImporterCommand> lastCommand_;
};

}  // namespace corvane::app

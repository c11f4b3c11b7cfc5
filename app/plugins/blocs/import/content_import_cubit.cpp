/*
 * Drives one import from a URL or a ready item list to a saved playlist, publishing each change as
 * a new state. A URL passes through three plug-in requests (can handle, collection info, tracks),
 * each started by the success of the one before. Both routes meet in resolveTracks(), which
 * matches entries in parallel and ends in the review phase, where picks are made before
 * saveToLibrary() writes the result. Each new run raises `generation_`, and a resumed import or
 * matching step drops its result once its own number is out of date. `lastCommand_` holds the
 * request that retry() would repeat.
 */
#include "app/plugins/blocs/import/content_import_cubit.h"

#include <QPointer>

#include "app/service_locator.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/db/db_provider.h"
#include "app/services/meta_resolver/cross_plugin_resolver.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {

using Phase = ImportPhase;
using ContentImportCubitStatus = TrackResolutionStatus;

// What runImportStep() shows for one command: the phase while it runs, the whole message for a
// timeout, and the start of the message for other failures.
struct StepTexts {
  Phase phase;
  QString timeout;
  QString prefix;
};

// A command that is neither of the two tested kinds gets the track-fetching texts, so a new kind
// of command needs its own branch here.
StepTexts textsOf(const bridge::ContentImporterCommand& command) {
  if (command.is<bridge::ContentImporterCommand_CanHandleUrl>()) {
    return {Phase::checkingUrl, QStringLiteral("Plugin timed out while checking URL."),
            QStringLiteral("Failed to check URL")};
  }
  if (command.is<bridge::ContentImporterCommand_GetCollectionInfo>()) {
    return {Phase::fetchingInfo, QStringLiteral("Timed out fetching collection info."),
            QStringLiteral("Failed to fetch collection info")};
  }
  return {Phase::fetchingTracks, QStringLiteral("Timed out fetching tracks."),
          QStringLiteral("Failed to fetch tracks")};
}

// Entries start as pending with no candidates and no choice, in the order of the items. That order
// is kept through matching and saving, and an entry's index identifies it throughout.
QList<ImportTrackEntry> entriesOf(const QList<bridge::ImportTrackItem>& items) {
  QList<ImportTrackEntry> entries;
  entries.reserve(items.size());
  for (const auto& item : items) entries.append(ImportTrackEntry(item));
  return entries;
}

// The collection under the name it is saved with. A title naming one of the device's hidden
// playlists would merge the import into it, so it gets a visibly different name.
bridge::ImportCollectionSummary savedAs(const bridge::ImportCollectionSummary& info) {
  // The check is made on the trimmed title because saveToLibrary() trims too; otherwise a reserved
  // name with spaces around it would pass here and become reserved again on saving. A title that
  // isn't reserved is returned untouched.
  const QString title = info.title().trimmed();
  if (!db::PlaylistDAO::isReservedName(title)) return info;
  return bridge::ImportCollectionSummary(title + QStringLiteral(" (imported)"), info.kind(),
                                         info.description(), info.owner(), info.thumbnailUrl(),
                                         info.trackCount());
}

}  // namespace

// An index outside the list falls back to the default match instead of failing. With three
// candidates, 2 gives the third, 3 gives `resolvedTrack`, and -1 gives nothing even when a match
// exists.
std::optional<bridge::Track> ImportTrackEntry::effectiveTrack() const {
  if (!selectedCandidateIndex) return resolvedTrack;
  const int index = *selectedCandidateIndex;
  if (index == -1) return std::nullopt;
  if (index >= 0 && index < candidates.size()) return candidates[index];
  return resolvedTrack;
}

ContentImportCubit::ContentImportCubit(plugins::PluginService& pluginService,
                                       CandidateSearch candidateSearch,
                                       db::PlaylistDAO playlistDao, QObject* parent)
    : Cubit(ContentImportState{}, parent),
      plugins_(pluginService),
      candidateSearch_(std::move(candidateSearch)),
      playlistDao_(std::move(playlistDao)) {}

// The returned function shares ownership of the resolver, so one resolver serves all entries and
// lives as long as a copy of the function does. The plug-in service is passed on by reference and
// has to outlive it.
ContentImportCubit::CandidateSearch ContentImportCubit::resolverSearch(
    plugins::PluginService& pluginService) {
  auto resolver = std::make_shared<plugins::CrossPluginResolver>(
      pluginService, std::chrono::seconds(10), 12);
  return [resolver](QStringList ids,
                    bridge::ImportTrackItem item) -> QCoro::Task<QList<bridge::Track>> {
    // Stays empty when the item has no duration, so the matcher is told that it is unknown rather
    // than zero.
    std::optional<qint64> duration;
    if (item.durationMs()) duration = qint64(*item.durationMs());
    QStringList artists;
    for (const auto& artist : item.artists().get()) artists << artist;
    auto target = plugins::TrackMatchTarget::fromImport(item.title(), artists, duration);
    plugins::CrossPluginResolver::Options options;
    options.earlyAcceptThreshold = 0.93;
    options.sequential = false;
    auto searching = resolver->resolveTrack(5, ids, target, 0.45, options);
    const auto found = co_await searching;
    // Scores are dropped here and only the order survives. resolveOneEntry() relies on that order,
    // since it takes the first track as the default match.
    QList<bridge::Track> tracks;
    for (const auto& candidate : found) tracks << candidate.track;
    co_return tracks;
  };
}

std::unique_ptr<ContentImportCubit> ContentImportCubit::create() {
  auto& service = ServiceLocator::pluginService();
  return std::make_unique<ContentImportCubit>(
      service, resolverSearch(service),
      db::PlaylistDAO(db::DBProvider::db, db::TrackDAO(db::DBProvider::db)));
}

// Changes a copy of the current state and emits it once, so fields set together in `change` are
// published together.
void ContentImportCubit::emitWith(std::function<void(ContentImportState&)> change) {
  auto next = state();
  change(next);
  emitState(std::move(next));
}

// The order of the tests matters: a skip counts as failed even if the entry has a match. Pending
// and resolving entries without a track count in neither number, so the sum can be below the list
// size. One matched, one skipped, one failed and one pending entry give {1, 2}.
std::pair<int, int> ContentImportCubit::recount(const QList<ImportTrackEntry>& entries) {
  int resolved = 0;
  int failed = 0;
  for (const auto& entry : entries) {
    if (entry.selectedCandidateIndex == -1) {
      ++failed;
    } else if (entry.effectiveTrack()) {
      ++resolved;
    } else if (entry.status == ContentImportCubitStatus::resolved ||
               entry.status == ContentImportCubitStatus::failed) {
      ++failed;
    }
  }
  return {resolved, failed};
}

// Starts from an empty state, so tracks, counts and errors of an earlier import disappear at once,
// and the raised generation makes that import's late answers void.
QCoro::Task<> ContentImportCubit::checkUrl(QString pluginId, QString url) {
  if (isClosed()) co_return;
  const quint64 generation = ++generation_;
  ContentImportState fresh;
  fresh.pluginId = pluginId;
  fresh.url = url;
  emitState(std::move(fresh));
  co_await runImportStep(pluginId, bridge::ContentImporterCommand_CanHandleUrl(url), generation);
}

// Sends one command and, when the answer fits, calls itself with the next one under the same
// generation. The chain therefore counts as a single run, and a newer run stops it at whichever
// step it has reached.
QCoro::Task<> ContentImportCubit::runImportStep(QString pluginId,
                                                bridge::ContentImporterCommand command,
                                                quint64 generation) {
  if (!isCurrent(generation)) co_return;
  QPointer<ContentImportCubit> self(this);
  const StepTexts texts = textsOf(command);
  // Stored before the request goes out, so a failure leaves the failed step itself for retry() and
  // the steps already done aren't repeated.
  lastCommand_ = command;
  emitWith([&](auto& s) {
    s.phase = texts.phase;
    s.error.reset();
  });

  auto running = settle(plugins_.executeImport(command, pluginId));
  auto ran = co_await running;
  // The holder may have been destroyed during the wait, so `self` must be tested before any member
  // is touched. A result of a superseded run is dropped without an error, as the state now belongs
  // to the newer run.
  if (!self || !self->isCurrent(generation)) co_return;
  if (ran.failed()) {
    log::error(logName, QStringLiteral("%1 (%2):").arg(texts.prefix, pluginId), ran.error);
    // A timeout shows its fixed sentence alone; other failures read like "Failed to fetch tracks:
    // " followed by the error's own text.
    const QString message = ran.errorAs<plugins::TimeoutException>()
                                ? texts.timeout
                                : texts.prefix + ": " + ran.errorText();
    self->emitWith([&](auto& s) {
      s.phase = Phase::error;
      s.error = message;
    });
    co_return;
  }
  const std::optional<bridge::PluginResponse> answer = std::move(ran.value);

  if (command.is<bridge::ContentImporterCommand_CanHandleUrl>()) {
    // An answer of another kind is treated like a "no": both end in the refusal below.
    if (answer->is<bridge::PluginResponse_CanHandle>() &&
        answer->as<bridge::PluginResponse_CanHandle>().field0()) {
      co_await self->runImportStep(
          pluginId,
          bridge::ContentImporterCommand_GetCollectionInfo(
              command.as<bridge::ContentImporterCommand_CanHandleUrl>().url()),
          generation);
      co_return;
    }
    // A refusal is final for this URL. With no command remembered, retry() returns to idle instead
    // of asking the same question again.
    self->lastCommand_.reset();
    self->emitWith([](auto& s) {
      s.phase = Phase::error;
      s.error = QStringLiteral("This plugin cannot handle the provided URL.");
    });
    co_return;
  }

  if (command.is<bridge::ContentImporterCommand_GetCollectionInfo>()) {
    // `lastCommand_` is kept here, so retry() asks for the collection info again.
    if (!answer->is<bridge::PluginResponse_CollectionInfo>()) {
      self->emitWith([](auto& s) {
        s.phase = Phase::error;
        s.error = QStringLiteral("Unexpected response when fetching collection info.");
      });
      co_return;
    }
    // Renamed before it is published, so the title seen during review is already the one used for
    // saving.
    const auto info = savedAs(answer->as<bridge::PluginResponse_CollectionInfo>().field0());
    self->emitWith([&](auto& s) { s.collectionInfo = info; });
    co_await self->runImportStep(
        pluginId,
        bridge::ContentImporterCommand_GetTracks(
            command.as<bridge::ContentImporterCommand_GetCollectionInfo>().url()),
        generation);
    co_return;
  }

  if (!answer->is<bridge::PluginResponse_ImportTracks>()) {
    self->emitWith([](auto& s) {
      s.phase = Phase::error;
      s.error = QStringLiteral("Unexpected response when fetching tracks.");
    });
    co_return;
  }
  const auto items = answer->as<bridge::PluginResponse_ImportTracks>().field0();
  self->emitWith([&](auto& s) {
    s.tracks = entriesOf(items);
    s.phase = Phase::resolving;
  });
  co_await self->resolveTracks(generation);
  // resolveTracks() reports a failed discovery through the error phase, not by throwing. In that
  // case the track request stays remembered and retry() fetches the tracks again before matching;
  // otherwise there is nothing left to repeat.
  if (self && self->isCurrent(generation) && self->state().phase != Phase::error) {
    self->lastCommand_.reset();
  }
}

// Keeps only content resolvers that are also loaded, in the order of the available list. Plug-ins
// that are available but not loaded are left out.
QCoro::Task<QStringList> ContentImportCubit::contentResolverPluginIds() {
  const auto available = co_await plugins_.getAvailablePlugins();
  const QStringList loaded = plugins_.getLoadedPlugins();
  QStringList ids;
  for (const auto& info : available) {
    if (info->pluginType() != bridge::PluginType::contentResolver) continue;
    const QString id = info->manifest().id();
    if (loaded.contains(id)) ids << id;
  }
  co_return ids;
}

// Matches all entries of the current state and moves on to review. Callers must have published the
// tracks first, because the working list is copied from the state.
QCoro::Task<> ContentImportCubit::resolveTracks(quint64 generation) {
  QPointer<ContentImportCubit> self(this);
  auto discovering = settle(contentResolverPluginIds());
  auto discovered = co_await discovering;
  if (!self || !self->isCurrent(generation)) co_return;
  if (discovered.failed()) {
    log::error(logName, QStringLiteral("Resolver discovery failed:"), discovered.error);
    self->emitWith([&](auto& s) {
      s.phase = Phase::error;
      s.error = QStringLiteral("Failed to fetch tracks: resolver discovery failed: ") +
                discovered.errorText();
    });
    co_return;
  }
  const QStringList resolverIds = std::move(*discovered.value);
  // Having no resolver isn't an error: the entries go to review still pending, without candidates.
  if (resolverIds.isEmpty()) {
    log::info(logName, QStringLiteral("No content-resolver plugins loaded; skipping resolution."));
    self->emitWith([](auto& s) { s.phase = Phase::review; });
    co_return;
  }

  // One list shared by all tasks, each writing only its own index. Its size never changes, so the
  // indexes stay valid, and shared ownership keeps it alive for tasks that outlast the holder.
  auto working = std::make_shared<QList<ImportTrackEntry>>(self->state().tracks);
  auto gate = std::make_shared<Semaphore>(parallelMatches);
  QList<plugins::SharedFuture<void>> tasks;
  for (int i = 0; i < working->size(); ++i) {
    // Runs once a slot is free, which may be after the holder has closed and gone.
    std::function<QCoro::Task<>()> one = [self, i, generation, resolverIds,
                                          working]() -> QCoro::Task<> {
      if (!self) co_return;
      auto resolving = self->resolveOneEntry(i, generation, resolverIds, working);
      co_await resolving;
    };
    // The gate takes the function by value, so its captures outlive `one`, which ends with this
    // loop pass. With 12 slow entries and 5 slots, entries 0 to 4 start and the other 7 queue in
    // index order.
    tasks << plugins::SharedFuture<void>::start(gate->run<void>(one));
  }
  // Waits for every task before the final count. A failure is logged per entry, so one bad entry
  // doesn't end the wait for the rest.
  for (auto& task : tasks) {
    auto waiting = logged(logName, QStringLiteral("An entry's resolution failed: "), task.get());
    co_await waiting;
  }
  if (!self || !self->isCurrent(generation)) co_return;
  const auto [resolved, failed] = recount(*working);
  log::info(logName, QStringLiteral("Resolution complete: %1 resolved, %2 failed out of %3")
                         .arg(resolved)
                         .arg(failed)
                         .arg(working->size()));
  self->emitWith([&](auto& s) {
    s.tracks = *working;
    s.resolvedCount = resolved;
    s.failedCount = failed;
    s.phase = Phase::review;
  });
}

// Tests the generation on entry because a queued task may get its slot long after the run was
// replaced; it then returns at once and frees the slot for the next.
QCoro::Task<> ContentImportCubit::resolveOneEntry(int index, quint64 generation,
                                                  QStringList resolverIds,
                                                  std::shared_ptr<QList<ImportTrackEntry>> working) {
  if (!isCurrent(generation)) co_return;
  QPointer<ContentImportCubit> self(this);
  // A copy from before the status change. The final entry is built from it, and the search reads
  // its item, independent of later writes to the shared list.
  const ImportTrackEntry before = (*working)[index];
  auto started = before;
  started.status = ContentImportCubitStatus::resolving;
  (*working)[index] = started;
  emitWith([&](auto& s) { s.tracks = *working; });

  // Holds its own copy of the search function, so the search doesn't depend on the holder's member
  // while it waits. The names captured by reference live in this coroutine, which waits for the
  // result.
  const auto findCandidates = [&,
                               search = candidateSearch_]() -> QCoro::Task<QList<bridge::Track>> {
    // Thrown inside the logged call, so a missing search function marks the entry as failed
    // instead of breaking the run.
    if (!search) throw std::runtime_error("Track matching is not available");
    auto searching = search(resolverIds, before.item);
    co_return co_await searching;
  };
  auto searching =
      logged(logName, QStringLiteral("Failed to resolve \"%1\":").arg(before.item.title()),
             findCandidates);
  const auto found = co_await searching;
  if (!self || !self->isCurrent(generation)) co_return;
  auto finished = before;
  // The default match is also candidate 0. If seven tracks are found, the first five are kept,
  // giving valid choices 0 to 4.
  if (found && !found->isEmpty()) {
    finished.status = ContentImportCubitStatus::resolved;
    finished.resolvedTrack = found->front();
    finished.candidates = found->mid(0, 5);
  } else {
    // Reached both when the search threw and when it found nothing; only the log tells the two
    // apart.
    finished.status = ContentImportCubitStatus::failed;
    finished.candidates.clear();
  }
  (*working)[index] = finished;
  // Counts the whole list rather than adding one, so the totals stay right in whatever order the
  // tasks finish.
  const auto [resolved, failed] = recount(*working);
  self->emitWith([&](auto& s) {
    s.tracks = *working;
    s.resolvedCount = resolved;
    s.failedCount = failed;
  });
}

// An unknown entry is ignored. The candidate index is stored as given, and effectiveTrack()
// decides what it means. Skipping one of three matched entries with -1 changes the counts from 3
// and 0 to 2 and 1.
void ContentImportCubit::pickCandidate(int entryIndex, int candidateIndex) {
  auto tracks = state().tracks;
  if (entryIndex < 0 || entryIndex >= tracks.size()) return;
  tracks[entryIndex].selectedCandidateIndex = candidateIndex;
  const auto [resolved, failed] = recount(tracks);
  emitWith([&](auto& s) {
    s.tracks = tracks;
    s.resolvedCount = resolved;
    s.failedCount = failed;
  });
}

// Enters the flow at the matching step, with no plug-in id or URL in the state.
QCoro::Task<> ContentImportCubit::loadFromM3U(QList<bridge::ImportTrackItem> items,
                                              bridge::ImportCollectionSummary summary) {
  if (isClosed()) co_return;
  const quint64 generation = ++generation_;
  // There is no request to repeat for a list passed in, so retry() after a failed discovery goes
  // back to idle.
  lastCommand_.reset();
  ContentImportState fresh;
  fresh.phase = Phase::resolving;
  fresh.collectionInfo = savedAs(summary);
  fresh.tracks = entriesOf(items);
  emitState(std::move(fresh));
  co_await resolveTracks(generation);
}

// Running requests aren't cancelled; raising the generation makes them discard their results when
// they return.
void ContentImportCubit::reset() {
  if (isClosed()) return;
  ++generation_;
  lastCommand_.reset();
  emitState(ContentImportState{});
}

// Acts only in the error phase, and repeats just the remembered step. Without a command or a
// plug-in id it falls back to reset().
QCoro::Task<> ContentImportCubit::retry() {
  if (isClosed() || state().phase != Phase::error) co_return;
  if (!lastCommand_ || !state().pluginId) {
    reset();
    co_return;
  }
  // The state isn't cleared as in checkUrl(), so collection info fetched earlier is still there
  // when only the track request is repeated.
  const quint64 generation = ++generation_;
  const QString pluginId = *state().pluginId;
  const auto command = *lastCommand_;
  co_await runImportStep(pluginId, command, generation);
}

// Does nothing until collection info is known, since the playlist takes its name and thumbnail
// from it.
QCoro::Task<> ContentImportCubit::saveToLibrary() {
  if (!state().collectionInfo) co_return;
  QPointer<ContentImportCubit> self(this);
  emitWith([](auto& s) { s.phase = Phase::saving; });
  // A title of spaces only becomes empty here and gets the fallback name.
  QString name = state().collectionInfo->title().trimmed();
  if (name.isEmpty()) name = QStringLiteral("Imported Playlist");
  const auto thumbnail = state().collectionInfo->thumbnailUrl();
  // The entries and the DAO are copied, so the save works from the choices made at this moment and
  // can finish even if the holder goes away.
  const auto entries = state().tracks;
  auto dao = playlistDao_;
  const auto save = [&]() -> QCoro::Task<> {
    // The user's name, never a hidden playlist's (savedAs renamed it).
    const qint64 playlistId = *co_await dao.createPlaylist(name);
    if (thumbnail && !thumbnail->isEmpty()) {
      co_await dao.updatePlaylistThumbnail(playlistId, *thumbnail);
    }
    int count = 0;
    for (const auto& entry : entries) {
      // Skipped and unmatched entries are left out of the playlist. Of ten entries with one
      // skipped and two unmatched, seven are added and `count` ends at 7.
      const auto track = entry.effectiveTrack();
      if (!track) continue;
      co_await dao.addTrackToPlaylist(playlistId, *track);
      ++count;
    }
    log::info(logName, QStringLiteral("Saved %1 tracks to \"%2\".").arg(count).arg(name));
    // By now the playlist is written; without a holder only the state change is left out.
    if (!self) co_return;
    self->emitWith([&](auto& s) {
      s.phase = Phase::done;
      s.resolvedCount = count;
    });
  };
  auto saving = settle(save);
  const auto saved = co_await saving;
  // A failure in any of the database calls arrives here. It is logged even when the holder has
  // gone, and shown only if it still exists.
  if (saved.failed()) {
    const QString text = saved.errorText();
    log::warning(logName, QStringLiteral("saveToLibrary failed: ") + text);
    if (!self) co_return;
    self->emitWith([&](auto& s) {
      s.phase = Phase::error;
      s.error = QStringLiteral("Failed to save playlist: ") + text;
    });
  }
}

}  // namespace corvane::app

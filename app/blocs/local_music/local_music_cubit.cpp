/*
 * Publishes the local music collection as one variant state, from reading the stored tracks and
 * folders through scanning to a result or an error. load() reads the store and goes on to scan()
 * when no tracks are stored; adding through the picker or removing a folder ends in scan() too.
 * The scanning state itself is the lock that keeps scans apart. load() and scan() turn failures
 * into an error state, whereas the other operations let their own reach the caller.
 */
#include "app/blocs/local_music/local_music_cubit.h"

#include <QPointer>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/file_pickers.h"

namespace corvane::app {

namespace {

constexpr const char* kLocalMusicCubitLog = "LocalMusicCubit";

QCoro::Task<std::optional<QString>> systemFolderPicker() { co_return file_pickers::folder(); }

// Closed counts as gone too: a closed cubit may still exist, but must publish no more.
bool alive(const QPointer<LocalMusicCubit>& holder) { return holder && !holder->isClosed(); }

}  // namespace

// An empty `picker` falls back to the system dialog, so picker_ can be called without a check.
LocalMusicCubit::LocalMusicCubit(LocalMusicService service, FolderPicker picker)
    : Cubit(LocalMusicInitial{}, Publishing::queuedChanges()),
      service_(std::move(service)),
      picker_(picker ? std::move(picker) : FolderPicker(systemFolderPicker)) {}

// Each operation works on copies of the service and the picker held by its own frame, and
// looks at the holder again only after checking that it is still there: a holder closed and
// destroyed while a scan or a dialog is under way is never touched afterwards.

QCoro::Task<> LocalMusicCubit::load() {
  if (isScanning()) co_return;
  QPointer<LocalMusicCubit> self(this);
  const LocalMusicService service = service_;
  emitState(LocalMusicLoading{});
  // Set only after the check that the cubit is alive, and so still false if it went away during
  // the reads; `self` is then not followed below.
  bool empty = false;
  const auto read = [&]() -> QCoro::Task<> {
    auto readTracks = service.getLocalTracks();
    QList<bridge::Track> tracks = co_await readTracks;
    auto readFolders = service.getFolders();
    QStringList folders = co_await readFolders;
    if (!alive(self)) co_return;
    // Asked before the tracks are moved into the state.
    empty = tracks.isEmpty();
    self->emitState(LocalMusicLoaded{std::move(tracks), std::move(folders)});
  };
  auto reading = settle(read);
  const auto loaded = co_await reading;
  if (loaded.failed()) {
    log::error(kLocalMusicCubitLog, QStringLiteral("load failed: "), loaded.error);
    if (alive(self)) self->emitState(LocalMusicError{loaded.errorText()});
    co_return;
  }
  if (empty) {
    auto scanning = self->scan();
    (void)scanning;  // runs on by itself
  }
}

QCoro::Task<> LocalMusicCubit::scan() {
  if (isScanning()) co_return;
  QPointer<LocalMusicCubit> self(this);
  const LocalMusicService service = service_;
  const auto scanFolders = [&]() -> QCoro::Task<> {
    auto before = service.getFolders();
    QStringList folders = co_await before;
    // Checked again: another scan may have begun while the folders were read.
    if (!alive(self) || self->isScanning()) co_return;
    // From here isScanning() holds, and a second scan() or load() returns at once.
    self->emitState(LocalMusicScanning{folders});
    auto scanned = service.scanAndPersist();
    QList<bridge::Track> tracks = co_await scanned;
    // Read again, as the state must show the folders stored after the scan, not those it began
    // with.
    auto after = service.getFolders();
    QStringList stored = co_await after;
    if (!alive(self)) co_return;
    self->emitState(LocalMusicLoaded{std::move(tracks), std::move(stored)});
  };
  auto scanning = settle(scanFolders);
  const auto scanned = co_await scanning;
  if (scanned.failed()) {
    log::error(kLocalMusicCubitLog, QStringLiteral("scan failed: "), scanned.error);
    if (alive(self)) self->emitState(LocalMusicError{scanned.errorText()});
  }
}

QCoro::Task<> LocalMusicCubit::deleteTrack(bridge::Track track) {
  QPointer<LocalMusicCubit> self(this);
  const LocalMusicService service = service_;
  auto remove = service.deleteTrack(std::move(track));
  co_await remove;
  // Both lists are read afresh after the deletion, so the published state comes from the service
  // and not from an edited copy.
  auto readTracks = service.getLocalTracks();
  QList<bridge::Track> tracks = co_await readTracks;
  auto readFolders = service.getFolders();
  QStringList folders = co_await readFolders;
  if (!alive(self)) co_return;
  self->emitState(LocalMusicLoaded{std::move(tracks), std::move(folders)});
}

QCoro::Task<> LocalMusicCubit::addFolderViaPicker() {
  QPointer<LocalMusicCubit> self(this);
  const FolderPicker picker = picker_;
  auto pick = picker();
  const auto chosen = co_await pick;
  // No folder means the user cancelled, which leaves folders and state as they were.
  if (!chosen || !alive(self)) co_return;
  auto add = self->addFolder(*chosen);
  co_await add;
  if (!alive(self)) co_return;
  auto rescan = self->scan();
  co_await rescan;
}

QCoro::Task<> LocalMusicCubit::addFolder(QString path) {
  const LocalMusicService service = service_;
  auto add = service.addFolder(std::move(path));
  co_await add;
}

QCoro::Task<> LocalMusicCubit::removeFolder(QString path) {
  QPointer<LocalMusicCubit> self(this);
  const LocalMusicService service = service_;
  auto remove = service.removeFolder(std::move(path));
  co_await remove;
  if (!alive(self)) co_return;
  auto rescan = self->scan();
  co_await rescan;
}

}  // namespace corvane::app

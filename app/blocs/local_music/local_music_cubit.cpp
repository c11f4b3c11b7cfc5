#include "app/blocs/local_music/local_music_cubit.h"

#include <QFileDialog>

#include "app/core/log/named_log.h"

namespace corvane::app {

namespace {

constexpr const char* kLog = "LocalMusicCubit";

QCoro::Task<std::optional<QString>> systemFolderPicker() {
  const QString chosen = QFileDialog::getExistingDirectory(nullptr);
  if (chosen.isEmpty()) co_return std::nullopt;
  co_return chosen;
}

}  // namespace

LocalMusicCubit::LocalMusicCubit(LocalMusicService service, FolderPicker picker)
    : Cubit(LocalMusicInitial{}, Publishing::queuedChanges()),
      service_(std::move(service)),
      picker_(picker ? std::move(picker) : FolderPicker(systemFolderPicker)) {}

QCoro::Task<> LocalMusicCubit::load() {
  if (isScanning()) co_return;
  emitState(LocalMusicLoading{});
  bool empty = false;
  try {
    auto readTracks = service_.getLocalTracks();
    QList<bridge::Track> tracks = co_await readTracks;
    auto readFolders = service_.getFolders();
    QStringList folders = co_await readFolders;
    empty = tracks.isEmpty();
    emitState(LocalMusicLoaded{std::move(tracks), std::move(folders)});
  } catch (...) {
    const auto error = std::current_exception();
    log::error(kLog, QStringLiteral("load failed: "), error);
    emitState(LocalMusicError{log::describeError(error)});
    co_return;
  }
  if (empty) {
    auto scanning = scan();
    (void)scanning;  // runs on by itself
  }
}

QCoro::Task<> LocalMusicCubit::scan() {
  if (isScanning()) co_return;
  try {
    auto before = service_.getFolders();
    QStringList folders = co_await before;
    // Checked again: another scan may have begun while the folders were read.
    if (isScanning()) co_return;
    emitState(LocalMusicScanning{folders});
    auto scanned = service_.scanAndPersist();
    QList<bridge::Track> tracks = co_await scanned;
    auto after = service_.getFolders();
    QStringList stored = co_await after;
    emitState(LocalMusicLoaded{std::move(tracks), std::move(stored)});
  } catch (...) {
    const auto error = std::current_exception();
    log::error(kLog, QStringLiteral("scan failed: "), error);
    emitState(LocalMusicError{log::describeError(error)});
  }
}

QCoro::Task<> LocalMusicCubit::deleteTrack(bridge::Track track) {
  auto remove = service_.deleteTrack(std::move(track));
  co_await remove;
  auto readTracks = service_.getLocalTracks();
  QList<bridge::Track> tracks = co_await readTracks;
  auto readFolders = service_.getFolders();
  QStringList folders = co_await readFolders;
  emitState(LocalMusicLoaded{std::move(tracks), std::move(folders)});
}

QCoro::Task<> LocalMusicCubit::addFolderViaPicker() {
  auto pick = picker_();
  const auto chosen = co_await pick;
  if (!chosen) co_return;
  auto add = addFolder(*chosen);
  co_await add;
  auto rescan = scan();
  co_await rescan;
}

QCoro::Task<> LocalMusicCubit::addFolder(QString path) {
  auto add = service_.addFolder(std::move(path));
  co_await add;
}

QCoro::Task<> LocalMusicCubit::removeFolder(QString path) {
  auto remove = service_.removeFolder(std::move(path));
  co_await remove;
  auto rescan = scan();
  co_await rescan;
}

}  // namespace corvane::app

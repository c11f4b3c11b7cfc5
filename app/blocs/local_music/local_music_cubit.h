#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/services/local_music_service.h"

namespace corvane::app {

struct LocalMusicInitial {
  bool operator==(const LocalMusicInitial&) const = default;
};
struct LocalMusicLoading {
  bool operator==(const LocalMusicLoading&) const = default;
};
struct LocalMusicScanning {
  QStringList folders;
  bool operator==(const LocalMusicScanning&) const = default;
};
struct LocalMusicLoaded {
  QList<bridge::Track> tracks;
  QStringList folders;
  bool operator==(const LocalMusicLoaded&) const = default;
};
struct LocalMusicError {
  QString message;
  bool operator==(const LocalMusicError&) const = default;
};

using LocalMusicState = std::variant<LocalMusicInitial, LocalMusicLoading, LocalMusicScanning,
                                     LocalMusicLoaded, LocalMusicError>;

// The app-wide state of the local music library: the stored tracks and folders, scans on
// demand (one at a time), and the local-music settings for the settings page.
class LocalMusicCubit : public Cubit<LocalMusicState> {
 public:
  // The system's folder picker: the chosen folder, or none when the user cancels.
  using FolderPicker = std::function<QCoro::Task<std::optional<QString>>()>;

  explicit LocalMusicCubit(LocalMusicService service, FolderPicker picker = {});

  QCoro::Task<> load();
  QCoro::Task<> scan();
  // Errors reach the caller; the state stays as it was.
  QCoro::Task<> deleteTrack(bridge::Track track);
  QCoro::Task<> addFolderViaPicker();
  QCoro::Task<> addFolder(QString path);
  QCoro::Task<> removeFolder(QString path);

  QCoro::Task<QStringList> getFolders() const { return service_.getFolders(); }
  QCoro::Task<bool> getAutoScan() const { return service_.getAutoScan(); }
  QCoro::Task<> setAutoScan(bool value) const { return service_.setAutoScan(value); }
  QCoro::Task<QString> getLastScan() const { return service_.getLastScan(); }
  QCoro::Task<bool> shouldConfirmDelete() const { return service_.shouldConfirmDelete(); }
  QCoro::Task<> setConfirmDelete() const { return service_.setConfirmDelete(); }
  QCoro::Task<QStringList> getUserPlaylistsContainingTrack(QString mediaId) const {
    return service_.getUserPlaylistsContainingTrack(std::move(mediaId));
  }

  bool isScanning() const { return std::holds_alternative<LocalMusicScanning>(state()); }

 private:
  LocalMusicService service_;
  FolderPicker picker_;
};

}  // namespace corvane::app

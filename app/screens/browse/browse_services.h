#pragma once

// What the album, artist, online-playlist and song-information pages need from the app: the
// plug-in service and state, the library and the player. The route builders fill it from the
// app's providers; tests put their own in place. The pages move through their navigator.

#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"

class QWidget;

namespace corvane::app::plugins {
class PluginService;
struct PluginState;
}  // namespace corvane::app::plugins

namespace corvane::app::player {
class CorvaneMusicPlayer;
}

namespace corvane::app {

class LibraryItemsCubit;
class Playlist;

struct BrowseServices {
  plugins::PluginService* pluginService = nullptr;
  Cubit<plugins::PluginState>* plugins = nullptr;
  // Optional: without it the heart button is left out.
  QPointer<LibraryItemsCubit> library;
  // Plays, marks the playing row and takes a refreshed track into its queue. Optional.
  player::CorvaneMusicPlayer* player = nullptr;
  // The track's options over `context`; absent: the rows show no options button.
  std::function<void(QWidget* context, const bridge::Track& track)> openTrackOptions;
  // Opens a web address; absent: the desktop's handler.
  std::function<bool(const QString& url)> openUrl;

  QSet<QString> loadedPluginIds() const;
  bool isPluginLoaded(const QString& pluginId) const;
  // The manifest name of the plug-in, or the id when no available plug-in has it.
  QString sourceName(const QString& pluginId) const;
  void play(const Playlist& playlist, int index) const;
  bool openLink(const QString& url) const;

  // The app's services; tests set `forTesting` to build the pages over their own.
  static BrowseServices fromApp(QWidget* context);
  static std::optional<BrowseServices>& forTesting();
};

// Route names and inputs of the pages; the extra carries the summary (or the track).
namespace browse_routes {
inline const QString album = QStringLiteral("AlbumView");
inline const QString artist = QStringLiteral("ArtistView");
inline const QString playlist = QStringLiteral("OnlPlaylistView");
inline const QString songInfo = QStringLiteral("SongInfo");
// The input naming the shared-element tag of the caller's artwork.
inline const QString heroTag = QStringLiteral("heroTag");

// Each opens its page through the navigator `from` is shown in. `heroTag`, when given, names
// the caller's artwork that flies into the page's cover.
void openAlbum(const QWidget* from, const bridge::AlbumSummary& album, const QString& pluginId,
               const std::optional<QString>& heroTag = std::nullopt);
void openArtist(const QWidget* from, const bridge::ArtistSummary& artist,
                const QString& pluginId);
void openPlaylist(const QWidget* from, const bridge::PlaylistSummary& playlist,
                  const QString& pluginId, const std::optional<QString>& heroTag = std::nullopt);
void openSongInfo(const QWidget* from, const bridge::Track& track);
}  // namespace browse_routes

}  // namespace corvane::app

namespace corvane::app {

struct RouteMatch;

// A routed page of this family: built over the app's providers once it is inside the app, or
// over the test services at its first showing. Made by the page that provides the services.
QWidget* browsePage(const RouteMatch& route,
                    std::function<QWidget*(BrowseServices services, QWidget* parent)> build);
// The page shown for a route whose inputs name nothing to show.
QWidget* placeholderPage(const RouteMatch& route);

// The route's shared-element tag, when it has a non-empty one.
std::optional<QString> heroTagOf(const RouteMatch& route);

// The route's extra as T, when it holds one.
template <class T>
std::optional<T> extraAs(const QVariant& extra) {
  if (extra.metaType() != QMetaType::fromType<T>()) return std::nullopt;
  return *static_cast<const T*>(extra.constData());
}

}  // namespace corvane::app

#pragma once

// The state holder through which a browse page asks one content-resolver plug-in for content:
// search with paging, the home sections (served from the plug-in response cache first), and the
// album, artist and playlist pages with paging of their lists. One holder per page.

#include <QList>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/plugins/blocs/plugin_request_steps.h"

namespace corvane::app::plugins {
class PluginService;
class PluginCacheRepository;
class PluginException;
}  // namespace corvane::app::plugins

namespace corvane::app {

enum class SearchStatus { initial, loading, loadingMore, loaded, error };
enum class DetailStatus { initial, loading, loadingMore, loaded, error };

struct ContentState {
  std::optional<QString> activePluginId;
  SearchStatus searchStatus = SearchStatus::initial;
  QString searchQuery;
  bridge::ContentSearchFilter searchFilter = bridge::ContentSearchFilter::all;
  std::optional<bridge::PagedMediaItems> searchResults;
  DetailStatus albumDetailStatus = DetailStatus::initial;
  std::optional<bridge::AlbumDetails> albumDetails;
  DetailStatus artistDetailStatus = DetailStatus::initial;
  std::optional<bridge::ArtistDetails> artistDetails;
  DetailStatus playlistDetailStatus = DetailStatus::initial;
  std::optional<bridge::PlaylistDetails> playlistDetails;
  DetailStatus homeSectionsStatus = DetailStatus::initial;
  std::optional<QList<bridge::Section>> homeSections;
  QStringList loadingHomeSectionIds;
  std::optional<QString> error;

  bool isHomeSectionLoading(const QString& sectionId) const {
    return loadingHomeSectionIds.contains(sectionId);
  }
  bool operator==(const ContentState&) const = default;
};

struct SearchContent {
  QString query;
  bridge::ContentSearchFilter filter = bridge::ContentSearchFilter::all;
};
struct LoadMoreSearchContent {
  QString pageToken;
};
struct SetActiveContentPlugin {
  std::optional<QString> pluginId;
};
struct LoadAlbumDetails {
  QString pluginId;
  QString albumId;
};
struct LoadMoreAlbumTracks {
  QString pluginId;
  QString albumId;
  QString pageToken;
};
struct LoadArtistDetails {
  QString pluginId;
  QString artistId;
};
struct LoadMoreArtistAlbums {
  QString pluginId;
  QString artistId;
  QString pageToken;
};
struct LoadPlaylistDetails {
  QString pluginId;
  QString playlistId;
};
struct LoadMorePlaylistTracks {
  QString pluginId;
  QString playlistId;
  QString pageToken;
};
struct GetHomeSections {
  QString pluginId;
  bool forceRefresh = false;
};
struct LoadMoreHomeSectionItems {
  QString pluginId;
  QString sectionId;
  QString moreLink;
};
struct ClearSearch {};
struct ClearDetails {};
struct ClearHomeSections {};

using ContentEvent =
    std::variant<SearchContent, LoadMoreSearchContent, SetActiveContentPlugin, LoadAlbumDetails,
                 LoadMoreAlbumTracks, LoadArtistDetails, LoadMoreArtistAlbums, LoadPlaylistDetails,
                 LoadMorePlaylistTracks, GetHomeSections, LoadMoreHomeSectionItems, ClearSearch,
                 ClearDetails, ClearHomeSections>;

class ContentBloc : public Cubit<ContentState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "ContentBloc";
  static constexpr int homeSectionsTtlSeconds = 7200;

  // Takes the app's plug-in response cache from the service locator.
  explicit ContentBloc(plugins::PluginService& service, QObject* parent = nullptr);

  // Refused after close().
  void add(ContentEvent event);

 private:
  QCoro::Task<> onSearch(SearchContent event);
  QCoro::Task<> onLoadMoreSearch(LoadMoreSearchContent event);
  QCoro::Task<> onLoadAlbumDetails(LoadAlbumDetails event);
  QCoro::Task<> onLoadMoreAlbumTracks(LoadMoreAlbumTracks event);
  QCoro::Task<> onLoadArtistDetails(LoadArtistDetails event);
  QCoro::Task<> onLoadMoreArtistAlbums(LoadMoreArtistAlbums event);
  QCoro::Task<> onLoadPlaylistDetails(LoadPlaylistDetails event);
  QCoro::Task<> onLoadMorePlaylistTracks(LoadMorePlaylistTracks event);
  QCoro::Task<> onGetHomeSections(GetHomeSections event);
  QCoro::Task<> onLoadMoreHomeSectionItems(LoadMoreHomeSectionItems event);

  static QCoro::Task<plugins::RequestOutcome> run(plugins::PluginService* service,
                                                  QString pluginId,
                                                  bridge::ContentResolverCommand command);
  // The plug-in-error step: the bus is told even when the holder has gone; the state gets
  // `setStatus` and the plug-in's message only while `live`. False when `error` is not a
  // plug-in's failure.
  static bool publishPluginError(QPointer<ContentBloc> self, bool live,
                                 const std::exception_ptr& error,
                                 const std::function<void(ContentState&)>& setStatus);
  void unexpectedResponse(const QString& context);
  void update(const std::function<void(ContentState&)>& change);

  plugins::PluginService* service_;
  std::shared_ptr<plugins::PluginCacheRepository> cache_;
  // Bumped by every search, clear and change of plug-in; a search or its next page is published
  // only while the value it started with still holds.
  quint64 searchGeneration_ = 0;
};

}  // namespace corvane::app

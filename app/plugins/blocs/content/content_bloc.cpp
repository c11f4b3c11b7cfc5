/*
 * Turns content events into plug-in requests and folds the answers into one ContentState: search,
 * detail pages and home sections. add() resets state directly or starts a detached coroutine,
 * which marks a loading status, waits for run() and checks that the holder is still there before
 * it touches the state again. Searches also carry a generation number, so that an answer overtaken
 * by a newer search, a clear or a plug-in switch is dropped. Paging appends to what is already
 * held; home sections alone go through the cache. Searches use the plug-in in the state, the other
 * loads the one in their event.
 */
#include "app/plugins/blocs/content/content_bloc.h"

#include <functional>

#include "app/service_locator.h"
#include "app/core/log/named_log.h"
#include "app/plugins/blocs/plugin_request_steps.h"
#include "app/plugins/utils/async_utils.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/cache/plugin_cache_codec.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/plugin/plugin_exceptions.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {

using namespace bridge;

const QString kUnexpected = QStringLiteral("Unexpected response from plugin");
const QString kContentBlocNotFound = QStringLiteral("Plugin not found: ");

// Pages, artists and sections may come as media ids; the plug-in wants its own half.
QString contentBlocLocalId(const QString& id) {
  const auto at = id.indexOf(plugins::kMediaIdSeparator);
  return at < 0 ? id : id.mid(at + plugins::kMediaIdSeparator.size());
}

QString describe(const std::exception_ptr& error) { return log::describeError(error); }

// Builds a new list and leaves both inputs untouched, so a state that still shares `head` does not
// grow. Order is kept and duplicates are not removed: 20 held items and a page of 20 give 40.
template <class T>
SharedList<T> joined(const SharedList<T>& head, const SharedList<T>& tail) {
  QList<T> all = head.get();
  all.append(tail.get());
  return SharedList<T>(std::move(all));
}

}  // namespace

ContentBloc::ContentBloc(plugins::PluginService& service, QObject* parent)
    : Cubit(ContentState{}, parent),
      service_(&service),
      cache_(ServiceLocator::pluginCacheSlot.shared()) {}

// Events that only reset state are finished when add() returns; the others run on as coroutines.
// Their handlers take the event by value, because `event` here ends with this call while they may
// still be waiting.
void ContentBloc::add(ContentEvent event) {
  if (isClosed()) return;
  std::visit(
      [this](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, SearchContent>) {
          plugins::startDetached(onSearch(e));
        } else if constexpr (std::is_same_v<E, LoadMoreSearchContent>) {
          plugins::startDetached(onLoadMoreSearch(e));
        } else if constexpr (std::is_same_v<E, SetActiveContentPlugin>) {
          // Searches and pages of the previous plug-in must not land in the fresh state.
          ++searchGeneration_;
          // Starts from a default state, so search results, detail pages, home sections and
          // loading marks of the previous plug-in go together.
          ContentState fresh;
          fresh.activePluginId = e.pluginId;
          emitState(std::move(fresh));
        } else if constexpr (std::is_same_v<E, LoadAlbumDetails>) {
          plugins::startDetached(onLoadAlbumDetails(e));
        } else if constexpr (std::is_same_v<E, LoadMoreAlbumTracks>) {
          plugins::startDetached(onLoadMoreAlbumTracks(e));
        } else if constexpr (std::is_same_v<E, LoadArtistDetails>) {
          plugins::startDetached(onLoadArtistDetails(e));
        } else if constexpr (std::is_same_v<E, LoadMoreArtistAlbums>) {
          plugins::startDetached(onLoadMoreArtistAlbums(e));
        } else if constexpr (std::is_same_v<E, LoadPlaylistDetails>) {
          plugins::startDetached(onLoadPlaylistDetails(e));
        } else if constexpr (std::is_same_v<E, LoadMorePlaylistTracks>) {
          plugins::startDetached(onLoadMorePlaylistTracks(e));
        } else if constexpr (std::is_same_v<E, GetHomeSections>) {
          plugins::startDetached(onGetHomeSections(e));
        } else if constexpr (std::is_same_v<E, LoadMoreHomeSectionItems>) {
          plugins::startDetached(onLoadMoreHomeSectionItems(e));
        } else if constexpr (std::is_same_v<E, ClearSearch>) {
          // A search still waiting must not bring its results back.
          ++searchGeneration_;
          update([](ContentState& s) {
            s.searchStatus = SearchStatus::initial;
            s.searchQuery.clear();
            s.searchResults.reset();
            s.error.reset();
          });
        } else if constexpr (std::is_same_v<E, ClearDetails>) {
          // Leaves the search and the home sections alone. A page of more tracks or albums still
          // on its way then finds no details to extend and is dropped.
          update([](ContentState& s) {
            s.albumDetailStatus = s.artistDetailStatus = s.playlistDetailStatus =
                DetailStatus::initial;
            s.albumDetails.reset();
            s.artistDetails.reset();
            s.playlistDetails.reset();
            s.error.reset();
          });
        } else {
          // Reached by whatever event type has no branch above, so a new one needs its own branch.
          // Since the active plug-in is cleared too, a search after this fails until a plug-in is
          // set again.
          update([](ContentState& s) {
            s.homeSectionsStatus = DetailStatus::initial;
            s.homeSections.reset();
            s.activePluginId.reset();
            s.loadingHomeSectionIds.clear();
            s.error.reset();
          });
        }
      },
      event);
}

// Works on a copy, so listeners get one emission with the fields changed together rather than a
// row of half-made states.
void ContentBloc::update(const std::function<void(ContentState&)>& change) {
  ContentState next = state();
  change(next);
  emitState(std::move(next));
}

// Static and free of `this`, so steps can call it without a living holder. A failure comes back as
// `error` in the outcome, so callers must test that before they read `value`.
QCoro::Task<plugins::RequestOutcome> ContentBloc::run(plugins::PluginService* service,
                                                      QString pluginId,
                                                      bridge::ContentResolverCommand command) {
  return settle(service->execute(std::move(pluginId),
                                 bridge::PluginRequest_ContentResolver(std::move(command))));
}

// Static because `self` may already be null when a request fails. Returns true when the error was
// a plug-in's failure and has been dealt with here; on false the caller writes its own text.
// `setStatus` runs in the same update as the message, so status and text change together.
bool ContentBloc::publishPluginError(QPointer<ContentBloc> self, bool live,
                                     const std::exception_ptr& error,
                                     const std::function<void(ContentState&)>& setStatus) {
  return plugins::publishPluginError(error, kContentBlocNotFound, [&](const QString& message) {
    if (!live) return;
    self->update([&](ContentState& s) {
      setStatus(s);
      s.error = message;
    });
  });
}

// Needs a living holder, so callers check that first. `context` goes to the log alone; the text in
// the state is the same for each kind of request.
void ContentBloc::unexpectedResponse(const QString& context) {
  log::warning(logName, QStringLiteral("Unexpected response type for ") + context);
  auto endLoading = [](DetailStatus& status) {
    // A first load ends as error; paging falls back to loaded, since the items already held are
    // still good. A status at rest is not touched.
    if (status == DetailStatus::loading) status = DetailStatus::error;
    if (status == DetailStatus::loadingMore) status = DetailStatus::loaded;
  };
  update([&](ContentState& s) {
    s.error = kUnexpected;
    if (s.searchStatus == SearchStatus::loading) s.searchStatus = SearchStatus::error;
    if (s.searchStatus == SearchStatus::loadingMore) s.searchStatus = SearchStatus::loaded;
    endLoading(s.albumDetailStatus);
    endLoading(s.artistDetailStatus);
    endLoading(s.playlistDetailStatus);
    // Home sections have no loadingMore here: paging of a section is tracked by its id in
    // loadingHomeSectionIds.
    if (s.homeSectionsStatus == DetailStatus::loading) s.homeSectionsStatus = DetailStatus::error;
  });
}

// The state is written through `this` before the wait and through `self` after it, since the
// holder may be deleted in between.
QCoro::Task<> ContentBloc::onSearch(SearchContent event) {
  QPointer<ContentBloc> self(this);
  // Raised before the checks below, so that even a blank query makes an earlier search stale. If
  // search A takes 5 and B takes 6, A's answer finds 6 in the holder, is not live and is dropped.
  const quint64 generation = ++searchGeneration_;
  if (!state().activePluginId) {
    update([](ContentState& s) {
      s.searchStatus = SearchStatus::error;
      s.error = QStringLiteral("No active content plugin selected");
    });
    co_return;
  }
  // A blank query sends nothing and works as a clear, except that the chosen filter is kept.
  if (event.query.trimmed().isEmpty()) {
    update([&](ContentState& s) {
      s.searchStatus = SearchStatus::initial;
      s.searchQuery.clear();
      s.searchFilter = event.filter;
      s.searchResults.reset();
      s.error.reset();
    });
    co_return;
  }
  update([&](ContentState& s) {
    s.searchStatus = SearchStatus::loading;
    s.searchQuery = event.query;
    s.searchFilter = event.filter;
    s.error.reset();
  });
  auto running = run(service_, *state().activePluginId,
                     ContentResolverCommand_Search(event.query, event.filter, std::nullopt));
  const plugins::RequestOutcome outcome = co_await running;
  // `self` comes first: the other two tests would read a deleted object. From here on `live`
  // guards each write.
  const bool live = self && !self->isClosed() && self->searchGeneration_ == generation;
  if (outcome.error) {
    // Called even when the search is stale, because the plug-in's failure is still to be reported
    // on the bus.
    if (publishPluginError(self, live, outcome.error,
                           [](ContentState& s) { s.searchStatus = SearchStatus::error; }))
      co_return;
    if (!live) co_return;
    log::error(logName, QStringLiteral("Search error"), outcome.error);
    self->update([&](ContentState& s) {
      s.searchStatus = SearchStatus::error;
      s.error = QStringLiteral("Search failed: ") + describe(outcome.error);
    });
    co_return;
  }
  if (!live) co_return;
  if (!outcome.value->is<PluginResponse_Search>()) {
    self->unexpectedResponse(QStringLiteral("search"));
    co_return;
  }
  const auto& page = outcome.value->as<PluginResponse_Search>().field0();
  self->update([&](ContentState& s) {
    s.searchStatus = SearchStatus::loaded;
    s.searchFilter = event.filter;
    s.searchResults = page;
  });
}

QCoro::Task<> ContentBloc::onLoadMoreSearch(LoadMoreSearchContent event) {
  QPointer<ContentBloc> self(this);
  const ContentState now = state();
  // Paging needs a plug-in, a query and a first page to extend. A second request while one is
  // running is refused, or the same page could be appended twice.
  if (!now.activePluginId || now.searchQuery.trimmed().isEmpty() || !now.searchResults ||
      now.searchStatus == SearchStatus::loadingMore) {
    co_return;
  }
  // Taken before the wait; the generation check afterwards makes sure that no other search has
  // replaced these results meanwhile.
  const auto kept = *now.searchResults;
  // A newer search, a clear or another plug-in makes this page stale.
  const quint64 generation = searchGeneration_;
  update([](ContentState& s) {
    s.searchStatus = SearchStatus::loadingMore;
    s.error.reset();
  });
  auto running = run(service_, *now.activePluginId,
                     ContentResolverCommand_Search(now.searchQuery.trimmed(), now.searchFilter,
                                                   event.pageToken));
  const plugins::RequestOutcome outcome = co_await running;
  const bool live = self && !self->isClosed() && self->searchGeneration_ == generation;
  if (outcome.error) {
    // Failures return to loaded, not error: the results already shown stay usable.
    if (publishPluginError(self, live, outcome.error,
                           [](ContentState& s) { s.searchStatus = SearchStatus::loaded; }))
      co_return;
    if (!live) co_return;
    log::error(logName, QStringLiteral("Search pagination error"), outcome.error);
    self->update([&](ContentState& s) {
      s.searchStatus = SearchStatus::loaded;
      s.error = QStringLiteral("Failed to load more search results: ") + describe(outcome.error);
    });
    co_return;
  }
  if (!live) co_return;
  if (!outcome.value->is<PluginResponse_Search>()) {
    self->unexpectedResponse(QStringLiteral("searchLoadMore"));
    co_return;
  }
  const auto& page = outcome.value->as<PluginResponse_Search>().field0();
  // Puts the held items plus the page in place of the old list and takes over the page's token, so
  // the next page follows this one.
  self->update([&](ContentState& s) {
    s.searchStatus = SearchStatus::loaded;
    s.searchResults = PagedMediaItems(joined(kept.items(), page.items()), page.nextPageToken());
  });
}

namespace {

// What differs between the three detail pages.
template <class Details>
struct DetailPage {
  // Pointers to members let one handler body write the status and details of whichever page it
  // serves; they apply to any ContentState, so they fit the copy made by update().
  DetailStatus ContentState::* status;
  std::optional<Details> ContentState::* details;
  const char* context;
  const char* logMessage;
  const char* errorText;
};

// Constants at namespace scope, so the handler's `page` reference stays valid across the co_await.
const DetailPage<AlbumDetails> kAlbumPage{&ContentState::albumDetailStatus,
                                          &ContentState::albumDetails, "albumDetails",
                                          "Album details error", "Failed to load album: "};
const DetailPage<ArtistDetails> kArtistPage{&ContentState::artistDetailStatus,
                                            &ContentState::artistDetails, "artistDetails",
                                            "Artist details error", "Failed to load artist: "};
const DetailPage<PlaylistDetails> kPlaylistPage{
    &ContentState::playlistDetailStatus, &ContentState::playlistDetails, "playlistDetails",
    "Playlist details error", "Failed to load playlist: "};

}  // namespace

// One pattern for the three detail pages; `Answer` is the expected response variant.
#define CORVANE_DETAIL_HANDLER(PAGE, ANSWER, COMMAND)                                         \
  QPointer<ContentBloc> self(this);                                                           \
  const auto& page = PAGE;                                                                    \
  update([&](ContentState& s) {                                                               \
    s.*page.status = DetailStatus::loading;                                                   \
    s.error.reset();                                                                          \
  });                                                                                         \
  auto running = run(service_, event.pluginId, COMMAND);                                      \
  const plugins::RequestOutcome outcome = co_await running;                                   \
  const bool live = self && !self->isClosed();                                                \
  if (outcome.error) {                                                                        \
    if (publishPluginError(self, live, outcome.error,                                         \
                           [&](ContentState& s) { s.*page.status = DetailStatus::error; })) { \
      co_return;                                                                              \
    }                                                                                         \
    if (!live) co_return;                                                                     \
    log::error(logName, QLatin1String(page.logMessage), outcome.error);                       \
    self->update([&](ContentState& s) {                                                       \
      s.*page.status = DetailStatus::error;                                                   \
      s.error = QLatin1String(page.errorText) + describe(outcome.error);                      \
    });                                                                                       \
    co_return;                                                                                \
  }                                                                                           \
  if (!live) co_return;                                                                       \
  if (!outcome.value->is<ANSWER>()) {                                                         \
    self->unexpectedResponse(QLatin1String(page.context));                                    \
    co_return;                                                                                \
  }                                                                                           \
  const auto& answer = outcome.value->as<ANSWER>().field0();                                  \
  self->update([&](ContentState& s) {                                                         \
    s.*page.status = DetailStatus::loaded;                                                    \
    s.*page.details = answer;                                                                 \
  });

// The macro is the whole body and relies on the parameter being named `event`. It marks the page
// as loading, sends COMMAND and waits. The album held before stays in the state while loading and
// after a failure, because just status and error are written then; a successful answer replaces
// it. There is no cache and no generation check here.
QCoro::Task<> ContentBloc::onLoadAlbumDetails(LoadAlbumDetails event){CORVANE_DETAIL_HANDLER(
    kAlbumPage, PluginResponse_AlbumDetails,
    ContentResolverCommand_GetAlbumDetails(contentBlocLocalId(event.albumId)))}

QCoro::Task<> ContentBloc::onLoadArtistDetails(LoadArtistDetails event){CORVANE_DETAIL_HANDLER(
    kArtistPage, PluginResponse_ArtistDetails,
    ContentResolverCommand_GetArtistDetails(contentBlocLocalId(event.artistId)))}

QCoro::Task<> ContentBloc::onLoadPlaylistDetails(LoadPlaylistDetails event){CORVANE_DETAIL_HANDLER(
    kPlaylistPage, PluginResponse_PlaylistDetails,
    ContentResolverCommand_GetPlaylistDetails(contentBlocLocalId(event.playlistId)))}
#undef CORVANE_DETAIL_HANDLER

QCoro::Task<> ContentBloc::onLoadMoreAlbumTracks(LoadMoreAlbumTracks event) {
  QPointer<ContentBloc> self(this);
  update([](ContentState& s) { s.albumDetailStatus = DetailStatus::loadingMore; });
  auto running = run(
      service_, event.pluginId,
      ContentResolverCommand_MoreAlbumTracks(contentBlocLocalId(event.albumId), event.pageToken));
  const plugins::RequestOutcome outcome = co_await running;
  // No bus report is made for this request, so a gone holder ends it before the outcome is looked
  // at.
  if (!self || self->isClosed()) co_return;
  if (outcome.error) {
    // Album paging reports plug-in failures like any other: on the page, not on the bus.
    self->update([&](ContentState& s) {
      s.albumDetailStatus = DetailStatus::loaded;
      s.error = QStringLiteral("Failed to load more tracks: ") + describe(outcome.error);
    });
    co_return;
  }
  if (!outcome.value->is<PluginResponse_MoreTracks>()) {
    self->unexpectedResponse(QStringLiteral("moreAlbumTracks"));
    co_return;
  }
  const auto& more = outcome.value->as<PluginResponse_MoreTracks>().field0();
  // Read after the wait, not before, so the page extends the album as it is now; if the details
  // were cleared meanwhile there is nothing to extend.
  const auto& held = self->state().albumDetails;
  if (!held) co_return;
  // Built anew with the summary and description carried over. With 50 tracks held and 25 in the
  // page the album gets 75, and the page's token replaces the old one.
  AlbumDetails next(held->summary(),
                    PagedTracks(joined(held->tracks().items(), more.items()), more.nextPageToken()),
                    held->description());
  self->update([&](ContentState& s) {
    s.albumDetailStatus = DetailStatus::loaded;
    s.albumDetails = next;
  });
}

// Same road as more album tracks, but a plug-in's failure goes through publishPluginError and is
// reported even when the holder is gone.
QCoro::Task<> ContentBloc::onLoadMoreArtistAlbums(LoadMoreArtistAlbums event) {
  QPointer<ContentBloc> self(this);
  update([](ContentState& s) { s.artistDetailStatus = DetailStatus::loadingMore; });
  auto running = run(
      service_, event.pluginId,
      ContentResolverCommand_MoreArtistAlbums(contentBlocLocalId(event.artistId), event.pageToken));
  const plugins::RequestOutcome outcome = co_await running;
  const bool live = self && !self->isClosed();
  if (outcome.error) {
    // A plug-in's failure sets the page to error, while another failure below returns it to
    // loaded; in both cases the albums held so far are kept.
    if (publishPluginError(self, live, outcome.error,
                           [](ContentState& s) { s.artistDetailStatus = DetailStatus::error; }))
      co_return;
    if (!live) co_return;
    self->update([&](ContentState& s) {
      s.artistDetailStatus = DetailStatus::loaded;
      s.error = QStringLiteral("Failed to load more albums: ") + describe(outcome.error);
    });
    co_return;
  }
  if (!live) co_return;
  if (!outcome.value->is<PluginResponse_MoreAlbums>()) {
    self->unexpectedResponse(QStringLiteral("moreArtistAlbums"));
    co_return;
  }
  const auto& more = outcome.value->as<PluginResponse_MoreAlbums>().field0();
  const auto& held = self->state().artistDetails;
  if (!held) co_return;
  // Just the album list grows; summary, top tracks, related artists and description are carried
  // over, because leaving one out would drop it from the page.
  ArtistDetails next(held->summary(), held->topTracks(),
                     PagedAlbums(joined(held->albums().items(), more.items()), more.nextPageToken()),
                     held->relatedArtists(), held->description());
  self->update([&](ContentState& s) {
    s.artistDetailStatus = DetailStatus::loaded;
    s.artistDetails = next;
  });
}

QCoro::Task<> ContentBloc::onLoadMorePlaylistTracks(LoadMorePlaylistTracks event) {
  QPointer<ContentBloc> self(this);
  update([](ContentState& s) { s.playlistDetailStatus = DetailStatus::loadingMore; });
  auto running = run(service_, event.pluginId,
                     ContentResolverCommand_MorePlaylistTracks(contentBlocLocalId(event.playlistId),
                                                               event.pageToken));
  const plugins::RequestOutcome outcome = co_await running;
  const bool live = self && !self->isClosed();
  if (outcome.error) {
    if (publishPluginError(self, live, outcome.error,
                           [](ContentState& s) { s.playlistDetailStatus = DetailStatus::error; }))
      co_return;
    if (!live) co_return;
    self->update([&](ContentState& s) {
      s.playlistDetailStatus = DetailStatus::loaded;
      s.error = QStringLiteral("Failed to load more tracks: ") + describe(outcome.error);
    });
    co_return;
  }
  if (!live) co_return;
  if (!outcome.value->is<PluginResponse_MoreTracks>()) {
    self->unexpectedResponse(QStringLiteral("morePlaylistTracks"));
    co_return;
  }
  const auto& more = outcome.value->as<PluginResponse_MoreTracks>().field0();
  const auto& held = self->state().playlistDetails;
  if (!held) co_return;
  // The arguments are read from `held` before update() puts a new state in its place.
  PlaylistDetails next(
      held->summary(),
      PagedTracks(joined(held->tracks().items(), more.items()), more.nextPageToken()),
      held->description());
  self->update([&](ContentState& s) {
    s.playlistDetailStatus = DetailStatus::loaded;
    s.playlistDetails = next;
  });
}

QCoro::Task<> ContentBloc::onGetHomeSections(GetHomeSections event) {
  QPointer<ContentBloc> self(this);
  update([](ContentState& s) {
    s.homeSectionsStatus = DetailStatus::loading;
    s.error.reset();
  });
  auto alive = [self] { return self && !self->isClosed(); };
  plugins::CachedAnswer<QList<Section>> source{
      cache_,
      QStringLiteral("home_sections::") + event.pluginId,
      std::chrono::seconds(homeSectionsTtlSeconds),
      plugins::CacheType::sections,
      &plugins::decodeSectionsCacheAsync,
      &plugins::encodeSectionsCache,
      logName,
      QStringLiteral("Home sections cache read failed"),
      QStringLiteral("Home sections error"),
      QStringLiteral("Background home sections refresh failed: ")};
  plugins::CachedAnswerSteps<QList<Section>> steps{
      alive,
      [self, pluginId = event.pluginId](const QList<Section>& sections) {
        self->update([&](ContentState& s) {
          s.homeSectionsStatus = DetailStatus::loaded;
          s.homeSections = sections;
          // Set together with the sections, so that later searches go to the plug-in whose home is
          // shown; a failed load leaves the active plug-in as it was.
          s.activePluginId = pluginId;
        });
      },
      [service = service_, pluginId = event.pluginId] {
        return run(service, pluginId, ContentResolverCommand_GetHomeSections());
      },
      [](const PluginResponse& response) -> std::optional<QList<Section>> {
        if (!response.is<PluginResponse_HomeSections>()) return std::nullopt;
        return response.as<PluginResponse_HomeSections>().field0();
      },
      [self, alive](const std::exception_ptr& error) {
        const bool live = alive();
        if (!publishPluginError(
                self, live, error,
                [](ContentState& s) { s.homeSectionsStatus = DetailStatus::error; }) &&
            live) {
          self->update([&](ContentState& s) {
            s.homeSectionsStatus = DetailStatus::error;
            s.error = QStringLiteral("Failed to load home sections: ") + describe(error);
          });
        }
      },
      [self] { self->unexpectedResponse(QStringLiteral("homeSections")); }};
  auto serving =
      plugins::serveCachedThenRefresh(std::move(source), !event.forceRefresh, std::move(steps));
  co_await serving;
}

// Extends one section. Loading is marked per section id, so different sections can load at the
// same time, and homeSectionsStatus stays as it is while they wait.
QCoro::Task<> ContentBloc::onLoadMoreHomeSectionItems(LoadMoreHomeSectionItems event) {
  QPointer<ContentBloc> self(this);
  // Check and mark follow each other without a wait between, so a second request for the same
  // section is refused until the first one ends.
  if (state().isHomeSectionLoading(event.sectionId)) co_return;
  update([&](ContentState& s) { s.loadingHomeSectionIds.append(event.sectionId); });
  // The plug-in gets the local half of the id; marks and comparisons in the state use the full
  // one.
  auto running =
      run(service_, event.pluginId,
          ContentResolverCommand_LoadMore(contentBlocLocalId(event.sectionId), event.moreLink));
  const plugins::RequestOutcome outcome = co_await running;
  const bool live = self && !self->isClosed();
  // Each path that ends with a living holder must run this, or the check at the top would go on
  // refusing the section. It reads `event` from the coroutine frame.
  auto unmark = [&](ContentState& s) { s.loadingHomeSectionIds.removeAll(event.sectionId); };
  if (outcome.error) {
    if (publishPluginError(self, live, outcome.error,
                           [](ContentState& s) { s.homeSectionsStatus = DetailStatus::error; })) {
      // publishPluginError has written status and text, but knows nothing of the mark.
      if (live) self->update(unmark);
      co_return;
    }
    if (!live) co_return;
    log::error(logName, QStringLiteral("LoadMore error"), outcome.error);
    self->update(unmark);
    co_return;
  }
  if (!live) co_return;
  if (!outcome.value->is<PluginResponse_LoadMoreItems>()) {
    self->unexpectedResponse(QStringLiteral("loadMore"));
    // unexpectedResponse does not touch loadingHomeSectionIds, so the mark is taken off
    // separately.
    self->update(unmark);
    co_return;
  }
  const auto& items = outcome.value->as<PluginResponse_LoadMoreItems>().field0();
  if (!self->state().homeSections) {
    // Nothing to extend any more; only the mark goes.
    self->update(unmark);
    co_return;
  }
  // Works on the sections as they are after the wait, in their present order. If the id is no
  // longer among them, the list is rebuilt unchanged and only the mark goes.
  self->update([&](ContentState& s) {
    QList<Section> rebuilt;
    for (const auto& section : *s.homeSections) {
      if (section.id() != event.sectionId) {
        rebuilt.append(section);
        continue;
      }
      QList<MediaItem> all = section.items().get();
      all.append(items);
      // Without a more-link the section is extended only once.
      rebuilt.append(Section(section.id(), section.title(), section.subtitle(),
                             section.cardType(), SharedList<MediaItem>(std::move(all)),
                             std::nullopt));
    }
    // Sections and mark change in one update, so listeners do not see the longer section still
    // marked as loading.
    s.homeSections = std::move(rebuilt);
    unmark(s);
  });
}

}  // namespace corvane::app

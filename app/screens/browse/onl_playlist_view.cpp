#include "app/screens/browse/onl_playlist_view.h"

#include "app/blocs/library/library_items_cubit.h"
#include "app/navigation/navigator.h"
#include "app/screens/browse/browse_kit.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

using namespace browse_kit;

OnlPlaylistView::OnlPlaylistView(BrowseServices services, bridge::PlaylistSummary playlist,
                                 QString pluginId, QWidget* parent)
    : OnlPlaylistView(std::move(services), std::move(playlist), std::move(pluginId),
                      std::nullopt, parent) {}

OnlPlaylistView::OnlPlaylistView(BrowseServices services, bridge::PlaylistSummary playlist,
                                 QString pluginId, std::optional<QString> heroTag,
                                 QWidget* parent)
    : CollectionPage(std::move(services), std::move(pluginId), playlist.id(), std::move(heroTag),
                     parent),
      playlist_(std::move(playlist)) {
  setObjectName(QStringLiteral("onlPlaylistView"));
  start();
}

QWidget* OnlPlaylistView::page(const RouteMatch& route) {
  const QString pluginId = route.query(QStringLiteral("pluginId"));
  const bridge::PlaylistSummary playlist =
      extraAs<bridge::PlaylistSummary>(route.extra)
          .value_or(bridge::PlaylistSummary(
              route.query(QStringLiteral("id")), route.query(QStringLiteral("title")),
              std::nullopt, bridge::Artwork(QString(), std::nullopt, std::nullopt,
                                            bridge::ImageLayout::square),
              std::nullopt));
  const std::optional<QString> heroTag = heroTagOf(route);
  return browsePage(route,
                    [playlist, pluginId, heroTag](BrowseServices services, QWidget* parent) {
                      return new OnlPlaylistView(std::move(services), playlist, pluginId,
                                                 heroTag, parent);
                    });
}

DetailStatus OnlPlaylistView::status(const ContentState& state) const {
  return state.playlistDetailStatus;
}

QList<bridge::Track> OnlPlaylistView::tracks(const ContentState& state) const {
  return state.playlistDetails ? state.playlistDetails->tracks().items().get()
                               : QList<bridge::Track>{};
}

std::optional<QString> OnlPlaylistView::nextPageToken(const ContentState& state) const {
  return state.playlistDetails ? state.playlistDetails->tracks().nextPageToken() : std::nullopt;
}

CollectionPage::Header OnlPlaylistView::header(const ContentState& state) const {
  const bridge::PlaylistSummary shown =
      state.playlistDetails ? state.playlistDetails->summary() : playlist_;
  Header h;
  const auto& art = shown.thumbnail();
  // Only the shown summary's artwork: the loaded one may differ from what the caller had.
  h.coverUrl = firstAddress({art.urlHigh(), art.url()});
  h.backdropUrl = firstAddress({art.urlHigh(), art.url(), playlist_.thumbnail().urlHigh(),
                                playlist_.thumbnail().url()});
  h.backdropFallback = playlist_.thumbnail().url();
  h.title = shown.title();
  QStringList facts;
  if (const auto owner = cleaned(shown.owner())) facts << *owner;
  const auto count = tracks(state).size();
  // Fixed English, as the artist page's counts.
  if (count > 0) facts << countText(count, QStringLiteral("Track"));
  h.factLine = facts.join(QStringLiteral(" \u2022 "));
  if (state.playlistDetails) {
    h.description = cleaned(state.playlistDetails->description()).value_or(QString());
  }
  h.url = shown.url();
  return h;
}

void OnlPlaylistView::requestFirst() {
  contentBloc_->add(LoadPlaylistDetails{pluginId_, playlist_.id()});
}

void OnlPlaylistView::requestMore(const QString& token) {
  contentBloc_->add(LoadMorePlaylistTracks{pluginId_, playlist_.id(), token});
}

QString OnlPlaylistView::playLabel(const l10n::AppLocalizations& texts) const {
  return texts.playlistPlay();
}
QString OnlPlaylistView::failedText(const l10n::AppLocalizations& texts) const {
  return texts.playlistFailedToLoad();
}
QString OnlPlaylistView::openingText(const l10n::AppLocalizations& texts) const {
  return texts.snackbarOpeningPlaylistPage();
}

QCoro::Task<> OnlPlaylistView::save(LibraryItemsCubit& library, QString sourceName) {
  co_await library.saveRemotePlaylist(playlist_, std::move(sourceName));
}

QSize OnlPlaylistView::coverSize(int width, bool compact) const {
  return {std::min(260, int(width * (compact ? 0.85 : 0.40))), 260};
}

}  // namespace corvane::app

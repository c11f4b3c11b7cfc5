#include "app/screens/browse/album_view.h"

#include "app/blocs/library/library_items_cubit.h"
#include "app/navigation/navigator.h"
#include "app/screens/browse/browse_kit.h"
#include "app/l10n/app_localizations.h"
#include "app/screens/widgets/screen_texts.h"

namespace corvane::app {

using namespace browse_kit;

AlbumView::AlbumView(BrowseServices services, bridge::AlbumSummary album, QString pluginId,
                     QWidget* parent)
    : AlbumView(std::move(services), std::move(album), std::move(pluginId), std::nullopt,
                parent) {}

AlbumView::AlbumView(BrowseServices services, bridge::AlbumSummary album, QString pluginId,
                     std::optional<QString> heroTag, QWidget* parent)
    : CollectionPage(std::move(services), std::move(pluginId), album.id(), std::move(heroTag),
                     parent),
      album_(std::move(album)) {
  setObjectName(QStringLiteral("albumView"));
  start();
}

QWidget* AlbumView::page(const RouteMatch& route) {
  const QString pluginId = route.query(QStringLiteral("pluginId"));
  const bridge::AlbumSummary album =
      extraAs<bridge::AlbumSummary>(route.extra)
          .value_or(bridge::AlbumSummary(route.query(QStringLiteral("id")),
                                         route.query(QStringLiteral("title")), {}, std::nullopt,
                                         std::nullopt, std::nullopt, std::nullopt));
  const std::optional<QString> heroTag = heroTagOf(route);
  return browsePage(route, [album, pluginId, heroTag](BrowseServices services, QWidget* parent) {
    return new AlbumView(std::move(services), album, pluginId, heroTag, parent);
  });
}

DetailStatus AlbumView::status(const ContentState& state) const { return state.albumDetailStatus; }

QList<bridge::Track> AlbumView::tracks(const ContentState& state) const {
  return state.albumDetails ? state.albumDetails->tracks().items().get() : QList<bridge::Track>{};
}

std::optional<QString> AlbumView::nextPageToken(const ContentState& state) const {
  return state.albumDetails ? state.albumDetails->tracks().nextPageToken() : std::nullopt;
}

CollectionPage::Header AlbumView::header(const ContentState& state) const {
  const bridge::AlbumSummary shown = state.albumDetails ? state.albumDetails->summary() : album_;
  Header h;
  const auto inputHigh = album_.thumbnail() ? album_.thumbnail()->urlHigh() : std::nullopt;
  const auto inputMain = album_.thumbnail() ? std::optional<QString>(album_.thumbnail()->url())
                                            : std::nullopt;
  const auto shownHigh = shown.thumbnail() ? shown.thumbnail()->urlHigh() : std::nullopt;
  const auto shownMain = shown.thumbnail() ? std::optional<QString>(shown.thumbnail()->url())
                                           : std::nullopt;
  h.coverUrl = firstAddress({shownHigh, shownMain, inputHigh, inputMain});
  h.backdropUrl = h.coverUrl;
  h.backdropFallback = inputMain;
  h.title = shown.title();
  h.artistLine = artistNames(shown.artists().get()).join(QStringLiteral(", "));
  QStringList facts;
  if (const auto year = cleaned(shown.year() ? std::optional<QString>(QString::number(*shown.year()))
                                             : std::nullopt)) {
    facts << *year;
  }
  const auto count = tracks(state).size();
  if (count > 0) facts << textsOf(this).albumViewTrackCount(count);
  if (const auto subtitle = cleaned(shown.subtitle())) facts << *subtitle;
  h.factLine = facts.join(QStringLiteral(" \u2022 "));
  h.url = shown.url();
  return h;
}

void AlbumView::requestFirst() { contentBloc_->add(LoadAlbumDetails{pluginId_, album_.id()}); }

void AlbumView::requestMore(const QString& token) {
  contentBloc_->add(LoadMoreAlbumTracks{pluginId_, album_.id(), token});
}

QString AlbumView::playLabel(const l10n::AppLocalizations& texts) const { return texts.chartPlay(); }
QString AlbumView::failedText(const l10n::AppLocalizations& texts) const {
  return texts.albumViewLoadFailed();
}
QString AlbumView::openingText(const l10n::AppLocalizations& texts) const {
  return texts.snackbarOpeningAlbumPage();
}

QCoro::Task<> AlbumView::save(LibraryItemsCubit& library, QString sourceName) {
  // What the caller knew is saved, not the loaded summary.
  co_await library.saveRemoteAlbum(album_, std::move(sourceName));
}

QSize AlbumView::coverSize(int width, bool compact) const {
  const int side = compact ? std::clamp(int(width * 0.70), 200, 260)
                           : std::clamp(int(width * 0.35), 260, 320);
  return {side, side};
}

}  // namespace corvane::app

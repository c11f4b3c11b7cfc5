#pragma once

#include "app/screens/browse/collection_page.h"

namespace corvane::app {

struct RouteMatch;

// The page of one album of a content plug-in: cover, title, artists and facts, play, save and
// the album's own web page, and its numbered tracks, paged in while the user scrolls.
class AlbumView : public CollectionPage {
  Q_OBJECT
 public:
  AlbumView(BrowseServices services, bridge::AlbumSummary album, QString pluginId,
            QWidget* parent = nullptr);
  // With `heroTag`, the caller's artwork under that tag flies into the cover as the page opens.
  AlbumView(BrowseServices services, bridge::AlbumSummary album, QString pluginId,
            std::optional<QString> heroTag, QWidget* parent = nullptr);

  const bridge::AlbumSummary& album() const { return album_; }
  // The "AlbumView" route's page.
  static QWidget* page(const RouteMatch& route);

 protected:
  DetailStatus status(const ContentState& state) const override;
  QList<bridge::Track> tracks(const ContentState& state) const override;
  std::optional<QString> nextPageToken(const ContentState& state) const override;
  Header header(const ContentState& state) const override;
  void requestFirst() override;
  void requestMore(const QString& token) override;
  QString playLabel(const l10n::AppLocalizations& texts) const override;
  QString failedText(const l10n::AppLocalizations& texts) const override;
  QString openingText(const l10n::AppLocalizations& texts) const override;
  PlaylistType savedType() const override { return PlaylistType::album; }
  QCoro::Task<> save(LibraryItemsCubit& library, QString sourceName) override;
  bool numberedRows() const override { return true; }
  QSize coverSize(int width, bool compact) const override;

 private:
  bridge::AlbumSummary album_;
};

}  // namespace corvane::app

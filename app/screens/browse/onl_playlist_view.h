#pragma once

#include "app/screens/browse/collection_page.h"

namespace corvane::app {

struct RouteMatch;

// The page of one playlist that lives in a content plug-in: cover, title, owner, track count
// and description, play, save and its web page, and its tracks, paged in while scrolling.
class OnlPlaylistView : public CollectionPage {
  Q_OBJECT
 public:
  OnlPlaylistView(BrowseServices services, bridge::PlaylistSummary playlist, QString pluginId,
                  QWidget* parent = nullptr);
  // With `heroTag`, the caller's artwork under that tag flies into the cover as the page opens.
  OnlPlaylistView(BrowseServices services, bridge::PlaylistSummary playlist, QString pluginId,
                  std::optional<QString> heroTag, QWidget* parent = nullptr);

  const bridge::PlaylistSummary& playlist() const { return playlist_; }
  // The "OnlPlaylistView" route's page.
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
  PlaylistType savedType() const override { return PlaylistType::remotePlaylist; }
  QCoro::Task<> save(LibraryItemsCubit& library, QString sourceName) override;
  QSize coverSize(int width, bool compact) const override;
  bool uppercaseFacts() const override { return false; }

 private:
  bridge::PlaylistSummary playlist_;
};

}  // namespace corvane::app

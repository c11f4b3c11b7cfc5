#pragma once

// The frame of a page of one plug-in collection with a track list (an album, an online
// playlist): the blurred cover behind everything, the back button, a header that stacks below
// 750 px and puts the cover beside the text from there, the play, heart and link actions, and
// the tracks, paged in while the user scrolls. The page owns its content state holder.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/models/playlist.h"
#include "app/plugins/blocs/content/content_bloc.h"
#include "app/screens/browse/browse_services.h"
#include "app/core/streams/streams.h"

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app::l10n {
class AppLocalizations;
}

namespace corvane::app {

class BrowseHeader;
class EndPager;
class PageBackdrop;
class PremiumCircularButton;
class PremiumPlayButton;
class RoundedImage;
class TrackListView;

class CollectionPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPagingDistance = 320;
  // Room kept free under what the page shows, for the player that floats over its bottom.
  static constexpr int kListEnd = 120;
  static constexpr int kCompactBelow = 750;

  ~CollectionPage() override;

  ContentBloc& contentBloc() const { return *contentBloc_; }
  const QString& pluginId() const { return pluginId_; }
  bool isSaved() const { return saved_; }
  bool isCompact() const { return compact_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The tracks, one row each; pages loaded further are inserted as rows.
  TrackListView* trackList() const { return list_; }
  PremiumPlayButton* playButton() const { return play_; }
  PremiumCircularButton* heartButton() const { return heart_; }
  PremiumCircularButton* linkButton() const { return link_; }
  PremiumCircularButton* backButton() const { return back_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* factLabel() const { return facts_; }
  QLabel* artistLabel() const { return artists_; }
  QLabel* descriptionLabel() const { return description_; }
  RoundedImage* cover() const { return cover_; }
  // The tag under which the caller's artwork flies into the cover; absent: no flight.
  const std::optional<QString>& heroTag() const { return heroTag_; }
  PageBackdrop* backdrop() const { return backdrop_; }
  // The state shown in place of the list: "spinner", "empty", "error" or "tracks".
  const QString& bodyKind() const { return bodyKind_; }
  QString bodyText() const;

  void toggleSaved();

 protected:
  struct Header {
    QString coverUrl;
    QString backdropUrl;
    std::optional<QString> backdropFallback;
    QString title;
    QString artistLine;
    QString factLine;
    QString description;
    std::optional<QString> url;
  };

  CollectionPage(BrowseServices services, QString pluginId, QString itemId,
                 std::optional<QString> heroTag, QWidget* parent);
  // Builds the page; subclasses call it at the end of their constructor.
  void start();

  virtual DetailStatus status(const ContentState& state) const = 0;
  virtual QList<bridge::Track> tracks(const ContentState& state) const = 0;
  virtual std::optional<QString> nextPageToken(const ContentState& state) const = 0;
  virtual Header header(const ContentState& state) const = 0;
  virtual void requestFirst() = 0;
  virtual void requestMore(const QString& token) = 0;
  virtual QString playLabel(const l10n::AppLocalizations& texts) const = 0;
  virtual QString failedText(const l10n::AppLocalizations& texts) const = 0;
  virtual QString openingText(const l10n::AppLocalizations& texts) const = 0;
  virtual PlaylistType savedType() const = 0;
  virtual QCoro::Task<> save(LibraryItemsCubit& library, QString sourceName) = 0;
  virtual bool numberedRows() const { return false; }
  virtual QSize coverSize(int width, bool compact) const = 0;
  virtual bool uppercaseFacts() const { return true; }

  BrowseServices services_;
  QString pluginId_;
  QString itemId_;
  std::optional<QString> heroTag_;
  std::unique_ptr<ContentBloc> contentBloc_;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void open();
  void lookUpSaved();
  void onState();
  void updateHeader(const ContentState& state);
  void updateBody(const ContentState& state);
  void setBody(const QString& kind, QWidget* body);
  void playFrom(int index);
  void openLink();
  void relayout();
  void markCurrent();
  void relabel();

  QString itemTitle_;
  bool saved_ = false;
  bool compact_ = true;
  PageBackdrop* backdrop_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  BrowseHeader* header_ = nullptr;
  RoundedImage* cover_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* artists_ = nullptr;
  QLabel* facts_ = nullptr;
  QLabel* description_ = nullptr;
  PremiumPlayButton* play_ = nullptr;
  PremiumCircularButton* heart_ = nullptr;
  PremiumCircularButton* link_ = nullptr;
  PremiumCircularButton* back_ = nullptr;
  QVBoxLayout* pageColumn_ = nullptr;
  QVBoxLayout* bodyColumn_ = nullptr;
  QWidget* body_ = nullptr;
  QString bodyKind_;
  QWidget* tracksBox_ = nullptr;
  TrackListView* list_ = nullptr;
  QWidget* moreSpinner_ = nullptr;
  // Declared after the holder it reads: it ends first, while its scroll area is still there.
  std::unique_ptr<EndPager> pager_;
  QList<bridge::Track> playable_;
  QString queueTitle_;
  Subscription mediaSubscription_;
};

}  // namespace corvane::app

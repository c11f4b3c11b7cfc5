#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/plugins/blocs/content/content_bloc.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/widgets/clickable.h"
#include "app/core/streams/streams.h"

class QBoxLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace corvane::app {

class BrowseHeader;
class EndPager;
class PageBackdrop;
class PremiumCircularButton;
class PremiumPlayButton;
class ResponsiveGrid;
class RoundedImage;
class TrackListView;
struct RouteMatch;

// The tabs under the artist header; the chosen one in the accent colour on a tinted pill. A
// click chooses the tab under the pointer; Space or Enter chooses the other one.
class ArtistTabStrip : public Clickable {
  Q_OBJECT
 public:
  explicit ArtistTabStrip(QWidget* parent = nullptr);
  void setLabels(const QString& first, const QString& second);
  void setCurrent(int index);
  int current() const { return current_; }
  QSize sizeHint() const override { return {400, 60}; }

 Q_SIGNALS:
  void chosen(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool hitButton(const QPoint& pos) const override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QRectF box() const;
  void choose();
  QString labels_[2];
  int current_ = 0;
  // Where the pointer went down for the click being made; absent for a key.
  std::optional<QPointF> pressedAt_;
};

// The page of one artist of a content plug-in: portrait, name, subtitle, counts and
// description, play the top songs, save and the artist's web page, and two tabs: the top songs
// and the albums, whose grid pages in more albums near its end.
class ArtistView : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPagingDistance = 200;
  static constexpr int kCompactBelow = 750;

  ArtistView(BrowseServices services, bridge::ArtistSummary artist, QString pluginId,
             QWidget* parent = nullptr);
  ~ArtistView() override;

  static QWidget* page(const RouteMatch& route);

  ContentBloc& contentBloc() const { return *contentBloc_; }
  bool isSaved() const { return saved_; }
  bool isCompact() const { return compact_; }
  int currentTab() const;
  void showTab(int index);
  // The top songs, one row each.
  TrackListView* trackList() const { return list_; }
  int albumCount() const;
  // "spinner", "error" or "tabs".
  const QString& bodyKind() const { return bodyKind_; }
  QString bodyText() const;
  QLabel* countLabel() const { return counts_; }
  QLabel* subtitleLabel() const { return subtitle_; }
  QLabel* descriptionLabel() const { return description_; }
  PremiumPlayButton* playButton() const { return play_; }
  PremiumCircularButton* heartButton() const { return heart_; }
  QScrollArea* scrollArea() const { return scroll_; }
  ArtistTabStrip* pinnedStrip() const { return pinned_; }
  // The portrait's transition tag: the plug-in id, "_artist_" and the shown artist's id.
  QString portraitTag() const;
  void toggleSaved();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void open();
  void lookUpSaved();
  void onState();
  void updateHeader(const ContentState& state);
  void updateTabs(const ContentState& state);
  void setBody(const QString& kind);
  void playFrom(int index);
  void relabel();
  void relayout();
  void markCurrent();
  void placePinned();
  bridge::ArtistSummary shown() const;

  BrowseServices services_;
  bridge::ArtistSummary artist_;
  QString pluginId_;
  std::unique_ptr<ContentBloc> contentBloc_;
  bool saved_ = false;
  bool compact_ = true;
  QString bodyKind_;
  QList<bridge::Track> topTracks_;
  QList<QString> shownAlbumIds_;
  int tabOffsets_[2] = {-1, -1};

  PageBackdrop* backdrop_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* content_ = nullptr;
  BrowseHeader* header_ = nullptr;
  RoundedImage* portrait_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* counts_ = nullptr;
  QLabel* description_ = nullptr;
  PremiumPlayButton* play_ = nullptr;
  PremiumCircularButton* heart_ = nullptr;
  PremiumCircularButton* link_ = nullptr;
  PremiumCircularButton* back_ = nullptr;
  ArtistTabStrip* strip_ = nullptr;
  ArtistTabStrip* pinned_ = nullptr;
  QStackedWidget* states_ = nullptr;
  QStackedWidget* tabs_ = nullptr;
  QWidget* stateBox_ = nullptr;
  QVBoxLayout* songsColumn_ = nullptr;
  QWidget* songsEmpty_ = nullptr;
  ResponsiveGrid* grid_ = nullptr;
  QWidget* albumsEmpty_ = nullptr;
  QWidget* albumsSpinner_ = nullptr;
  // Declared after the holder it reads: it ends first, while its scroll area is still there.
  std::unique_ptr<EndPager> pager_;
  TrackListView* list_ = nullptr;
  Subscription mediaSubscription_;
};

}  // namespace corvane::app

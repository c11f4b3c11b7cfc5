#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include "app/bridge/generated/types.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/widgets/glyph.h"

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace corvane::app {

class BrowseHeader;
class IconButton;
class InlineMetadataText;
class PageBackdrop;
class PremiumCircularButton;
class ProgressSpinner;
class RoundedImage;
struct RouteMatch;

// A rounded button of the song information page: a glyph and a one-line label, in the accent
// look or a neutral one; while loading it shows a spinner and ignores clicks.
class SongInfoActionButton : public QAbstractButton {
  Q_OBJECT
 public:
  SongInfoActionButton(Glyph glyph, QString label, bool fullWidth, bool accent,
                       QWidget* parent = nullptr);
  void setLoading(bool loading);
  bool isLoading() const { return loading_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Glyph glyph_;
  bool fullWidth_;
  bool accent_;
  bool loading_ = false;
  bool hovered_ = false;
  ProgressSpinner* spinner_;
};

// The information page of one track: artwork, title and linked names, its details with search
// shortcuts, its identifiers, and the actions to fetch its latest details from its plug-in, to
// copy its id or link and to open the link.
class SongInfoScreen : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDesktopFrom = 750;

  SongInfoScreen(BrowseServices services, bridge::Track track, QWidget* parent = nullptr);

  static QWidget* page(const RouteMatch& route);
  // "Unknown" unless the id holds "::"; else the part before the first "::".
  static QString sourceName(const QString& trackId);

  const bridge::Track& song() const { return song_; }
  bool isRefreshing() const { return refreshing_; }
  bool isDesktop() const { return desktop_; }
  void refreshMetadata();
  void copyId();
  void copyLink();
  void openInBrowser();
  // The value texts of the detail rows, by label.
  QString valueOf(const QString& label) const;
  QStringList rowLabels() const;
  IconButton* searchActionOf(const QString& label) const;
  SongInfoActionButton* button(const QString& label) const;
  InlineMetadataText* titleLinks() const { return links_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void build();
  void relayout();
  void search(const QString& query);
  QWidget* detailRow(Glyph glyph, const QString& label, const QString& value, QWidget* control,
                     bool mono, int lines, std::function<void()> action,
                     const QString& tooltip, QWidget* parent);

  BrowseServices services_;
  bridge::Track song_;
  bool refreshing_ = false;
  bool desktop_ = false;
  PageBackdrop* backdrop_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  BrowseHeader* content_ = nullptr;
  PremiumCircularButton* back_ = nullptr;
  QLabel* title_ = nullptr;
  InlineMetadataText* links_ = nullptr;
  QVBoxLayout* details_ = nullptr;
  QWidget* detailBox_ = nullptr;
  QList<QLabel*> headings_;
  QPointer<SongInfoActionButton> refresh_;
};

}  // namespace corvane::app

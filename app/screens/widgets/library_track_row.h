#pragma once

#include <QCache>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>
#include <optional>

#include "app/bridge/generated/types.h"

namespace corvane::app {

class RoundedImage;

// What one track line shows; painted alike by the row widget and by the list delegate.
struct TrackRowLook {
  QString title;
  QString subtitle;
  QImage artwork;                 // null: the artwork is drawn by someone else (or missing)
  std::optional<int> number;      // 1-based, shown in a slot before the artwork
  bool current = false;           // the player is on this track
  bool hovered = false;
  bool focused = false;           // the keyboard's current row
  int trailingSpace = 0;          // kept free at the end for the page's own controls
  bool moreButton = false;        // the options button at the end
  bool deleteButton = false;      // the button that removes the track's download, before it
  // The characters of the subtitle underlined: the artist name under the pointer.
  int underlineFrom = 0;
  int underlineLength = 0;
};

// Lays out and paints a track line into `box`: number slot, artwork, title over subtitle, and
// the playing mark and options button where the look asks for them.
class TrackRowPainter {
 public:
  static constexpr int height = 70;
  static constexpr int artSize = 50;
  static constexpr int numberSlot = 36;
  static constexpr int moreSize = 36;

  static void paint(QPainter& painter, const QRect& box, const TrackRowLook& look);
  static QRect artworkRect(const QRect& box, const TrackRowLook& look);
  // Where the options button sits (empty without one).
  static QRect moreButtonRect(const QRect& box, const TrackRowLook& look);
  // Where the delete button sits (empty without one).
  static QRect deleteButtonRect(const QRect& box, const TrackRowLook& look);
  // Where the second line is written.
  static QRect subtitleRect(const QRect& box, const TrackRowLook& look);
  // The character of the subtitle as painted (cut to its room) under `pos`, or -1.
  static int subtitleCharAt(const QRect& box, const TrackRowLook& look, const QPoint& pos);
};

// A track line of the library pages as a widget: artwork, title over the artists, and free
// space at its end for whatever the page puts there. Long lists use LibraryTrackDelegate.
class LibraryTrackRow : public QWidget {
  Q_OBJECT
 public:
  LibraryTrackRow(bridge::Track track, int trailingSpace, QWidget* parent = nullptr);
  const bridge::Track& track() const { return track_; }
  QSize sizeHint() const override { return {400, TrackRowPainter::height}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bridge::Track track_;
  int trailingSpace_;
  RoundedImage* art_;
};

// The decoded artwork of the rows a list shows, loaded on first paint and kept for the rows
// scrolled past (up to a few hundred). `loaded` asks the view to repaint.
class TrackArtworkCache : public QObject {
  Q_OBJECT
 public:
  explicit TrackArtworkCache(int side, QObject* parent = nullptr);
  // The image when it is in memory; otherwise starts loading it and returns a null image.
  QImage image(const QString& url, qreal devicePixelRatio);

 Q_SIGNALS:
  void loaded();

 private:
  int side_;
  QCache<QString, QImage> images_;
  QSet<QString> loading_;
};

// Paints the rows of a track list model (TrackListModel's roles) as LibraryTrackRow does, with
// the playing mark and, where asked, the row number and the options button.
class LibraryTrackDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  struct Options {
    bool numbered = false;
    bool moreButton = true;
    int trailingSpace = 0;  // kept free at the row's end for the page's own controls
    bool deleteButton = false;
    // Each artist name in the subtitle opens that artist's page (see TrackListView).
    bool artistLinks = false;
  };
  LibraryTrackDelegate(Options options, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  TrackArtworkCache& artwork() { return artwork_; }
  const Options& options() const { return options_; }
  // The options button's place in a row at `rowRect` (empty without one).
  QRect moreButtonRect(const QRect& rowRect) const;
  QRect deleteButtonRect(const QRect& rowRect) const;
  // Where the second line of a row at `rowRect` is written.
  QRect subtitleRect(const QRect& rowRect) const;
  // The character of `subtitle` under `pos` in a row at `rowRect`, or -1.
  int subtitleCharAt(const QRect& rowRect, const QString& subtitle, const QPoint& pos) const;
  // Underlines `length` characters of that row's subtitle from `from` (an invalid index: none).
  void setUnderline(const QModelIndex& index, int from, int length);

 Q_SIGNALS:
  // The options button of that row was clicked; `anchor` is the button's place in the
  // view's viewport.
  void optionsClicked(const QModelIndex& index, const QRect& anchor);
  void deleteClicked(const QModelIndex& index);

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 protected:
  TrackRowLook lookOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 private:
  Options options_;
  mutable TrackArtworkCache artwork_;
  TrackRowLook buttonsLook() const;
  // The look of a row's places, without its texts.
  TrackRowLook layoutLook() const;

  QPersistentModelIndex underlined_;
  int underlineFrom_ = 0;
  int underlineLength_ = 0;
  QPersistentModelIndex pressedMore_;
  QPersistentModelIndex pressedDelete_;
};

}  // namespace corvane::app

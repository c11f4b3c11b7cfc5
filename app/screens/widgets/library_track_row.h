#pragma once

#include <QCache>
#include <QImage>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/screens/widgets/row_entrance.h"

namespace corvane::app {

class RoundedImage;

// What one track line shows; painted alike by the row widget and by the list delegate.
struct TrackRowLook {
  QString title;
  QString subtitle;
  QImage artwork;                 // null: the artwork is drawn by someone else (or missing)
  qreal artworkOpacity = 1;       // below 1 while the artwork fades in
  std::optional<int> number;      // 1-based, shown in a slot before the artwork
  bool current = false;           // the player is on this track
  // How long ago the row became current or stopped being it, while that change still shows:
  // the title's colour, the row's tint and the leading slot's glyph move between the looks.
  std::optional<int> markChangedMs;
  bool hovered = false;
  bool focused = false;           // the keyboard's current row
  int trailingSpace = 0;          // kept free at the end for the page's own controls
  bool moreButton = false;        // the options button at the end
  bool deleteButton = false;      // the button that removes the track's download, before it
  // The characters of the subtitle underlined: the artist name under the pointer.
  int underlineFrom = 0;
  int underlineLength = 0;
};

// Lays out and paints a track line into `box`: a leading slot (the number, or the playing glyph
// while the row is current), artwork, title over subtitle, and the buttons the look asks for.
class TrackRowPainter {
 public:
  static constexpr int height = 70;
  static constexpr int artSize = 50;
  static constexpr int numberSlot = 36;
  static constexpr int moreSize = 36;
  // How long the change of the current row takes: the slot's glyph and the title's colour,
  // and the row's tint.
  static constexpr int markSwitchMs = 300;
  static constexpr int markTintMs = 350;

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

// The decoded artwork of the rows a list shows, loaded on first paint through the app's image
// loading (a failed address is remembered and not asked for again) and kept for the rows
// scrolled past (up to a few hundred). While an image loads the loading picture stands in for
// it, after a failure the app's placeholder; an image from the network fades in. `loaded` asks
// the view to repaint, also for each step of a fade.
class TrackArtworkCache : public QObject {
  Q_OBJECT
 public:
  static constexpr int fadeInMs = 300;

  explicit TrackArtworkCache(int side, QObject* parent = nullptr);
  // The picture to paint now for the address; starts loading it when it is not in memory.
  QImage image(const QString& url, qreal devicePixelRatio);
  // How opaque that picture is painted: below 1 while a network image fades in.
  qreal opacity(const QString& url, qreal devicePixelRatio) const;
  // The look's artwork and its opacity now, for the address painted by that painter.
  void showIn(TrackRowLook& look, const QString& url, const QPainter& painter);
  // Paints the address's picture into `box`, inside the painter's clip, as `paintImage` does.
  void paint(QPainter& painter, const QString& url, const QRectF& box);
  // Paints a picture into `box`, cropped to fill it (whatever its shape) and at `opacity`.
  static void paintImage(QPainter& painter, const QImage& image, qreal opacity, const QRectF& box);

 Q_SIGNALS:
  void loaded();

 private:
  struct Kept {
    QImage image;
    qint64 arrivedMs = -1;  // on the motion clock; -1: shown at once
  };
  QString keyOf(const QString& url, int pixels) const;
  int pixelsAt(qreal devicePixelRatio) const;
  QImage asset(const QString& name, int pixels, qreal ratio);
  void keep(const QString& key, QImage image, qint64 arrivedMs);

  int side_;
  QCache<QString, Kept> images_;
  QSet<QString> loading_;
  QHash<QString, QImage> assets_;
  // Frames come until the last image that arrived has faded in.
  qint64 fadingUntil_ = 0;
  QTimer fading_;
};

// Paints the rows of a track list model (TrackListModel's roles) as LibraryTrackRow does, with
// the playing mark and, where asked, the row number and the options button. It also keeps the
// rows' motion: the entrance of the first rows and the change of the current row.
class LibraryTrackDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  struct Options {
    bool numbered = false;
    bool moreButton = true;
    int trailingSpace = 0;  // kept free at the row's end for the page's own controls
    bool deleteButton = false;
    // Each artist name (and the album, where the second line shows it) opens its page (see
    // TrackListView); off where the second line says something else.
    bool artistLinks = true;
    // The first rows fade in and rise into place when they are first shown, unless the list
    // is scrolled by then.
    bool entrance = false;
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
  // Where the second line of a row at `rowRect` is written; a current row has its slot.
  QRect subtitleRect(const QRect& rowRect, bool current = false) const;
  // The character of `subtitle` under `pos` in a row at `rowRect`, or -1.
  int subtitleCharAt(const QRect& rowRect, const QString& subtitle, const QPoint& pos,
                     bool current = false) const;
  // Underlines `length` characters of that row's subtitle from `from` (an invalid index: none).
  void setUnderline(const QModelIndex& index, int from, int length);

  // The entrance of the first rows (with `entrance`).
  RowEntrance& entrance() { return entrance_; }
  // How far the entrance of that row has come (1: in place, or no entrance).
  qreal entranceOf(const QModelIndex& index) const;
  // The player moved from the track `from` to `to`: both rows change their look animated.
  void markChanged(const QString& from, const QString& to);
  // What the row at `index` is painted with now, but for its artwork.
  TrackRowLook lookOf(const QStyleOptionViewItem& option, const QModelIndex& index) const;

 Q_SIGNALS:
  // The options button of that row was clicked; `anchor` is the button's place in the
  // view's viewport.
  void optionsClicked(const QModelIndex& index, const QRect& anchor);
  void deleteClicked(const QModelIndex& index);
  // A frame of the rows' motion is due.
  void frameDue();

 protected:
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;


 private:
  Options options_;
  mutable TrackArtworkCache artwork_;
  TrackRowLook buttonsLook() const;
  // The look of a row's places, without its texts.
  TrackRowLook layoutLook(bool current) const;

  QPersistentModelIndex underlined_;
  int underlineFrom_ = 0;
  int underlineLength_ = 0;
  QPersistentModelIndex pressedMore_;
  QPersistentModelIndex pressedDelete_;
  mutable RowEntrance entrance_;
  // When each row (by track id) last became current or stopped being it.
  QHash<QString, qint64> markChangedAt_;
  qint64 marksUntil_ = 0;
  QTimer markFrames_;
};

}  // namespace corvane::app

#pragma once

// The grid cards of a content plug-in's albums, artists and playlists. Each shows the item's
// artwork with a dark veil and a play glyph that fade in while the pointer is on the card, the
// title centred under it in at most two lines, and opens the item's page on a click (or Tab and
// Space or Enter) when the plug-in that delivered it is loaded; otherwise the plug-in is
// reported as not loaded and nothing opens. A card is as wide as its kind allows (168, 160 and
// 180 pixels) or as its cell when that is narrower, centred in the cell.

#include <QVariantAnimation>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/widgets/clickable.h"

namespace corvane::app {

class InlineMetadataText;
class RoundedImage;

class MediaCard : public Clickable {
  Q_OBJECT
 public:
  // The artwork, under the card's shared-element tag where it has one.
  RoundedImage* artwork() const { return art_; }
  // How far the veil has faded in: 0 at rest, 1 while hovered.
  qreal veilLevel() const { return veil_.currentValue().toReal(); }
  qreal glyphLevel() const { return glyph_.currentValue().toReal(); }
  const QString& title() const { return title_; }
  const QString& pluginId() const { return pluginId_; }
  // The artwork's shared-element tag; empty for a kind whose artwork does not fly.
  const QString& heroTag() const { return heroTag_; }
  // The part of the cell the card takes; a click beside it is no click.
  QRect contentRect() const;

 protected:
  // How a kind looks: its widest, its veil at full strength and how long the veil's colour and
  // the glyph take to fade, the glyph's size and the artwork's corners (round: a circle).
  struct Look {
    int maxWidth;
    QColor veil;
    int veilMs;
    int glyphMs;
    int glyph;
    qreal radius;
    bool round = false;
  };
  MediaCard(QString title, std::optional<QString> pluginId, BrowseServices services, Look look,
            QWidget* parent);

  // Places the artwork (and what else the kind shows) for a card `side` pixels wide from `left`.
  virtual void place(int left, int side) = 0;
  // Opens the item's page; the plug-in is already checked.
  virtual void open() = 0;

  // The title's lines, centred in `box` (at most two, the last cut with an ellipsis).
  void paintTitle(QPainter& painter, const QRect& box, const QFont& font) const;
  bool hitButton(const QPoint& pos) const override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tags the artwork for the flight into the item's page: `item` ("<plug-in>_album_<id>"), "_"
  // and a number no other card has, so that of two cards of one item only the opened one flies.
  void tagArtwork(const QString& item);

  BrowseServices services_;
  QString title_;
  QString pluginId_;
  QString heroTag_;
  RoundedImage* art_ = nullptr;

 private:
  void fade(bool in);

  Look look_;
  QWidget* veilLayer_ = nullptr;
  QVariantAnimation veil_;
  QVariantAnimation glyph_;
};

// An album: a square box on black, the artwork fitted inside without cropping; under it the
// title and the album's artists, each a link to the artist's page.
class AlbumCard : public MediaCard {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 168;
  // The room under the artwork: the gap, the two title lines and the artists' line.
  static constexpr int kTextHeight = 52;

  AlbumCard(bridge::AlbumSummary album, std::optional<QString> pluginId, BrowseServices services,
            QWidget* parent = nullptr);
  const bridge::AlbumSummary& album() const { return album_; }
  InlineMetadataText* artistLinks() const { return artists_; }

 protected:
  void paintContent(QPainter& painter) override;
  void place(int left, int side) override;
  void open() override;

 private:
  bridge::AlbumSummary album_;
  InlineMetadataText* artists_ = nullptr;
};

// An artist: a round portrait over the name.
class ArtistCard : public MediaCard {
  Q_OBJECT
 public:
  static constexpr int kWidth = 160;
  static constexpr int kTextHeight = 58;

  ArtistCard(bridge::ArtistSummary artist, std::optional<QString> pluginId,
             BrowseServices services, QWidget* parent = nullptr);
  const bridge::ArtistSummary& artist() const { return artist_; }

 protected:
  void paintContent(QPainter& painter) override;
  void place(int left, int side) override;
  void open() override;

 private:
  bridge::ArtistSummary artist_;
};

// A playlist: the artwork fitted to the width in a rounded square, the title and the owner.
class PlaylistCard : public MediaCard {
  Q_OBJECT
 public:
  static constexpr int kWidth = 180;
  static constexpr int kTextHeight = 58;

  PlaylistCard(bridge::PlaylistSummary playlist, std::optional<QString> pluginId,
               BrowseServices services, int width = kWidth, QWidget* parent = nullptr);
  const bridge::PlaylistSummary& playlist() const { return playlist_; }

 protected:
  void paintContent(QPainter& painter) override;
  void place(int left, int side) override;
  void open() override;

 private:
  bridge::PlaylistSummary playlist_;
};

}  // namespace corvane::app

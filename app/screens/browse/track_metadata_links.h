#pragma once

// The line of artist names (and the album title) under a track title, each name a link to its
// artist or album page on the plug-in that owns it, while that plug-in is loaded. Whether a name
// is a link is decided when the line is built; a tap checks again and reports a plug-in that
// went away on the error bus.

#include <QLabel>
#include <QList>
#include <functional>

#include "app/bridge/generated/types.h"
#include "app/screens/browse/browse_services.h"
#include "app/screens/widgets/clickable.h"

namespace corvane::app {

struct MetadataSegment {
  QString text;
  // Absent: plain text. Receives the owning plug-in's id.
  // Told the text it was tapped in, whose navigator opens the page.
  std::function<void(const QWidget* from, const QString& pluginId)> onTap;
  QString pluginId;
  bool isLink() const { return static_cast<bool>(onTap); }
};

// Draws its segments as one rich text with an ellipsis at overflow; a link has the hand cursor
// and is underlined while the pointer is on it. A click on a link runs its tap; a click beside
// the links goes to the widget under the line (the row or card it sits on). A line with a link
// is reached by Tab, and Space or Enter opens its first link.
class InlineMetadataText : public Clickable {
  Q_OBJECT
 public:
  struct Look {
    QFont font;
    QColor color;
    int maxLines = 1;
    Qt::Alignment alignment = Qt::AlignLeft;
  };
  InlineMetadataText(QList<MetadataSegment> segments, Look look, QWidget* parent = nullptr);

  const QList<MetadataSegment>& segments() const { return segments_; }
  // The segment texts joined, as shown before any ellipsis.
  QString plainText() const;
  int hoveredSegment() const { return hovered_; }
  // Runs the tap of segment `index` as a click would.
  void activate(int index);
  Qt::Alignment alignment() const;
  void setAlignment(Qt::Alignment alignment);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  // As tall as its text wraps to, like the label that draws it.
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  // A press counts on a link only; beside them it is the row's.
  bool hitButton(const QPoint& pos) const override;
  void resizeEvent(QResizeEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void render();

  QList<MetadataSegment> segments_;
  Look look_;
  // The rich text, which finds the link under the pointer.
  QLabel* face_;
  int hovered_ = -1;
  // The link a press went down on; absent for a key, which opens the first link.
  int pressed_ = -1;
};

namespace metadata_links {

inline const QString fallback = QStringLiteral("Unknown");

// One artist or album: a link when the id is a media id of a loaded plug-in and the text is not
// blank, else plain.
MetadataSegment summarySegment(const BrowseServices& services, const QString& itemId,
                               const QString& text,
                               std::function<void(const QWidget* from, const QString& pluginId)> onTap);
QList<MetadataSegment> artistSegments(const BrowseServices& services,
                                      const QList<bridge::ArtistSummary>& artists);
QList<MetadataSegment> trackSegments(const BrowseServices& services, const bridge::Track& track,
                                     bool withAlbum);

// Each link first runs `leave` (what the line sits in makes way: a sheet closes, the player
// steps aside), then opens its page through the navigator the line was shown in. A tap the
// plug-in's absence refuses leaves nothing.
void leaveBeforeLinks(QList<MetadataSegment>& segments, const BrowseServices& services,
                      std::function<void()> leave);

// Opens the page when the plug-in is loaded at the time of the tap.
void openArtist(const QWidget* from, const BrowseServices& services,
                const bridge::ArtistSummary& artist, const QString& pluginId);
void openAlbum(const QWidget* from, const BrowseServices& services,
               const bridge::AlbumSummary& album, const QString& pluginId);

}  // namespace metadata_links

InlineMetadataText* trackMetadataLinks(const BrowseServices& services, const bridge::Track& track,
                                       bool withAlbum, InlineMetadataText::Look look,
                                       QWidget* parent);
InlineMetadataText* artistListLinks(const BrowseServices& services,
                                    const QList<bridge::ArtistSummary>& artists,
                                    InlineMetadataText::Look look, QWidget* parent);
InlineMetadataText* albumLinkText(const BrowseServices& services,
                                  const bridge::AlbumSummary& album,
                                  InlineMetadataText::Look look, QWidget* parent);

}  // namespace corvane::app

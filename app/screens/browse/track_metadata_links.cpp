#include "app/screens/browse/track_metadata_links.h"

#include <QPointer>

#include "app/navigation/navigator.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <algorithm>
#include <QMouseEvent>
#include <QResizeEvent>

#include "app/core/events/global_event_bus.h"
#include "app/plugins/utils/media_id.h"

namespace corvane::app {

namespace {

QString colourName(const QColor& color) { return color.name(QColor::HexArgb); }

// The label hands presses on to the line, which alone decides what a click does; it keeps the
// pointer's moves, which tell the link under it.
class LinkFace : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->ignore(); }
  void mouseReleaseEvent(QMouseEvent* event) override { event->ignore(); }
  void mouseDoubleClickEvent(QMouseEvent* event) override { event->ignore(); }
};

}  // namespace

InlineMetadataText::InlineMetadataText(QList<MetadataSegment> segments, Look look,
                                       QWidget* parent)
    : Clickable(parent), segments_(std::move(segments)), look_(std::move(look)) {
  setFont(look_.font);
  // The hand shows over the links only, as the label sets it.
  unsetCursor();
  const bool hasLink =
      std::any_of(segments_.begin(), segments_.end(), [](const auto& s) { return s.isLink(); });
  if (!hasLink) setFocusPolicy(Qt::NoFocus);
  setAccessibleName(plainText());
  face_ = new LinkFace(this);
  face_->setFont(look_.font);
  face_->setTextFormat(Qt::RichText);
  face_->setAlignment(look_.alignment | Qt::AlignVCenter);
  face_->setWordWrap(look_.maxLines > 1);
  face_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  face_->setOpenExternalLinks(false);
  // The links under the pointer are known from its moves, before any press.
  face_->setMouseTracking(true);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  connect(face_, &QLabel::linkHovered, this, [this](const QString& link) {
    const int index = link.isEmpty() ? -1 : link.toInt();
    if (index == hovered_) return;
    hovered_ = index;
    render();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    // A click is a release on the link it went down on; a key opens the first link.
    int index = std::exchange(pressed_, -1);
    if (index < 0) {
      const auto first = std::find_if(segments_.begin(), segments_.end(),
                                      [](const auto& s) { return s.isLink(); });
      index = first == segments_.end() ? -1 : int(first - segments_.begin());
    } else if (index != hovered_) {
      return;
    }
    activate(index);
  });
  render();
}

Qt::Alignment InlineMetadataText::alignment() const { return face_->alignment(); }

void InlineMetadataText::setAlignment(Qt::Alignment alignment) { face_->setAlignment(alignment); }

bool InlineMetadataText::hitButton(const QPoint& pos) const {
  return rect().contains(pos) && hovered_ >= 0 && segments_[hovered_].isLink();
}

QString InlineMetadataText::plainText() const {
  QString text;
  for (const auto& segment : segments_) text += segment.text;
  return text;
}

void InlineMetadataText::activate(int index) {
  if (index < 0 || index >= segments_.size() || !segments_[index].isLink()) return;
  // The callback may close the page this line is on.
  const MetadataSegment segment = segments_[index];
  segment.onTap(this, segment.pluginId);
}

QSize InlineMetadataText::sizeHint() const {
  const QFontMetrics metrics(look_.font);
  return {metrics.horizontalAdvance(plainText()) + 2, metrics.lineSpacing() * look_.maxLines};
}

QSize InlineMetadataText::minimumSizeHint() const {
  return {0, QFontMetrics(look_.font).lineSpacing()};
}

bool InlineMetadataText::hasHeightForWidth() const { return face_->hasHeightForWidth(); }

int InlineMetadataText::heightForWidth(int width) const { return face_->heightForWidth(width); }

void InlineMetadataText::resizeEvent(QResizeEvent* event) {
  Clickable::resizeEvent(event);
  face_->setGeometry(rect());
  if (event->oldSize().width() != event->size().width()) render();
}

void InlineMetadataText::leaveEvent(QEvent* event) {
  Clickable::leaveEvent(event);
  if (hovered_ < 0) return;
  hovered_ = -1;
  render();
}

void InlineMetadataText::mousePressEvent(QMouseEvent* event) {
  // The link under the press is the one the pointer's move there finds, also when the press
  // came with no move before it.
  QMouseEvent move(QEvent::MouseMove, event->position(), event->scenePosition(),
                   event->globalPosition(), Qt::NoButton, Qt::NoButton, event->modifiers());
  QCoreApplication::sendEvent(face_, &move);
  // Only a left press on a link is the line's; the rest goes to the row under it.
  if (event->button() != Qt::LeftButton || !hitButton(event->position().toPoint())) {
    event->ignore();
    return;
  }
  pressed_ = hovered_;
  Clickable::mousePressEvent(event);
}

void InlineMetadataText::keyPressEvent(QKeyEvent* event) {
  pressed_ = -1;
  Clickable::keyPressEvent(event);
}

void InlineMetadataText::render() {
  // Rich text has no ellipsis of its own: the plain text is cut to what the lines hold and the
  // segments follow the cut.
  const QFontMetrics metrics(look_.font);
  const int room = std::max(0, width() * look_.maxLines - (look_.maxLines > 1 ? metrics.averageCharWidth() * 4 : 0));
  const QString full = plainText();
  const QString elided = width() > 0 ? metrics.elidedText(full, Qt::ElideRight, room) : full;
  const bool cut = elided != full;
  qsizetype budget = cut ? std::max<qsizetype>(0, elided.size() - 1) : full.size();
  QString html = QStringLiteral("<span style=\"color:%1\">").arg(colourName(look_.color));
  for (int i = 0; i < segments_.size() && budget > 0; ++i) {
    const auto& segment = segments_[i];
    const QString piece = segment.text.left(budget).toHtmlEscaped();
    budget -= std::min(budget, segment.text.size());
    if (segment.isLink()) {
      html += QStringLiteral("<a href=\"%1\" style=\"color:%2; text-decoration:%3\">%4</a>")
                  .arg(i)
                  .arg(colourName(look_.color))
                  .arg(i == hovered_ ? QStringLiteral("underline") : QStringLiteral("none"))
                  .arg(piece);
    } else {
      html += piece;
    }
  }
  if (cut) html += QStringLiteral("\u2026");
  html += QStringLiteral("</span>");
  if (html != face_->text()) {
    face_->setText(html);
    // The lines the text now takes at this width: a wider line may hold more of it, on more
    // lines than the text cut for the earlier width took.
    updateGeometry();
  }
  setToolTip(cut ? full : QString());
}

namespace metadata_links {

MetadataSegment summarySegment(const BrowseServices& services, const QString& itemId,
                               const QString& text,
                               std::function<void(const QWidget* from, const QString& pluginId)> onTap) {
  const auto parts = plugins::tryParseMediaId(itemId);
  if (parts && !text.trimmed().isEmpty() && services.isPluginLoaded(parts->pluginId)) {
    return {text, std::move(onTap), parts->pluginId};
  }
  return {text, {}, {}};
}

QList<MetadataSegment> artistSegments(const BrowseServices& services,
                                      const QList<bridge::ArtistSummary>& artists) {
  QList<MetadataSegment> segments;
  for (const auto& artist : artists) {
    if (artist.name().trimmed().isEmpty()) continue;
    if (!segments.isEmpty()) segments.append({QStringLiteral(", "), {}, {}});
    segments.append(summarySegment(services, artist.id(), artist.name(),
                                   [services, artist](const QWidget* from, const QString& pluginId) {
                                     openArtist(from, services, artist, pluginId);
                                   }));
  }
  return segments;
}

QList<MetadataSegment> trackSegments(const BrowseServices& services, const bridge::Track& track,
                                     bool withAlbum) {
  QList<MetadataSegment> segments = artistSegments(services, track.artists().get());
  if (withAlbum && track.album() && !track.album()->title().trimmed().isEmpty()) {
    if (!segments.isEmpty()) segments.append({QStringLiteral(" \u2022 "), {}, {}});
    const bridge::AlbumSummary album = *track.album();
    segments.append(summarySegment(services, album.id(), album.title(),
                                   [services, album](const QWidget* from, const QString& pluginId) {
                                     openAlbum(from, services, album, pluginId);
                                   }));
  }
  if (segments.isEmpty()) segments.append({fallback, {}, {}});
  return segments;
}

void leaveBeforeLinks(QList<MetadataSegment>& segments, const BrowseServices& services,
                      std::function<void()> leave) {
  if (!leave) return;
  for (auto& segment : segments) {
    if (!segment.isLink()) continue;
    segment.onTap = [services, leave, tap = std::move(segment.onTap)](const QWidget* from,
                                                                       const QString& pluginId) {
      // The navigator is found first: making way may take the line's own page away.
      const QPointer<Navigator> navigator = navigatorOf(from);
      if (services.isPluginLoaded(pluginId)) leave();
      if (navigator) tap(navigator, pluginId);
    };
  }
}

void openArtist(const QWidget* from, const BrowseServices& services,
                const bridge::ArtistSummary& artist, const QString& pluginId) {
  if (!requirePlugin(pluginId, services.loadedPluginIds())) return;
  browse_routes::openArtist(from, artist, pluginId);
}

void openAlbum(const QWidget* from, const BrowseServices& services,
               const bridge::AlbumSummary& album, const QString& pluginId) {
  if (!requirePlugin(pluginId, services.loadedPluginIds())) return;
  browse_routes::openAlbum(from, album, pluginId);
}

}  // namespace metadata_links

InlineMetadataText* trackMetadataLinks(const BrowseServices& services, const bridge::Track& track,
                                       bool withAlbum, InlineMetadataText::Look look,
                                       QWidget* parent) {
  return new InlineMetadataText(metadata_links::trackSegments(services, track, withAlbum),
                                std::move(look), parent);
}

InlineMetadataText* artistListLinks(const BrowseServices& services,
                                    const QList<bridge::ArtistSummary>& artists,
                                    InlineMetadataText::Look look, QWidget* parent) {
  auto segments = metadata_links::artistSegments(services, artists);
  if (segments.isEmpty()) segments.append({metadata_links::fallback, {}, {}});
  return new InlineMetadataText(std::move(segments), std::move(look), parent);
}

InlineMetadataText* albumLinkText(const BrowseServices& services,
                                  const bridge::AlbumSummary& album,
                                  InlineMetadataText::Look look, QWidget* parent) {
  QList<MetadataSegment> segments{metadata_links::summarySegment(
      services, album.id(), album.title(),
      [services, album](const QWidget* from, const QString& pluginId) {
        metadata_links::openAlbum(from, services, album, pluginId);
      })};
  return new InlineMetadataText(std::move(segments), std::move(look), parent);
}

}  // namespace corvane::app

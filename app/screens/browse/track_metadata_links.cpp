#include "app/screens/browse/track_metadata_links.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QResizeEvent>

#include "app/core/events/global_event_bus.h"
#include "app/plugins/utils/media_id.h"

namespace corvane::app {

namespace {

QString colourName(const QColor& color) { return color.name(QColor::HexArgb); }

}  // namespace

InlineMetadataText::InlineMetadataText(QList<MetadataSegment> segments, Look look,
                                       QWidget* parent)
    : QLabel(parent), segments_(std::move(segments)), look_(std::move(look)) {
  setFont(look_.font);
  setTextFormat(Qt::RichText);
  setAlignment(look_.alignment | Qt::AlignVCenter);
  setWordWrap(look_.maxLines > 1);
  setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  setOpenExternalLinks(false);
  // The links under the pointer are known from its moves, before any press.
  setMouseTracking(true);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  connect(this, &QLabel::linkHovered, this, [this](const QString& link) {
    const int index = link.isEmpty() ? -1 : link.toInt();
    if (index == hovered_) return;
    hovered_ = index;
    render();
  });
  render();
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

void InlineMetadataText::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (event->oldSize().width() != event->size().width()) render();
}

void InlineMetadataText::leaveEvent(QEvent* event) {
  QLabel::leaveEvent(event);
  if (hovered_ < 0) return;
  hovered_ = -1;
  render();
}

void InlineMetadataText::mousePressEvent(QMouseEvent* event) {
  // The label's own handling would take every press, links or not; only a link's press is
  // kept here, the rest is the row's.
  if (event->button() != Qt::LeftButton || hovered_ < 0 || !segments_[hovered_].isLink()) {
    event->ignore();
    return;
  }
  pressed_ = hovered_;
  event->accept();
}

void InlineMetadataText::mouseReleaseEvent(QMouseEvent* event) {
  if (pressed_ < 0) {
    event->ignore();
    return;
  }
  const int pressed = std::exchange(pressed_, -1);
  event->accept();
  // A tap is a release on the link it went down on.
  if (event->button() == Qt::LeftButton && pressed == hovered_) activate(pressed);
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
  if (html != text()) setText(html);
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

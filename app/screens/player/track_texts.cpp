#include "app/screens/player/track_texts.h"

#include <QPointer>

#include "app/navigation/navigator.h"

namespace corvane::app {

InlineMetadataText* playerTrackLinks(QWidget* context, const bridge::Track& track, bool withAlbum,
                                     InlineMetadataText::Look look, std::function<void()> leave,
                                     QWidget* parent) {
  const BrowseServices services = BrowseServices::fromApp(context);
  QList<MetadataSegment> segments = metadata_links::trackSegments(services, track, withAlbum);
  metadata_links::leaveBeforeLinks(segments, services, std::move(leave));
  auto* links = new InlineMetadataText(std::move(segments), std::move(look), parent);
  links->setObjectName(QStringLiteral("playerTrackLinks"));
  return links;
}

}  // namespace corvane::app

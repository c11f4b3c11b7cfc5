#include "app/screens/player/track_texts.h"

#include <QPointer>

#include "app/routes/navigator.h"

namespace corvane::app {

InlineMetadataText* playerTrackLinks(QWidget* context, const bridge::Track& track, bool withAlbum,
                                     InlineMetadataText::Look look, std::function<void()> leave,
                                     QWidget* parent) {
  const BrowseServices services = BrowseServices::fromApp(context);
  QList<MetadataSegment> segments = metadata_links::trackSegments(services, track, withAlbum);
  if (leave) {
    // The player makes way for a page that opens, not for a tap the plug-in's absence refuses.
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
  auto* links = new InlineMetadataText(std::move(segments), std::move(look), parent);
  links->setObjectName(QStringLiteral("playerTrackLinks"));
  return links;
}

}  // namespace corvane::app

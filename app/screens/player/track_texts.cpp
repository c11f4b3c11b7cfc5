#include "app/screens/player/track_texts.h"

namespace corvane::app {

InlineMetadataText* playerTrackLinks(QWidget* context, const bridge::Track& track, bool withAlbum,
                                     InlineMetadataText::Look look, std::function<void()> leave,
                                     QWidget* parent) {
  BrowseServices services = BrowseServices::fromApp(context);
  if (services.pushNamed && leave) {
    services.pushNamed = [leave = std::move(leave), push = services.pushNamed](
                             const QString& name, const QMap<QString, QString>& query,
                             QVariant extra) {
      leave();
      push(name, query, std::move(extra));
    };
  }
  auto* links = trackMetadataLinks(services, track, withAlbum, std::move(look), parent);
  links->setObjectName(QStringLiteral("playerTrackLinks"));
  return links;
}

}  // namespace corvane::app

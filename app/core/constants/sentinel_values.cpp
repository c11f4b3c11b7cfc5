#include "app/core/constants/sentinel_values.h"

namespace corvane::app {

const bridge::Track& trackNull() {
  static const bridge::Track sentinel(
      QStringLiteral("Null"), QStringLiteral("Null"), bridge::SharedList<bridge::ArtistSummary>(),
      std::nullopt, std::nullopt,
      bridge::Artwork(QString(), std::nullopt, std::nullopt, bridge::ImageLayout::square),
      std::nullopt, false, std::nullopt);
  return sentinel;
}

bool isTrackNull(const bridge::Track& track) {
  return track.id() == QStringLiteral("Null") && track.title() == QStringLiteral("Null");
}

}  // namespace corvane::app

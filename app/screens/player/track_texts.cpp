#include "app/screens/player/track_texts.h"

#include <QStringList>

namespace corvane::app {

QString artistNames(const bridge::Track& track, const QString& unknown) {
  QStringList names;
  for (const auto& artist : *track.artists()) names << artist.name();
  return names.isEmpty() ? unknown : names.join(u", ");
}

}  // namespace corvane::app

#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <optional>

#include "app/bridge/generated/types.h"

namespace corvane::app::player {

enum class AudioStreamQualityPreference { low, medium, high };

// "Low", "Medium", "High" from a stored label or bitrate text; anything else gives `fallback`.
QString normalizeStoredStreamQualityLabel(const std::optional<QString>& value,
                                          const QString& fallback = QStringLiteral("Medium"));

struct AudioStreamQualityPreferenceX {
  static AudioStreamQualityPreference fromStored(const std::optional<QString>& label);
};

// The request headers of a stream: names trimmed, blank names dropped, a later name wins.
std::optional<QHash<QString, QString>> streamHeadersToMap(
    const std::optional<bridge::SharedList<std::pair<QString, QString>>>& pairs);

class StreamQualitySelector {
 public:
  // The first usable stream of the most preferred quality, or the first usable one.
  static std::optional<bridge::StreamSource> selectPlaybackStream(
      const QList<bridge::StreamSource>& streams, AudioStreamQualityPreference preference);
  // A trimmed http, https or file URL that has not expired (now in whole seconds).
  static bool isUsableStream(const bridge::StreamSource& stream);
};

}  // namespace corvane::app::player

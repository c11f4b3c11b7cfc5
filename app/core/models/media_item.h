#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <chrono>
#include <optional>

namespace corvane::app::platform {

// One entry of what the system's media controls show: the current track and the queue. The
// media-controls layer publishes it (MPRIS on Linux) and the player screens read it back.
struct MediaItem {
  QString id;
  QString title;
  std::optional<QString> album;
  std::optional<QString> artist;
  std::optional<std::chrono::microseconds> duration;
  // Only addresses the media controls may load: existing local files and web addresses.
  std::optional<QUrl> artUri;
  std::optional<bool> playable;
  QVariantMap extras;

  bool operator==(const MediaItem&) const = default;
};

}  // namespace corvane::app::platform

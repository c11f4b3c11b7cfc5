#pragma once

#include <QString>
#include <cstddef>
#include <optional>

#include "app/bridge/generated/types.h"

namespace corvane::app::discord {

using DiscordStatusDisplay = bridge::DiscordStatusDisplay;

// What the presence shows while playback is paused.
enum class DiscordPausedBehavior { keep, hideAfterDelay, hide };

// The user's choice of what the rich presence shows, stored as JSON in "discordPresence".
class DiscordPresenceSettings {
 public:
  static inline const QString settingKey = QStringLiteral("discordPresence");

  bool enabled = true;
  DiscordStatusDisplay statusDisplay = DiscordStatusDisplay::appName;
  DiscordPausedBehavior whenPaused = DiscordPausedBehavior::hideAfterDelay;
  bool showArtwork = true;
  bool showProgress = true;
  bool showLinks = true;
  bool shareLocalFiles = true;

  struct Changes {
    std::optional<bool> enabled;
    std::optional<DiscordStatusDisplay> statusDisplay;
    std::optional<DiscordPausedBehavior> whenPaused;
    std::optional<bool> showArtwork;
    std::optional<bool> showProgress;
    std::optional<bool> showLinks;
    std::optional<bool> shareLocalFiles;
  };
  DiscordPresenceSettings copyWith(const Changes& changes) const;

  QString toJson() const;
  // Never fails on content: anything unreadable gives the defaults field by field.
  static DiscordPresenceSettings fromJson(const QString& text);

  bool operator==(const DiscordPresenceSettings&) const = default;
  std::size_t hashCode() const;
};

// The member names of the JSON form.
QString memberName(DiscordPausedBehavior value);
QString memberName(DiscordStatusDisplay value);

}  // namespace corvane::app::discord

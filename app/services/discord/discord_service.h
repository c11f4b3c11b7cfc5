#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "app/bridge/bridge_call.h"
#include "app/bridge/generated/types.h"
#include "app/services/corvane_music_player.h"
#include "app/services/discord/discord_presence_settings.h"
#include "app/core/streams/streams.h"

namespace corvane::app::discord {

// The application the presence is registered under, and the page its button opens.
inline const QString presenceApplicationId = QStringLiteral("1451263482954268744");
inline const QString presenceButtonUrl = QStringLiteral("https://corvane.app");

// The native presence client's calls; the bridge's unless a test puts its own in.
struct PresenceClient {
  std::function<void(const QString& applicationId)> start;
  std::function<void()> stop;
  std::function<void(const std::optional<bridge::DiscordActivity>&)> setActivity;
  std::function<void()> reconnect;
  std::function<bridge::NativeStream<bridge::DiscordStatus>()> statusStream;

  static PresenceClient bridged();
};

// Publishes the playing track as the user's rich presence: one presence for the whole app, fed
// by the player's reports, sent only when something visible changed, and hidden while paused
// when the user asks for it.
class DiscordService {
 public:
  DiscordService() = delete;

  // Loads the stored settings, follows the native status and applies the settings; once.
  static QCoro::Task<> initialize();
  // The player's report, at most once a second.
  static void updatePresence(const bridge::Track& track, bool playing, qint64 positionMs,
                             qint64 durationMs);
  // No track is current any more.
  static void clearPresence();
  // Applies at once; the returned task ends when the new value is stored.
  static QCoro::Task<> updateSettings(DiscordPresenceSettings next);
  static void reconnect();

  static std::optional<QString> artistLine(const QList<QString>& names,
                                           const std::optional<QString>& albumTitle,
                                           const QString& title);
  static std::optional<QString> albumLine(const std::optional<QString>& albumTitle,
                                          const std::optional<QString>& artistLine,
                                          const QString& title);
  // Lower case without a single or EP marker and without anything but letters and digits.
  static QString normalize(const QString& text);

  static ValueStream<DiscordPresenceSettings>& settings();
  static ValueStream<std::optional<bridge::DiscordStatus>>& status();

  static constexpr qint64 pauseHideDelayMs = 300000;

  // Test seams: the native client, the clock (milliseconds since the Unix epoch), the pause
  // timer's remaining time (none when not armed) and firing it at once, and a fresh start.
  static void setClientForTesting(PresenceClient client);
  static void setClockForTesting(std::function<qint64()> nowMs);
  static std::optional<qint64> pauseTimerRemainingForTesting();
  static void firePauseTimerForTesting();
  static bool isRunningForTesting();
  static void resetForTesting();
};

// What the player reports its current track to (at most once a second).
class DiscordPresenceSink final : public player::PresenceSink {
 public:
  static DiscordPresenceSink& instance();
  void updatePresence(player::Duration duration, bool playing, player::Duration position,
                      const bridge::Track& track) override;
  void clearPresence() override;
};

}  // namespace corvane::app::discord

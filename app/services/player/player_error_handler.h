#pragma once

#include <QString>
#include <QTimer>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/core/streams/streams.h"
#include "app/services/player/player_messages.h"

namespace corvane::app::player {

enum class PlayerErrorType {
  networkDropped,
  sourceExpired,
  sourceError,
  bufferingError,
  permissionError,
  unknownError
};

QString toString(PlayerErrorType type);

struct PlayerError {
  PlayerErrorType type;
  QString message;
  QString toString() const;
  bool operator==(const PlayerError&) const = default;
};

struct RetryConfig {
  int maxRetries = 3;
  int maxConsecutiveFailures = 4;
  std::chrono::milliseconds baseDelay{1000};
  double backoffMultiplier = 2.0;
  std::chrono::milliseconds maxDelay{10000};
};

// Sorts playback failures by their words, retries a track with a growing delay, skips one that
// keeps failing, and stops everything when several tracks in a row never played.
class PlayerErrorHandler {
 public:
  static constexpr RetryConfig config{};

  PlayerErrorHandler();
  PlayerErrorHandler(const PlayerErrorHandler&) = delete;
  PlayerErrorHandler& operator=(const PlayerErrorHandler&) = delete;

  static PlayerErrorType categorizeError(const std::exception_ptr& error);
  static PlayerErrorType categorizeError(const QString& text);

  void handleError(PlayerErrorType type, const QString& message,
                   const std::optional<bridge::Track>& track);
  void registerAttempt(const QString& trackId);
  void markTrackSuccess(const QString& trackId);
  void clearError();
  void resetCircuitBreaker();
  void cancelPendingRetry();

  const ValueStream<std::optional<PlayerError>>& currentError() const { return currentError_; }
  // The retry, skip and stop notices for the user.
  PlayerMessages& messages() { return messages_; }
  // The delay of the pending retry, or none.
  std::optional<std::chrono::milliseconds> pendingRetryDelay() const;

  std::function<void()> onSkip;
  std::function<void()> onRetry;
  std::function<void()> onCircuitBreak;

 private:
  void handleTrackTotalFailure(const bridge::Track& track);

  ValueStream<std::optional<PlayerError>> currentError_{std::nullopt};
  PlayerMessages messages_;
  std::unique_ptr<QTimer> retryTimer_;
  qint64 attemptSerial_ = 0;
  qint64 lastHandledAttempt_ = -1;
  int retryCount_ = 0;
  int consecutiveFailures_ = 0;
  std::optional<QString> currentTrackId_;
  bool trackSucceeded_ = false;
};

}  // namespace corvane::app::player

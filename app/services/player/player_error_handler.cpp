#include "app/services/player/player_error_handler.h"

#include <cmath>
#include <system_error>

#include "app/core/log/named_log.h"
#include "app/core/services/snackbar_service.h"
#include "app/core/utils/settle.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"
#include "app/services/player/player_errors.h"

namespace corvane::app::player {

namespace {

constexpr const char* kPlayerErrorHandlerLog = "PlayerErrorHandler";

bool containsAny(const QString& text, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (text.contains(QLatin1String(w))) return true;
  return false;
}

QString userText(PlayerErrorType type) {
  const auto& texts = l10n::snackbarTexts();
  switch (type) {
    case PlayerErrorType::networkDropped:
      return texts.playerRetryNetworkDropped();
    case PlayerErrorType::sourceExpired:
      return texts.playerRetrySourceExpired();
    case PlayerErrorType::sourceError:
      return texts.playerRetrySourceError();
    case PlayerErrorType::bufferingError:
      return texts.playerRetryBuffering();
    case PlayerErrorType::unknownError:
      return texts.playerRetryUnknown();
    case PlayerErrorType::permissionError:
      return {};
  }
  return {};
}

}  // namespace

QString toString(PlayerErrorType type) {
  static const char* names[] = {"networkDropped", "sourceExpired",   "sourceError",
                                "bufferingError", "permissionError", "unknownError"};
  return QStringLiteral("PlayerErrorType.") + names[static_cast<int>(type)];
}

QString PlayerError::toString() const {
  return "PlayerError(type: " + player::toString(type) + ", message: " + message + ")";
}

PlayerErrorHandler::PlayerErrorHandler() = default;

PlayerErrorType PlayerErrorHandler::categorizeError(const QString& message) {
  const QString text = message.toLower();
  if (containsAny(text, {"403", "forbidden", "expired", "410"}))
    return PlayerErrorType::sourceExpired;
  if (containsAny(text,
                  {"eof", "broken pipe", "reset", "timeout", "unreachable", "socket", "tcp:"}))
    return PlayerErrorType::networkDropped;
  if (containsAny(text, {"404", "not found", "format", "unrecognized", "decode", "demuxer"}))
    return PlayerErrorType::sourceError;
  if (containsAny(text, {"permission", "access denied"})) return PlayerErrorType::permissionError;
  if (text.contains("buffer")) return PlayerErrorType::bufferingError;
  return PlayerErrorType::unknownError;
}

PlayerErrorType PlayerErrorHandler::categorizeError(const std::exception_ptr& error) {
  const auto byText = categorizeError(log::describeError(error));
  if (byText != PlayerErrorType::unknownError) return byText;
  // Socket and time-out failures count as dropped connections whatever their text says.
  if (exceptionAs<TimeoutException>(error)) return PlayerErrorType::networkDropped;
  if (const auto* e = exceptionAs<std::system_error>(error)) {
    if (e->code() == std::errc::timed_out || e->code() == std::errc::connection_reset ||
        e->code() == std::errc::connection_refused || e->code() == std::errc::network_unreachable)
      return PlayerErrorType::networkDropped;
  }
  return byText;
}

void PlayerErrorHandler::registerAttempt(const QString& trackId) {
  cancelPendingRetry();
  ++attemptSerial_;
  if (currentTrackId_ != trackId) {
    currentTrackId_ = trackId;
    retryCount_ = 0;
    trackSucceeded_ = false;
  }
}

void PlayerErrorHandler::markTrackSuccess(const QString& trackId) {
  if (currentTrackId_ != trackId) return;
  trackSucceeded_ = true;
  consecutiveFailures_ = 0;
}

void PlayerErrorHandler::handleError(PlayerErrorType type, const QString& message,
                                     const std::optional<bridge::Track>& track) {
  if (!track) return;
  if (lastHandledAttempt_ == attemptSerial_) {
    log::info(
        kPlayerErrorHandlerLog,
        QString("Suppressed cascading error for attempt %1: %2").arg(attemptSerial_).arg(message));
    return;
  }
  lastHandledAttempt_ = attemptSerial_;
  const PlayerError error{type, message};
  currentError_.add(error);
  log::info(kPlayerErrorHandlerLog, "Player error processed: " + error.toString());
  if (type != PlayerErrorType::permissionError && retryCount_ < config.maxRetries) {
    ++retryCount_;
    const double factor = std::pow(config.backoffMultiplier, retryCount_ - 1);
    const auto delay =
        std::min(std::chrono::milliseconds(static_cast<qint64>(config.baseDelay.count() * factor)),
                 config.maxDelay);
    messages_.post(
        l10n::snackbarTexts().playerRetrying(userText(type), retryCount_, config.maxRetries),
        std::chrono::seconds(3));
    cancelPendingRetry();
    retryTimer_ = std::make_unique<QTimer>();
    retryTimer_->setSingleShot(true);
    const QString title = track->title();
    const int attempt = retryCount_;
    QObject::connect(retryTimer_.get(), &QTimer::timeout, [this, title, attempt] {
      log::info(kPlayerErrorHandlerLog,
                QString("Retrying playback for %1 (attempt %2)").arg(title).arg(attempt));
      // The timer may be replaced by what the retry starts; it is dropped after this event.
      if (retryTimer_) retryTimer_.release()->deleteLater();
      if (onRetry) onRetry();
    });
    retryTimer_->start(delay);
    return;
  }
  handleTrackTotalFailure(*track);
}

void PlayerErrorHandler::handleTrackTotalFailure(const bridge::Track& track) {
  if (!trackSucceeded_) ++consecutiveFailures_;
  trackSucceeded_ = false;
  if (consecutiveFailures_ < config.maxConsecutiveFailures) {
    log::info(kPlayerErrorHandlerLog, "Track completely failed, skipping: " + track.title());
    messages_.post(l10n::snackbarTexts().playerSkippingFailed(track.title()),
                   std::chrono::seconds(3));
    if (onSkip) onSkip();
    return;
  }
  log::info(kPlayerErrorHandlerLog, "Circuit breaker tripped.");
  messages_.post(l10n::snackbarTexts().playerStoppedAfterErrors(), std::chrono::seconds(5));
  if (onCircuitBreak) onCircuitBreak();
}

void PlayerErrorHandler::clearError() { currentError_.add(std::nullopt); }

void PlayerErrorHandler::resetCircuitBreaker() {
  cancelPendingRetry();
  currentTrackId_.reset();
  retryCount_ = 0;
  consecutiveFailures_ = 0;
  trackSucceeded_ = false;
  currentError_.add(std::nullopt);
}

void PlayerErrorHandler::cancelPendingRetry() {
  if (!retryTimer_) return;
  retryTimer_->stop();
  // Not deleted in place: this may run inside the timer's own signal.
  retryTimer_.release()->deleteLater();
}

std::optional<std::chrono::milliseconds> PlayerErrorHandler::pendingRetryDelay() const {
  if (!retryTimer_ || !retryTimer_->isActive()) return std::nullopt;
  return std::chrono::milliseconds(retryTimer_->interval());
}

}  // namespace corvane::app::player

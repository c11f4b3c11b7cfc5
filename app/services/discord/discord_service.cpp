/*
 * Keeps the Discord presence in step with playback and the user's settings. Playback updates and
 * settings changes are recorded in one process-wide state, from which publish derives either an
 * activity or a cleared presence, and it sends only what differs from the last send unless forced.
 * The stored settings are loaded first, then status reports are subscribed to, then the client is
 * started if enabled. Playback that arrives while the client is not running is remembered and
 * published once it starts. A timer publishes again later, so a paused track can disappear without
 * a new playback update.
 */
#include "app/services/discord/discord_service.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>

#include "app/bridge/generated/api.h"
#include "app/core/constants/sentinel_values.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"

namespace corvane::app::discord {

namespace {

constexpr const char* kDiscordServiceLog = "DiscordService";
// Compared with the last start sent: a start 1400 ms away counts as unchanged, one 1600 ms away is
// sent again.
constexpr qint64 kSameStartToleranceMs = 1500;
constexpr int kMaxCoverLength = 256;
// Cannot collide with an activity key, because those contain "|" separators.
const QString kClearKey = QStringLiteral("clear");

// pausedSince is set only while not playing, and lastSentKey with lastSentStart describes the last
// send. settingsDao also marks that initialize has begun.
struct DiscordServiceState {
  std::optional<db::SettingsDAO> settingsDao;
  std::optional<bridge::NativeStream<bridge::DiscordStatus>> statusSubscription;
  bool running = false;
  std::optional<bridge::Track> currentTrack;
  bool playing = false;
  std::optional<qint64> pausedSince;
  std::unique_ptr<QTimer> pauseTimer;
  std::optional<QString> lastSentKey;
  std::optional<qint64> lastSentStart;
  qint64 positionMs = 0;
  qint64 durationMs = 0;
  PresenceClient client = PresenceClient::bridged();
  std::function<qint64()> now = [] { return QDateTime::currentMSecsSinceEpoch(); };
};

DiscordServiceState& discordServiceState() {
  static DiscordServiceState s;
  return s;
}

ValueStream<DiscordPresenceSettings>& settingsValue() {
  static ValueStream<DiscordPresenceSettings> value{DiscordPresenceSettings{}};
  return value;
}

// Empty while the client is stopped, otherwise the latest report received.
ValueStream<std::optional<bridge::DiscordStatus>>& statusValue() {
  static ValueStream<std::optional<bridge::DiscordStatus>> value{std::nullopt};
  return value;
}

const DiscordPresenceSettings& discordServiceCurrent() { return settingsValue().value(); }

// A failing native call is logged and the service goes on.
template <class F>
bool guarded(F&& call) {
  // Only the start call uses the result: a failed start leaves the service not running, so the
  // next settings change tries again.
  try {
    call();
    return true;
  } catch (...) {
    // the presence is an extra: the app goes on without it
    log::error(kDiscordServiceLog, QStringLiteral("Discord RPC call failed: "),
               std::current_exception());
    return false;
  }
}

bool isWebAddress(const QString& url) {
  return url.startsWith(QStringLiteral("https://")) || url.startsWith(QStringLiteral("http://"));
}

std::optional<QString> link(const std::optional<QString>& url) {
  if (!discordServiceCurrent().showLinks || !url || !isWebAddress(*url)) return std::nullopt;
  return url;
}

std::optional<QString> discordServiceCoverOf(const bridge::Track& track) {
  if (!discordServiceCurrent().showArtwork) return std::nullopt;
  const auto& art = track.thumbnail();
  // Tried in order of preference: high, standard, low. A high address of 300 characters is passed
  // over for a standard one of 120. Unlike links, covers must be https.
  for (const auto& candidate : {art.urlHigh(), std::optional<QString>(art.url()), art.urlLow()}) {
    if (candidate && candidate->startsWith(QStringLiteral("https://")) &&
        candidate->size() <= kMaxCoverLength) {
      return candidate;
    }
  }
  return std::nullopt;
}

quint32 clampU32(qint64 value) {
  // A negative value becomes 0 and one above 4294967295 becomes that maximum, where a bare cast
  // would wrap around.
  return static_cast<quint32>(
      std::clamp<qint64>(value, 0, std::numeric_limits<quint32>::max()));
}

bool hiddenWhilePaused() {
  auto& s = discordServiceState();
  if (s.playing) return false;
  switch (discordServiceCurrent().whenPaused) {
    case DiscordPausedBehavior::hide:
      return true;
    case DiscordPausedBehavior::keep:
      return false;
    case DiscordPausedBehavior::hideAfterDelay:
      // Without a recorded pause start nothing is hidden. Reaching the delay exactly already
      // hides.
      return s.pausedSince && s.now() - *s.pausedSince >= DiscordService::pauseHideDelayMs;
  }
  return false;
}

void push(const std::optional<bridge::DiscordActivity>& activity, const QString& key, bool force) {
  auto& s = discordServiceState();
  // Repeated clears stop here, since they share one key.
  if (!force && s.lastSentKey == key) return;
  s.lastSentKey = key;
  // A cleared presence has no start time. Keeping the old one could make the next activity look
  // unchanged in publish.
  if (!activity) s.lastSentStart.reset();
  guarded([&] { s.client.setActivity(activity); });
}

bridge::DiscordActivity buildActivity(const bridge::Track& track, bool progressShown) {
  auto& s = discordServiceState();
  const QString title = track.title().trimmed();
  std::optional<QString> albumTitle;
  if (track.album()) albumTitle = track.album()->title();
  QList<QString> names;
  for (const auto& artist : *track.artists()) names.append(artist.name());
  // Worked out before the album line, which is compared with it to avoid showing the same text
  // twice.
  const auto artists = DiscordService::artistLine(names, albumTitle, title);
  const auto cover = discordServiceCoverOf(track);
  std::optional<QString> artistUrl;
  if (!track.artists()->isEmpty()) artistUrl = track.artists()->first().url();
  std::optional<QString> albumUrl;
  if (track.album()) albumUrl = track.album()->url();
  std::optional<bridge::DiscordProgress> progress;
  if (progressShown) {
    std::optional<quint32> duration;
    // A duration of zero or less counts as unknown, so only the position is passed on.
    if (s.durationMs > 0) duration = clampU32(s.durationMs);
    progress = bridge::DiscordProgress(clampU32(s.positionMs), duration);
  }
  std::optional<QString> smallImage;
  // The play or pause badge is set only together with a cover.
  if (cover) smallImage = s.playing ? QStringLiteral("play") : QStringLiteral("pause");
  return bridge::DiscordActivity(
      bridge::DiscordActivityKind::listening, discordServiceCurrent().statusDisplay, title,
      link(track.url()), artists, link(artistUrl), cover,
      DiscordService::albumLine(albumTitle, artists, title), link(albumUrl), smallImage,
      s.playing ? QStringLiteral("Playing") : QStringLiteral("Paused"), progress,
      bridge::SharedList<bridge::DiscordButton>(
          {bridge::DiscordButton(QStringLiteral("Get Corvane 🌸"), presenceButtonUrl)}));
}

void publish(bool force = false) {
  auto& s = discordServiceState();
  // A missing or null track, or a local one the user does not share, clears the presence instead
  // of leaving the previous track on show.
  const bool counts =
      s.currentTrack && !isTrackNull(*s.currentTrack) &&
      (discordServiceCurrent().shareLocalFiles || !plugins::isLocalMediaId(s.currentTrack->id()));
  if (!counts || hiddenWhilePaused()) {
    push(std::nullopt, kClearKey, force);
    return;
  }
  const bool progressShown = s.playing && discordServiceCurrent().showProgress;
  std::optional<qint64> start;
  // The start stays constant during steady playback, so position updates alone send nothing. At
  // 100000 ms with position 30000 it is 70000, and one second later still 70000; a seek to 60000
  // then gives 41000, which is outside the tolerance and is sent.
  if (progressShown) start = s.now() - s.positionMs;
  // The duration counts in whole seconds, so a correction from 215200 to 215900 ms keeps the key.
  // The settings hash makes a changed choice count as a new key.
  const QString key =
      QStringLiteral("%1|%2|%3|%4")
          .arg(s.currentTrack->id(), s.playing ? QStringLiteral("true") : QStringLiteral("false"))
          .arg(s.durationMs / 1000)
          .arg(static_cast<qulonglong>(discordServiceCurrent().hashCode()));
  // While paused, or with progress off, both starts are absent and the key alone decides. Moving
  // between shown and hidden progress never counts as the same start.
  const bool sameStart = (!start && !s.lastSentStart) ||
                         (start && s.lastSentStart &&
                          std::abs(*start - *s.lastSentStart) <= kSameStartToleranceMs);
  if (!force && s.lastSentKey == key && sameStart) return;
  s.lastSentStart = start;
  // Forced because the comparison is already done: after a seek the key is unchanged, and push
  // would otherwise drop the activity.
  push(buildActivity(*s.currentTrack, progressShown), key, true);
}

void rearmPauseTimer() {
  auto& s = discordServiceState();
  // Destroying the old timer first ensures that a resume or a changed setting leaves no earlier
  // timeout pending.
  s.pauseTimer.reset();
  if (s.playing || !s.pausedSince ||
      discordServiceCurrent().whenPaused != DiscordPausedBehavior::hideAfterDelay) {
    return;
  }
  // Counted from the pause, not from this call: choosing the delay 40 seconds into a pause leaves
  // the delay less 40 seconds. With nothing left no timer is needed, as hiddenWhilePaused already
  // answers true.
  const qint64 remaining = DiscordService::pauseHideDelayMs - (s.now() - *s.pausedSince);
  if (remaining <= 0) return;
  s.pauseTimer = std::make_unique<QTimer>();
  s.pauseTimer->setSingleShot(true);
  QObject::connect(s.pauseTimer.get(), &QTimer::timeout, [] {
    // The client may have been stopped since the timer was armed. publish does not touch the
    // timer, so it is not destroyed inside its own signal.
    if (discordServiceState().running) publish(true);
  });
  s.pauseTimer->start(static_cast<int>(remaining));
}

void setPlaying(bool playing) {
  auto& s = discordServiceState();
  s.playing = playing;
  if (playing) {
    s.pausedSince.reset();
  } else {
    // Each call with false restarts the delay, which is why updatePresence calls this only for a
    // real change.
    s.pausedSince = s.now();
  }
  rearmPauseTimer();
}

void applySettings() {
  auto& s = discordServiceState();
  if (discordServiceCurrent().enabled && !s.running) {
    s.running = guarded([&] { s.client.start(presenceApplicationId); });
  } else if (!discordServiceCurrent().enabled && s.running) {
    guarded([&] { s.client.stop(); });
    // Cleared before the empty status is added, so that the stream listener drops later reports. A
    // pause timer still armed also finds the service stopped and sends nothing.
    s.running = false;
    s.lastSentKey.reset();
    statusValue().add(std::nullopt);
    return;
  }
  rearmPauseTimer();
  // Forced, because a newly started client has been sent nothing yet, whatever the last key says.
  if (s.running) publish(true);
}

void subscribeToStatus() {
  auto& s = discordServiceState();
  // One subscription lasts across stopping and starting the client; the listener's check of
  // running does the filtering.
  if (s.statusSubscription) return;
  try {
    auto stream = s.client.statusStream();
    // A report still on its way when the client was stopped would bring back a status
    // that no longer holds.
    stream.listen(
        [](const bridge::DiscordStatus& status) {
          if (discordServiceState().running) statusValue().add(status);
        },
        [](std::exception_ptr error) {
          log::error(kDiscordServiceLog, QStringLiteral("Discord status stream: "), error);
        });
    s.statusSubscription = std::move(stream);
  } catch (...) {
    // without the stream the settings show no status, and the presence works on
    log::error(kDiscordServiceLog, QStringLiteral("Discord status stream failed: "),
               std::current_exception());
  }
}

// The parameters are taken by value so that they live in the coroutine frame while the write is
// suspended.
QCoro::Task<> saveSettings(db::SettingsDAO dao, QString json) {
  auto write = logged(kDiscordServiceLog, QStringLiteral("Discord settings save failed: "),
                      dao.putSettingStr(DiscordPresenceSettings::settingKey, json));
  co_await write;
}

}  // namespace

PresenceClient PresenceClient::bridged() {
  // The service makes its native calls through these functions, so replacing them replaces the
  // whole native side.
  return PresenceClient{
      [](const QString& id) { bridge::discord::discordStart(id); },
      [] { bridge::discord::discordStop(); },
      [](const std::optional<bridge::DiscordActivity>& a) {
        bridge::discord::discordSetActivity(a);
      },
      [] { bridge::discord::discordReconnect(); },
      [] { return bridge::discord::discordStatusStream(); },
  };
}

// Changes belong in updateSettings: adding to this stream directly would neither apply nor store
// them.
ValueStream<DiscordPresenceSettings>& DiscordService::settings() { return settingsValue(); }

ValueStream<std::optional<bridge::DiscordStatus>>& DiscordService::status() {
  return statusValue();
}

QCoro::Task<> DiscordService::initialize() {
  auto& s = discordServiceState();
  // The DAO is set before the first suspension, so a second call returns at once, even while the
  // first is still loading.
  if (s.settingsDao) co_return;
  s.settingsDao.emplace(db::DBProvider::db);
  const auto load = [&]() -> QCoro::Task<> {
    auto read = s.settingsDao->getSettingStr(DiscordPresenceSettings::settingKey);
    const auto stored = co_await read;
    if (stored) settingsValue().add(DiscordPresenceSettings::fromJson(*stored));
  };
  auto loading = logged(kDiscordServiceLog, QStringLiteral("Discord settings load failed: "), load);
  co_await loading;
  // Subscribing comes before the start, so the listener is already in place when the client begins
  // to report.
  subscribeToStatus();
  applySettings();
}

void DiscordService::updatePresence(const bridge::Track& track, bool playing, qint64 positionMs,
                                    qint64 durationMs) {
  auto& s = discordServiceState();
  // Only another track or a changed play state is real. Position updates of a paused track must
  // not restart its hide delay, while a different track shown paused does restart it.
  const bool real =
      !(s.currentTrack && s.currentTrack->id() == track.id() && playing == s.playing);
  s.currentTrack = track;
  s.positionMs = positionMs;
  s.durationMs = durationMs;
  if (real) setPlaying(playing);
  // The state above is recorded even when stopped, so enabling the presence mid-track can publish
  // it straight away.
  if (s.running) publish();
}

void DiscordService::clearPresence() {
  auto& s = discordServiceState();
  // With no current track, the next updatePresence counts as a real change even for the same
  // track.
  s.currentTrack.reset();
  setPlaying(false);
  if (s.running) push(std::nullopt, kClearKey, false);
}

QCoro::Task<> DiscordService::updateSettings(DiscordPresenceSettings next) {
  if (next == discordServiceCurrent()) co_return;
  // Listeners and the client get the new settings before the write, so the presence does not wait
  // for storage. Before initialize there is no DAO and the change stays in memory.
  settingsValue().add(next);
  applySettings();
  auto& s = discordServiceState();
  if (!s.settingsDao) co_return;
  auto save = saveSettings(*s.settingsDao, next.toJson());
  co_await save;
}

void DiscordService::reconnect() {
  auto& s = discordServiceState();
  if (s.running) guarded([&] { s.client.reconnect(); });
}

QString DiscordService::normalize(const QString& text) {
  static const QRegularExpression marker(
      QStringLiteral("\\s*[-\u2013(\\[]\\s*(single|ep)\\s*[)\\]]?\\s*$"),
      QRegularExpression::UseUnicodePropertiesOption);
  static const QRegularExpression other(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                        QRegularExpression::UseUnicodePropertiesOption);
  // Order matters: the marker lists lower-case words and needs the dash or bracket that the second
  // removal takes away. "Blue Sky - Single" becomes "blue sky - single", then "blue sky", then
  // "bluesky".
  QString out = text.toLower();
  out.remove(marker);
  out.remove(other);
  return out;
}

std::optional<QString> DiscordService::artistLine(const QList<QString>& names,
                                                  const std::optional<QString>& albumTitle,
                                                  const QString& title) {
  static const QRegularExpression year(QStringLiteral("^\\d{4}$"));
  QSet<QString> blocked{normalize(title)};
  if (albumTitle) blocked.insert(normalize(*albumTitle));
  // A title of punctuation alone normalizes to empty text. Left in the set, it would block every
  // artist whose name does the same.
  blocked.remove(QString());
  QSet<QString> taken;
  QStringList kept;
  for (const auto& name : names) {
    const QString trimmed = name.trimmed();
    // Only a name that is nothing but four digits is dropped: "2019" goes, "Club 2019" stays.
    if (trimmed.isEmpty() || year.match(trimmed).hasMatch()) continue;
    // With the album "Blue Sky - Single", the names "Nova", "2019", "nova" and "Blue Sky" give
    // just "Nova".
    if (blocked.contains(normalize(name))) continue;
    // Duplicates are compared by lower case only, and the first spelling is the one kept.
    const QString lower = trimmed.toLower();
    if (taken.contains(lower)) continue;
    taken.insert(lower);
    kept.append(trimmed);
  }
  if (kept.isEmpty()) return std::nullopt;
  return kept.join(QStringLiteral(", "));
}

std::optional<QString> DiscordService::albumLine(const std::optional<QString>& albumTitle,
                                                 const std::optional<QString>& artistLine,
                                                 const QString& title) {
  const QString album = albumTitle.value_or(QString()).trimmed();
  const QString normalized = normalize(album);
  // An album of punctuation alone is treated like a missing one.
  if (album.isEmpty() || normalized.isEmpty()) return std::nullopt;
  if (normalized == normalize(title)) return std::nullopt;
  // Compares with the whole joined line: the album "Nova Echo" repeats the artists "Nova, Echo",
  // as both normalize to "novaecho". The text returned is the trimmed album, not the normalized
  // form.
  if (artistLine && normalized == normalize(*artistLine)) return std::nullopt;
  return album;
}

DiscordPresenceSink& DiscordPresenceSink::instance() {
  static DiscordPresenceSink sink;
  return sink;
}

void DiscordPresenceSink::updatePresence(player::Duration duration, bool playing,
                                         player::Duration position, const bridge::Track& track) {
  using std::chrono::duration_cast;
  using std::chrono::milliseconds;
  // The order changes here: the sink receives the duration first, the service takes the position
  // first. Fractions of a millisecond are cut off.
  DiscordService::updatePresence(track, playing, duration_cast<milliseconds>(position).count(),
                                 duration_cast<milliseconds>(duration).count());
}

void DiscordPresenceSink::clearPresence() { DiscordService::clearPresence(); }

void DiscordService::setClientForTesting(PresenceClient client) {
  // Set it before initialize, which takes the status stream from the client in place at that
  // moment.
  discordServiceState().client = std::move(client);
}

void DiscordService::setClockForTesting(std::function<qint64()> nowMs) {
  // Affects pause ages and start times, but not the QTimer, which runs on real time.
  discordServiceState().now = std::move(nowMs);
}

std::optional<qint64> DiscordService::pauseTimerRemainingForTesting() {
  auto& s = discordServiceState();
  if (!s.pauseTimer || !s.pauseTimer->isActive()) return std::nullopt;
  // This is the length the timer was armed with; it does not count down.
  return s.pauseTimer->interval();
}

void DiscordService::firePauseTimerForTesting() {
  auto& s = discordServiceState();
  if (!s.pauseTimer || !s.pauseTimer->isActive()) return;
  // Stopped first so that the real timeout cannot follow, then the same step as the timeout
  // handler.
  s.pauseTimer->stop();
  if (s.running) publish(true);
}

bool DiscordService::isRunningForTesting() { return discordServiceState().running; }

void DiscordService::resetForTesting() {
  auto& s = discordServiceState();
  // Cancelled before the state holding it is replaced. The assignment also restores the bridged
  // client and the system clock, and drops any pause timer.
  if (s.statusSubscription) s.statusSubscription->cancel();
  s = DiscordServiceState{};
  // The two streams live outside the state struct, so they are reset separately, which also tells
  // their listeners.
  settingsValue().add(DiscordPresenceSettings{});
  statusValue().add(std::nullopt);
}

}  // namespace corvane::app::discord

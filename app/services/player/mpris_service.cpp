#include "app/services/player/mpris_service.h"
#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"

#include <QCryptographicHash>
#include <QDBusMessage>
#include <QDateTime>
#include <QPointer>
#include <cmath>

namespace corvane::app::player {

namespace {

QString statusOf(const PlaybackState& state) {
  if (state.playing) return QStringLiteral("Playing");
  switch (state.processingState) {
    case AudioProcessingState::idle:
    case AudioProcessingState::error:
      return QStringLiteral("Stopped");
    default:
      return QStringLiteral("Paused");
  }
}

// Where playback is now: the published position moved on by the time passed while playing.
qint64 positionNow(const PlaybackState& state) {
  qint64 us = state.updatePosition.count();
  if (state.playing && state.updateTimeMs > 0)
    us += qint64((QDateTime::currentMSecsSinceEpoch() - state.updateTimeMs) * 1000 * state.speed);
  return std::max<qint64>(0, us);
}

}  // namespace

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject* parent, MprisService& service)
    : QDBusAbstractAdaptor(parent), service_(service) {}

QString MprisPlayerAdaptor::playbackStatus() const {
  return statusOf(service_.handler().playbackState.value());
}

double MprisPlayerAdaptor::rate() const { return 1.0; }

QVariantMap MprisPlayerAdaptor::metadata() const {
  const auto& item = service_.handler().mediaItem.value();
  QVariantMap map;
  if (!item) {
    map.insert("mpris:trackid",
               QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
    return map;
  }
  map.insert("mpris:trackid",
             QVariant::fromValue(QDBusObjectPath(MprisService::trackPath(item->id))));
  map.insert("xesam:title", item->title);
  if (item->artist) map.insert("xesam:artist", QStringList{*item->artist});
  if (item->album) map.insert("xesam:album", *item->album);
  if (item->duration) map.insert("mpris:length", qlonglong(item->duration->count()));
  if (item->artUri) map.insert("mpris:artUrl", item->artUri->toString());
  return map;
}

qlonglong MprisPlayerAdaptor::position() const {
  return positionNow(service_.handler().playbackState.value());
}

void MprisPlayerAdaptor::Next() { auto t = service_.handler().skipToNext(); }
void MprisPlayerAdaptor::Previous() { auto t = service_.handler().skipToPrevious(); }
void MprisPlayerAdaptor::Pause() { auto t = service_.handler().pause(); }
void MprisPlayerAdaptor::Play() { auto t = service_.handler().play(); }
void MprisPlayerAdaptor::Stop() { auto t = service_.handler().stop(); }

void MprisPlayerAdaptor::PlayPause() {
  if (service_.handler().playbackState.value().playing)
    Pause();
  else
    Play();
}

double MprisPlayerAdaptor::volume() const { return service_.handler().volume.value(); }

void MprisPlayerAdaptor::setVolume(double volume) {
  auto t = service_.handler().setVolume(std::isnan(volume) ? 0.0 : volume);
}

void MprisPlayerAdaptor::Seek(qlonglong offset) {
  const qint64 target = std::max<qint64>(0, position() + offset);
  auto t = seekAndAnnounce(Duration{target});
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong position) {
  const auto& item = service_.handler().mediaItem.value();
  // The request names the track it was made for; a stale one is ignored.
  if (!item || trackId.path() != MprisService::trackPath(item->id) || position < 0) return;
  auto t = seekAndAnnounce(Duration{position});
}

QCoro::Task<> MprisPlayerAdaptor::seekAndAnnounce(Duration target) {
  QPointer<MprisPlayerAdaptor> self(this);
  BaseAudioHandler& handler = service_.handler();
  auto seek = logged("MprisService", QStringLiteral("Seeking failed, nothing is announced: "),
                     [&] { return handler.seek(target); });
  if (!co_await seek) co_return;
  if (self) Q_EMIT Seeked(handler.seekedPosition().count());
}

MprisService::MprisService(BaseAudioHandler& handler, QDBusConnection connection)
    : handler_(handler), connection_(std::move(connection)) {
  new MprisRootAdaptor(this);
  player_ = new MprisPlayerAdaptor(this, *this);
}

MprisService::~MprisService() {
  subscriptions_.clear();
  if (registered_) {
    connection_.unregisterObject(objectPath);
    connection_.unregisterService(serviceName);
  }
}

QString MprisService::trackPath(const QString& mediaId) {
  // Object paths allow only [A-Za-z0-9_]; the media id is hashed into one.
  const auto hash = QCryptographicHash::hash(mediaId.toUtf8(), QCryptographicHash::Sha1).toHex();
  return QStringLiteral("/org/corvane/track/t") + QString::fromLatin1(hash);
}

bool MprisService::start() {
  if (!connection_.isConnected()) return false;
  if (!connection_.registerObject(objectPath, this)) return false;
  if (!connection_.registerService(serviceName)) {
    connection_.unregisterObject(objectPath);
    return false;
  }
  registered_ = true;
  auto lastStatus = std::make_shared<QString>();
  subscriptions_.push_back(
      handler_.playbackState.listen([this, lastStatus](const PlaybackState& s) {
        const QString status = statusOf(s);
        if (status == *lastStatus) return;
        *lastStatus = status;
        propertiesChanged({{"PlaybackStatus", status}});
      }));
  subscriptions_.push_back(handler_.mediaItem.listen([this](const auto&) {
    propertiesChanged({{"Metadata", player_->metadata()}});
  }));
  auto lastVolume = std::make_shared<double>(handler_.volume.value());
  subscriptions_.push_back(handler_.volume.listen([this, lastVolume](double v) {
    if (v == *lastVolume) return;
    *lastVolume = v;
    propertiesChanged({{"Volume", v}});
  }));
  return true;
}

void MprisService::propertiesChanged(const QVariantMap& changed) {
  if (!registered_) return;
  auto signal = QDBusMessage::createSignal(objectPath, "org.freedesktop.DBus.Properties",
                                           "PropertiesChanged");
  signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
  connection_.send(signal);
}

}  // namespace corvane::app::player

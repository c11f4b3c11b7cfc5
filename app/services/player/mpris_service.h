#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <vector>

#include "app/platform/desktop_identity.h"
#include "app/services/player/audio_handler.h"
#include "app/core/streams/streams.h"

namespace corvane::app::player {

class MprisService;

// org.mpris.MediaPlayer2: who the player is.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ canQuit)
  Q_PROPERTY(bool CanRaise READ canRaise)
  Q_PROPERTY(bool HasTrackList READ hasTrackList)
  Q_PROPERTY(QString Identity READ identity)
  Q_PROPERTY(QString DesktopEntry READ desktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)

 public:
  explicit MprisRootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
  bool canQuit() const { return false; }
  bool canRaise() const { return false; }
  bool hasTrackList() const { return false; }
  QString identity() const { return QString::fromLatin1(platform::kDisplayName); }
  QString desktopEntry() const { return QString::fromLatin1(platform::kDesktopAppId); }
  QStringList supportedUriSchemes() const { return {}; }
  QStringList supportedMimeTypes() const { return {}; }

 public Q_SLOTS:
  void Raise() {}
  void Quit() {}
};

// org.mpris.MediaPlayer2.Player: the transport, the current item and the playback state.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
  Q_PROPERTY(double Rate READ rate)
  Q_PROPERTY(QVariantMap Metadata READ metadata)
  Q_PROPERTY(qlonglong Position READ position)
  Q_PROPERTY(double MinimumRate READ rate)
  Q_PROPERTY(double MaximumRate READ rate)
  Q_PROPERTY(double Volume READ volume WRITE setVolume)
  Q_PROPERTY(bool CanGoNext READ canControl)
  Q_PROPERTY(bool CanGoPrevious READ canControl)
  Q_PROPERTY(bool CanPlay READ canControl)
  Q_PROPERTY(bool CanPause READ canControl)
  Q_PROPERTY(bool CanSeek READ canControl)
  Q_PROPERTY(bool CanControl READ canControl)

 public:
  MprisPlayerAdaptor(QObject* parent, MprisService& service);
  QString playbackStatus() const;
  double rate() const;
  QVariantMap metadata() const;
  qlonglong position() const;
  double volume() const;
  void setVolume(double volume);
  bool canControl() const { return true; }

 public Q_SLOTS:
  void Next();
  void Previous();
  void Pause();
  void PlayPause();
  void Stop();
  void Play();
  void Seek(qlonglong offset);
  void SetPosition(const QDBusObjectPath& trackId, qlonglong position);

 Q_SIGNALS:
  void Seeked(qlonglong position);

 private:
  // Seeked tells where playback really went, so it waits for the seek.
  QCoro::Task<> seekAndAnnounce(Duration target);

  MprisService& service_;
};

// Publishes an audio handler on the session bus as an MPRIS 2 player, so the desktop's media
// keys and controls reach it.
class MprisService : public QObject {
  Q_OBJECT

 public:
  static inline const QString serviceName = QStringLiteral("org.mpris.MediaPlayer2.corvane");
  static inline const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");

  MprisService(BaseAudioHandler& handler, QDBusConnection connection);
  ~MprisService() override;

  // Registers the object and the name; false when the bus refused either.
  bool start();
  BaseAudioHandler& handler() const { return handler_; }
  static QString trackPath(const QString& mediaId);

 private:
  void propertiesChanged(const QVariantMap& changed);

  BaseAudioHandler& handler_;
  QDBusConnection connection_;
  MprisPlayerAdaptor* player_ = nullptr;
  std::vector<Subscription> subscriptions_;
  bool registered_ = false;
};

}  // namespace corvane::app::player

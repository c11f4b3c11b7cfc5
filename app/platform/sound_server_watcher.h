#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>

namespace corvane::app::platform {

// Where the sound server sends playback: its default sink and that sink's active port.
struct SoundOutput {
  static constexpr quint32 noSink = 0xffffffffu;
  quint32 sinkIndex = noSink;
  QString sink;
  QString port;
  // The sink's ports the server knows to be unplugged.
  QStringList unpluggedPorts;
};

// Whether the port playback went to was unplugged between two readings of the same sink.
bool portUnplugged(const SoundOutput& before, const SoundOutput& after);

// Follows the sound server's sinks and its default output (libpulse's event subscription, which
// PipeWire's PulseAudio server serves too) and tells when the device playback goes to is gone:
// headphones pulled from their jack, a headset unplugged or disconnected. A user's switch to
// another device that is still there is no loss. libpulse calls back on its own thread; every
// signal is delivered on this object's thread.
class SoundServerWatcher : public QObject {
  Q_OBJECT
 public:
  // `server` is a libpulse server address ("unix:/run/user/1000/pulse/native"); empty: the one
  // libpulse finds itself. A server is never started for it.
  explicit SoundServerWatcher(QString server = {}, QObject* parent = nullptr);
  ~SoundServerWatcher() override;

  const QString& server() const { return server_; }
  bool isConnected() const { return connected_; }
  // The output as last read; no sink before the first reading.
  const SoundOutput& output() const { return output_; }
  // No server answered the last attempt and another one is due.
  bool retryPending() const { return retry_.isActive(); }

 Q_SIGNALS:
  void outputLost();
  void outputChanged();
  void connectedChanged(bool connected);

 private:
  class Connection;
  void connectToServer();
  void onConnected(bool connected, const QString& error);

  QString server_;
  std::unique_ptr<Connection> connection_;
  bool connected_ = false;
  bool absenceLogged_ = false;
  SoundOutput output_;
  // A server not there yet, or gone (restarted), is looked for again, less often the longer
  // it stays away.
  QTimer retry_;
  int retryMs_;
};

}  // namespace corvane::app::platform

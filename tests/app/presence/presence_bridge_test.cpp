/*
 * Runs DiscordService over a local socket, with no injected client, so that framing, handshake and
 * replies are tested end to end. PresencePeer listens in the fixture's folder, XDG_RUNTIME_DIR
 * points the client there, and the received frames are kept for the test to search. The peer lives
 * on the test's thread, so it can answer only while that thread's event loop runs, which is why
 * results are polled for and not read straight after a call.
 */
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>

#include "app/services/db/db_provider.h"
#include "app/services/discord/discord_service.h"
#include "tests/app/db/dao_fixture.h"

namespace corvane::app::discord {
namespace {

using db::testing::await;
using db::testing::waitUntil;

// A stand-in for the chat client: the socket it would listen on, frames of an opcode and a
// length (little-endian) followed by JSON, answering the handshake with READY.
class PresencePeer : public QObject {
 public:
  // Socket options take effect at listen, so they are set before it. The file name has to be the
  // one the client looks for in the runtime folder.
  explicit PresencePeer(const QString& folder) {
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    EXPECT_TRUE(server_.listen(folder + "/discord-ipc-0")) << server_.errorString().toStdString();
    connect(&server_, &QLocalServer::newConnection, this, [this] {
      // The server stays the parent of the socket, so nothing here deletes it. One connection is
      // assumed, as socket_ and buffer_ hold the state of a single one.
      socket_ = server_.nextPendingConnection();
      connect(socket_, &QLocalSocket::readyRead, this, [this] { read(); });
    });
  }
  std::vector<QJsonObject> frames;

 private:
  void read() {
    buffer_ += socket_->readAll();
    // A readyRead signal says nothing about frame borders. The loop takes out all complete frames,
    // and a partial one stays in the buffer: with 15 bytes of a 28-byte frame (8 of header, 20 of
    // JSON) it returns and waits for the other 13.
    while (buffer_.size() >= 8) {
      const auto opcode = qFromLittleEndian<quint32>(buffer_.constData());
      const auto length = qFromLittleEndian<quint32>(buffer_.constData() + 4);
      if (buffer_.size() < 8 + static_cast<qsizetype>(length)) return;
      const auto body = QJsonDocument::fromJson(buffer_.mid(8, length)).object();
      buffer_.remove(0, 8 + length);
      frames.push_back(body);
      // Opcode 0 is the handshake. The user in this reply is the one the service's status is
      // expected to report later.
      if (opcode == 0) {
        write(1, QJsonObject{{"cmd", "DISPATCH"},
                             {"evt", "READY"},
                             {"data", QJsonObject{{"v", 1},
                                                  {"user", QJsonObject{{"id", "42"},
                                                                       {"username", "tester"}}}}}});
      } else if (body.value("cmd").toString() == "SET_ACTIVITY") {
        // The nonce is sent back unchanged so that the client can match the reply to its request.
        write(1, QJsonObject{{"cmd", "SET_ACTIVITY"},
                             {"nonce", body.value("nonce")},
                             {"data", body.value("args").toObject().value("activity")}});
      }
    }
  }
  void write(quint32 opcode, const QJsonObject& body) {
    // The length field counts UTF-8 bytes, not characters, so it is taken from the encoded JSON.
    const QByteArray json = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QByteArray frame(8, '\0');
    qToLittleEndian<quint32>(opcode, frame.data());
    qToLittleEndian<quint32>(static_cast<quint32>(json.size()), frame.data() + 4);
    socket_->write(frame + json);
    socket_->flush();
  }

  QLocalServer server_;
  QLocalSocket* socket_ = nullptr;
  QByteArray buffer_;
};

class PresenceBridgeTest : public db::testing::DaoTest {};

TEST_F(PresenceBridgeTest, TheNativeClientConnectsReportsItsStatusAndShowsTheTrack) {
  db::DBProvider::db = db;
  DiscordService::resetForTesting();
  const QString folder = db::testing::folderOf(dir);
  const QByteArray previous = qgetenv("XDG_RUNTIME_DIR");
  // This has to be in place before the service starts, since the client finds the socket through
  // it.
  qputenv("XDG_RUNTIME_DIR", folder.toUtf8());
  PresencePeer peer(folder);
  await(DiscordService::initialize());
  ASSERT_TRUE(DiscordService::isRunningForTesting());

  // The client connects once there is something to show.
  const bridge::Track track(QStringLiteral("p::1"), QStringLiteral("Song"),
                            bridge::SharedList<bridge::ArtistSummary>(
                                {bridge::ArtistSummary(QString(), QStringLiteral("Echo"), {}, {}, {})}),
                            std::nullopt, 60000,
                            bridge::Artwork(QString(), {}, {}, bridge::ImageLayout::square),
                            std::nullopt, false, std::nullopt);
  DiscordService::updatePresence(track, true, 1000, 60000);
  // Captures by reference, so each poll sees the frames that came in since. Frames that are not an
  // activity for "Song" are skipped, and the first that is decides the result.
  auto shown = [&] {
    for (const auto& f : peer.frames) {
      const auto activity = f.value("args").toObject().value("activity").toObject();
      if (f.value("cmd").toString() == "SET_ACTIVITY" &&
          activity.value("details").toString() == "Song") {
        return activity.value("state").toString() == "Echo";
      }
    }
    return false;
  };
  EXPECT_TRUE(waitUntil(shown));
  // The peer having the frame does not mean the client's new status has reached the service, so
  // this is a wait of its own. The status is empty until there is one to report.
  ASSERT_TRUE(waitUntil([] {
    const auto& status = DiscordService::status().value();
    return status && status->connectionState() == bridge::DiscordConnectionState::connected;
  }));
  ASSERT_TRUE(DiscordService::status().value()->user());
  EXPECT_EQ(DiscordService::status().value()->user()->username(), "tester");

  await(DiscordService::updateSettings(
      DiscordService::settings().value().copyWith({.enabled = false})));
  EXPECT_FALSE(DiscordService::isRunningForTesting());
  DiscordService::resetForTesting();
  qputenv("XDG_RUNTIME_DIR", previous);
}

}  // namespace
}  // namespace corvane::app::discord

#include "runner/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>

namespace corvane::runner {
namespace {
constexpr char kActivate[] = "activate\n";

QString runtimeFolder(const QString& folder) {
  if (!folder.isEmpty()) return folder;
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return dir.isEmpty() ? QDir::tempPath() : dir;
}
}  // namespace

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent) : QObject(parent) {
  const QString dir = runtimeFolder(folder);
  socketPath_ = dir + QLatin1Char('/') + name + QStringLiteral(".socket");
  lock_ = std::make_unique<QLockFile>(dir + QLatin1Char('/') + name + QStringLiteral(".lock"));
  // A lock left by a process that died is taken over at once, however young it is.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) {
    listen();
    return;
  }
  // Held by a live process: we are a later start. Any other failure (no folder, no rights)
  // leaves this start without protection, as the first instance.
  first_ = lock_->error() != QLockFile::LockFailedError;
  lock_.reset();
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen() {
  server_ = new QLocalServer(this);
  // Only this user may ask us anything.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // We hold the lock, so a socket file still there is the leftover of a dead instance.
  QLocalServer::removeServer(socketPath_);
  if (!server_->listen(socketPath_)) return;
  connect(server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* peer = server_->nextPendingConnection()) {
      connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
        while (peer->canReadLine()) {
          if (peer->readLine() == kActivate && activate_) activate_();
        }
      });
    }
  });
}

bool SingleInstance::activateFirst(int timeoutMs) {
  QLocalSocket socket;
  socket.connectToServer(socketPath_);
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(kActivate);
  const bool sent = socket.waitForBytesWritten(timeoutMs);
  socket.disconnectFromServer();
  return sent;
}

void bringToFront(const QString& windowTitle) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->windowTitle() != windowTitle) continue;
    if (window->isMinimized()) {
      window->showNormal();
    } else {
      window->show();
    }
    window->raise();
    window->activateWindow();
    return;
  }
}

}  // namespace corvane::runner

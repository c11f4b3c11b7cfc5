#include "runner/single_instance.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QWidget>
#include <cerrno>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace corvane::runner {
namespace {
constexpr char kActivate[] = "activate\n";

QString runtimeFolder(const QString& folder) { return folder.isEmpty() ? lockFolder() : folder; }
}  // namespace

QString privateFolder(const QString& path) {
#ifdef _WIN32
  return QDir().mkpath(path) ? path : QString();
#else
  const QString clean = QDir::cleanPath(path);
  const QByteArray native = QFile::encodeName(clean);
  if (!QDir().mkpath(QFileInfo(clean).absolutePath())) return {};
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st {};
  // lstat: a link put there by someone else is not followed.
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    return {};
  }
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) return {};
  return clean;
#endif
}

QString lockFolder() {
  // Qt would make a folder of its own under the shared temporary folder when the session names
  // no runtime folder; we never use that one.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(runtime)) {
    if (QString dir = privateFolder(runtime); !dir.isEmpty()) return dir;
  }
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (!QDir::isAbsolutePath(cache)) return {};
  return privateFolder(cache + QStringLiteral("/corvane-runtime"));
}

SingleInstance::SingleInstance(QString name, QString folder, QObject* parent) : QObject(parent) {
  const QString dir = runtimeFolder(folder);
  if (dir.isEmpty()) {
    // No private folder to hold the lock: this start goes on unprotected.
    return;
  }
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

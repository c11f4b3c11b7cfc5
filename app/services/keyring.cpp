#include "app/services/keyring.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

namespace corvane::app {

namespace {

void requireKeyring() {
  if (!Keyring::reachable()) {
    throw KeySecretsError(true, QStringLiteral("No keyring is reachable."));
  }
}

// Runs the job to its end and raises its failure; `missingIsFine` takes "no such entry" as
// success.
QCoro::Task<> run(QKeychain::Job* job, bool missingIsFine) {
  // A job deletes itself once finished.
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  QKeychain::Job* done = co_await finished;
  const QKeychain::Error error = done->error();
  const QString message = done->errorString();
  if (error == QKeychain::NoError) co_return;
  if (error == QKeychain::EntryNotFound && missingIsFine) co_return;
  throw KeySecretsError(error == QKeychain::NoBackendAvailable || !Keyring::reachable(), message);
}

}  // namespace

bool Keyring::reachable() {
#if defined(Q_OS_LINUX)
  // The keyring is the Secret Service on the session bus; without a bus or the service the
  // library only reports an unknown error. A connection of its own, to the session bus the
  // environment names now.
  const QString probe = QStringLiteral("corvane-keyring-probe");
  bool reachable = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, probe);
    if (bus.isConnected() && bus.interface()) {
      const QString name = QStringLiteral("org.freedesktop.secrets");
      const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
      reachable = bus.interface()->isServiceRegistered(name) ||
                  (activatable.isValid() && activatable.value().contains(name));
    }
  }
  QDBusConnection::disconnectFromBus(probe);
  return reachable;
#else
  return true;
#endif
}

QCoro::Task<std::optional<QString>> Keyring::read(QString service, QString name) {
  requireKeyring();
  auto* job = new QKeychain::ReadPasswordJob(service);
  job->setKey(name);
  bool missing = false;
  QString text;
  QObject::connect(job, &QKeychain::Job::finished, job, [&text, &missing](QKeychain::Job* j) {
    if (j->error() == QKeychain::EntryNotFound) {
      missing = true;
    } else if (j->error() == QKeychain::NoError) {
      text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
    }
  });
  auto running = run(job, true);
  co_await running;
  if (missing) co_return std::nullopt;
  co_return text;
}

QCoro::Task<> Keyring::write(QString service, QString name, QString value) {
  requireKeyring();
  auto* job = new QKeychain::WritePasswordJob(service);
  job->setKey(name);
  job->setTextData(value);
  auto running = run(job, false);
  co_await running;
}

QCoro::Task<> Keyring::remove(QString service, QString name) {
  requireKeyring();
  auto* job = new QKeychain::DeletePasswordJob(service);
  job->setKey(name);
  auto running = run(job, true);
  co_await running;
}

}  // namespace corvane::app

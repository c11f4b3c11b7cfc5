#include "app/services/plugin/plugin_key_secrets.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <memory>

namespace corvane::app::plugins {

namespace {

// Runs the job to its end and raises its failure; `missingIsFine` takes "no such entry" as
// success.
QCoro::Task<> run(QKeychain::Job* job, bool missingIsFine) {
  // A job deletes itself once finished.
  job->setAutoDelete(true);
  // Never the plain-text file some platforms fall back to.
  job->setInsecureFallback(false);
  QKeychain::Error error = QKeychain::NoError;
  QString message;
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  QKeychain::Job* done = co_await finished;
  error = done->error();
  message = done->errorString();
  if (error == QKeychain::NoError) co_return;
  if (error == QKeychain::EntryNotFound && missingIsFine) co_return;
  if (error == QKeychain::EntryNotFound) throw KeySecretsError(false, QString());
  throw KeySecretsError(
      error == QKeychain::NoBackendAvailable || !PluginKeySecrets::keyringReachable(), message);
}

}  // namespace

bool PluginKeySecrets::keyringReachable() {
#if defined(Q_OS_LINUX)
  // The keyring is the Secret Service on the session bus; without a bus or the service the
  // library only reports an unknown error.
  // A connection of its own, to the session bus the environment names now.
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

QCoro::Task<std::optional<QString>> PluginKeySecrets::read(QString pluginId, QString key) {
  auto* job = new QKeychain::ReadPasswordJob(service);
  job->setKey(entryName(pluginId, key));
  std::optional<QString> value;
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
  if (!missing) value = text;
  co_return value;
}

QCoro::Task<> PluginKeySecrets::write(QString pluginId, QString key, QString value) {
  auto* job = new QKeychain::WritePasswordJob(service);
  job->setKey(entryName(pluginId, key));
  job->setTextData(value);
  auto running = run(job, false);
  co_await running;
}

QCoro::Task<> PluginKeySecrets::remove(QString pluginId, QString key) {
  auto* job = new QKeychain::DeletePasswordJob(service);
  job->setKey(entryName(pluginId, key));
  auto running = run(job, true);
  co_await running;
}

}  // namespace corvane::app::plugins

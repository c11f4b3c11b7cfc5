#include "app/services/keyring.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>

#include "app/plugins/utils/async_utils.h"

namespace corvane::app {

namespace {

QCoro::Task<> requireKeyring() {
  auto reaching = Keyring::reachable();
  if (!co_await reaching) {
    throw KeySecretsError(true, QStringLiteral("No keyring is reachable, or it has nowhere to keep "
                                               "secrets."));
  }
}

// Runs the job to its end and raises its failure; `missingIsFine` takes "no such entry" as
// success. `done` reads the finished job's result before it deletes itself.
QCoro::Task<> run(QKeychain::Job* job, bool missingIsFine,
                  std::function<void(QKeychain::Job*)> done = {}) {
  // A job deletes itself once finished.
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  QKeychain::Job* over = co_await finished;
  const QKeychain::Error error = over->error();
  const QString message = over->errorString();
  if (done) done(over);
  if (error == QKeychain::NoError) co_return;
  if (error == QKeychain::EntryNotFound && missingIsFine) co_return;
  auto reaching = Keyring::reachable();
  const bool reachable = co_await reaching;
  throw KeySecretsError(error == QKeychain::NoBackendAvailable || !reachable, message);
}

// The call within the answer limit. A call that runs out of it goes on unseen: its job lives
// on in the call's own frame, so its late answer lands there and is dropped.
template <class T>
QCoro::Task<T> bounded(QCoro::Task<T> call) {
  const auto limit = Keyring::answerLimit;
  try {
    auto waiting = plugins::withTimeout(std::move(call), limit);
    co_return co_await waiting;
  } catch (const plugins::TimeoutException&) {
  }
  throw KeySecretsError(false,
                        QStringLiteral("The keyring did not answer within %1 seconds.")
                            .arg(std::chrono::duration<double>(limit).count()),
                        true);
}

#if defined(Q_OS_LINUX)
// Whether the Secret Service has a collection to keep new secrets in. One can answer and have
// none (a daemon started without a login keyring keeps only its in-memory session collection),
// and every write then fails with a raw "Object does not exist" naming the missing collection.
// Only a definite answer counts, and it is worth only a short wait: a service that is slow to
// say is left to the call itself, under the caller's own bound, which tells a silent one apart.
bool hasDefaultCollection(QDBusConnection& bus, int timeoutMs) {
  timeoutMs = std::min(timeoutMs, 2000);
  const QString service = QStringLiteral("org.freedesktop.secrets");
  const auto definitelyMissing = [](const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ErrorMessage &&
           reply.errorName() != QDBusError::errorString(QDBusError::NoReply) &&
           reply.errorName() != QDBusError::errorString(QDBusError::Timeout);
  };
  QDBusMessage readAlias = QDBusMessage::createMethodCall(
      service, QStringLiteral("/org/freedesktop/secrets"),
      QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
  readAlias.setArguments({QStringLiteral("default")});
  const QDBusMessage alias = bus.call(readAlias, QDBus::Block, timeoutMs);
  if (alias.type() != QDBusMessage::ReplyMessage || alias.arguments().isEmpty()) return true;
  const QString path = qvariant_cast<QDBusObjectPath>(alias.arguments().first()).path();
  if (path.isEmpty() || path == QStringLiteral("/")) return false;
  QDBusMessage label = QDBusMessage::createMethodCall(
      service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  label.setArguments(
      {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Label")});
  return !definitelyMissing(bus.call(label, QDBus::Block, timeoutMs));
}

// Blocking: run on a worker. The keyring is the Secret Service on the session bus; without a
// bus or the service the library only reports an unknown error. A connection of its own, to
// the session bus the environment names now; only the bus itself is asked, each question
// within the answer limit.
bool probeSecretService(int timeoutMs) {
  static std::atomic<int> probes{0};
  const QString name = QStringLiteral("corvane-keyring-probe-%1").arg(++probes);
  bool reachable = false;
  {
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    const auto ask = [&](const QString& method, const QVariantList& arguments) {
      QDBusMessage call = QDBusMessage::createMethodCall(
          QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
          QStringLiteral("org.freedesktop.DBus"), method);
      call.setArguments(arguments);
      const QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
      return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
                 ? reply.arguments().first()
                 : QVariant();
    };
    if (bus.isConnected()) {
      const QString service = QStringLiteral("org.freedesktop.secrets");
      reachable = ask(QStringLiteral("NameHasOwner"), {service}).toBool() ||
                  ask(QStringLiteral("ListActivatableNames"), {}).toStringList().contains(service);
    }
    reachable = reachable && hasDefaultCollection(bus, timeoutMs);
  }
  QDBusConnection::disconnectFromBus(name);
  return reachable;
}
#endif

}  // namespace

QCoro::Task<bool> Keyring::reachable() {
#if defined(Q_OS_LINUX)
  const int timeoutMs = static_cast<int>(answerLimit.count());
  QFuture<bool> probe = QtConcurrent::run([timeoutMs] { return probeSecretService(timeoutMs); });
  co_return co_await probe;
#else
  co_return true;
#endif
}

QCoro::Task<std::optional<QString>> Keyring::read(QString service, QString name) {
  auto reading = bounded([](QString service, QString name) -> QCoro::Task<std::optional<QString>> {
    auto requiring = requireKeyring();
    co_await requiring;
    auto* job = new QKeychain::ReadPasswordJob(service);
    job->setKey(name);
    std::optional<QString> text;
    auto running = run(job, true, [&text](QKeychain::Job* j) {
      if (j->error() == QKeychain::NoError) {
        text = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
      }
    });
    co_await running;
    co_return text;
  }(std::move(service), std::move(name)));
  co_return co_await reading;
}

QCoro::Task<> Keyring::write(QString service, QString name, QString value) {
  auto writing = bounded([](QString service, QString name, QString value) -> QCoro::Task<> {
    auto requiring = requireKeyring();
    co_await requiring;
    auto* job = new QKeychain::WritePasswordJob(service);
    job->setKey(name);
    job->setTextData(value);
    auto running = run(job, false);
    co_await running;
  }(std::move(service), std::move(name), std::move(value)));
  co_await writing;
}

QCoro::Task<> Keyring::remove(QString service, QString name) {
  auto removing = bounded([](QString service, QString name) -> QCoro::Task<> {
    auto requiring = requireKeyring();
    co_await requiring;
    auto* job = new QKeychain::DeletePasswordJob(service);
    job->setKey(name);
    auto running = run(job, true);
    co_await running;
  }(std::move(service), std::move(name)));
  co_await removing;
}

}  // namespace corvane::app

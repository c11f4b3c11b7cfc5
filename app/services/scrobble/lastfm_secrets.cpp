/*
 * Stores and fetches named secrets in the system keyring, turning the keychain library's
 * signal-based jobs into coroutines. The public calls go through one replaceable set of functions,
 * by default the three keyring functions here. Each of those checks that a keyring is reachable,
 * builds its job and hands it to run, which starts it, waits for it and turns a failure into an
 * exception.
 */
#include "app/services/scrobble/lastfm_secrets.h"

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

#include "app/services/plugin/plugin_key_secrets.h"

namespace corvane::app::scrobble {

namespace {

// Runs the job to its end; "no such entry" is success when `missingIsFine`.
QCoro::Task<> run(QKeychain::Job* job, bool missingIsFine) {
  job->setAutoDelete(true);
  // Never the plain-text file some platforms fall back to.
  job->setInsecureFallback(false);
  // Listens before the job starts, so a finish signal that comes early is not missed.
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  QKeychain::Job* done = co_await finished;
  // Copied out right after resuming: with auto-delete on, the job goes away once the event loop
  // runs again.
  const QKeychain::Error error = done->error();
  const QString message = done->errorString();
  if (error == QKeychain::NoError) co_return;
  if (error == QKeychain::EntryNotFound && missingIsFine) co_return;
  throw plugins::KeySecretsError(
      error == QKeychain::NoBackendAvailable || !plugins::PluginKeySecrets::keyringReachable(),
      message);
}

QCoro::Task<std::optional<QString>> keyringRead(QString name) {
  // Without a Secret Service the library waits on a bus that never answers.
  if (!plugins::PluginKeySecrets::keyringReachable()) {
    throw plugins::KeySecretsError(true, QStringLiteral("No keyring is reachable."));
  }
  auto* job = new QKeychain::ReadPasswordJob(LastFmSecrets::service);
  job->setKey(name);
  bool missing = false;
  QString text;
  // Connected before run adds its own listener, so the result is stored before the coroutine
  // resumes. The missing flag is needed because run treats an absent entry as success, and an
  // empty text must stay distinct from no entry.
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

QCoro::Task<> keyringWrite(QString name, QString value) {
  if (!plugins::PluginKeySecrets::keyringReachable()) {
    throw plugins::KeySecretsError(true, QStringLiteral("No keyring is reachable."));
  }
  auto* job = new QKeychain::WritePasswordJob(LastFmSecrets::service);
  job->setKey(name);
  job->setTextData(value);
  auto running = run(job, false);
  co_await running;
}

QCoro::Task<> keyringRemove(QString name) {
  if (!plugins::PluginKeySecrets::keyringReachable()) {
    throw plugins::KeySecretsError(true, QStringLiteral("No keyring is reachable."));
  }
  auto* job = new QKeychain::DeletePasswordJob(LastFmSecrets::service);
  job->setKey(name);
  auto running = run(job, true);
  co_await running;
}

}  // namespace

LastFmSecrets::Backend LastFmSecrets::keyring() {
  return Backend{&keyringRead, &keyringWrite, &keyringRemove};
}

// Built on first use and handed out by reference, so assigning to it redirects later calls.
LastFmSecrets::Backend& LastFmSecrets::backend() {
  static Backend current = keyring();
  return current;
}

QCoro::Task<std::optional<QString>> LastFmSecrets::read(QString name) {
  auto reading = backend().read(std::move(name));
  co_return co_await reading;
}

QCoro::Task<> LastFmSecrets::write(QString name, QString value) {
  auto writing = backend().write(std::move(name), std::move(value));
  co_await writing;
}

QCoro::Task<> LastFmSecrets::remove(QString name) {
  auto removing = backend().remove(std::move(name));
  co_await removing;
}

}  // namespace corvane::app::scrobble

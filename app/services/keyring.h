#pragma once

#include <QCoroTask>
#include <QString>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace corvane::app {

// A secret store that could not do what was asked: no keyring on this system, one that did
// not answer in time, or a failure of the one there is.
class KeySecretsError : public std::runtime_error {
 public:
  KeySecretsError(bool noKeyring, const QString& message, bool silent = false)
      : std::runtime_error(message.toStdString()),
        noKeyring_(noKeyring),
        silent_(silent),
        message_(message) {}
  bool noKeyring() const { return noKeyring_; }
  // The keyring took longer than `Keyring::answerLimit` (a locked one waiting for its unlock
  // prompt, or a service that never answers).
  bool silent() const { return silent_; }
  const QString& message() const { return message_; }

 private:
  bool noKeyring_;
  bool silent_;
  QString message_;
};

// The user's keyring (the Secret Service on Linux, the credential store on Windows), for the
// few secrets the app keeps: entries are named within a service of ours. Never the plain-text
// file some platforms fall back to. Without a keyring, or with one that has no collection to
// keep secrets in, every call fails with `noKeyring` at once
// (the library would otherwise wait on a bus that never answers) and nothing is stored. No call
// blocks the event loop, and none waits longer than `answerLimit`: it then fails as `silent`,
// and a late answer is dropped.
class Keyring {
 public:
  Keyring() = delete;

  static inline std::chrono::milliseconds answerLimit{20000};

  // The stored text, or none when the entry does not exist.
  static QCoro::Task<std::optional<QString>> read(QString service, QString name);
  static QCoro::Task<> write(QString service, QString name, QString value);
  // Removes the entry; a missing one is no failure.
  static QCoro::Task<> remove(QString service, QString name);

  // Whether the platform's keyring can be reached at all and has somewhere to keep secrets
  // (asked off the event loop).
  static QCoro::Task<bool> reachable();
};

}  // namespace corvane::app

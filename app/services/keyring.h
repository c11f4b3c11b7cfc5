#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>
#include <stdexcept>

namespace corvane::app {

// A secret store that could not do what was asked: no keyring on this system, or a failure
// of the one there is.
class KeySecretsError : public std::runtime_error {
 public:
  KeySecretsError(bool noKeyring, const QString& message)
      : std::runtime_error(message.toStdString()), noKeyring_(noKeyring), message_(message) {}
  bool noKeyring() const { return noKeyring_; }
  const QString& message() const { return message_; }

 private:
  bool noKeyring_;
  QString message_;
};

// The user's keyring (the Secret Service on Linux, the credential store on Windows), for the
// few secrets the app keeps: entries are named within a service of ours. Never the plain-text
// file some platforms fall back to. Without a keyring every call fails with `noKeyring` at once
// (the library would otherwise wait on a bus that never answers) and nothing is stored.
class Keyring {
 public:
  Keyring() = delete;

  // The stored text, or none when the entry does not exist.
  static QCoro::Task<std::optional<QString>> read(QString service, QString name);
  static QCoro::Task<> write(QString service, QString name, QString value);
  // Removes the entry; a missing one is no failure.
  static QCoro::Task<> remove(QString service, QString name);

  // Whether the platform's keyring can be reached at all.
  static bool reachable();
};

}  // namespace corvane::app

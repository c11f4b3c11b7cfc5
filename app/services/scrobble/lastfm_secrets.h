#pragma once

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace corvane::app::scrobble {

// The Last.fm API secret and session key, kept in the user's keyring (the Secret Service on
// Linux, the credential store on Windows); never in the database or a file. Without a keyring
// every call fails with plugins::KeySecretsError and nothing is stored.
class LastFmSecrets {
 public:
  static inline const QString service = QStringLiteral("Corvane Last.fm");

  // Where the secrets go; the keyring unless a test puts a stand-in in its place.
  struct Backend {
    std::function<QCoro::Task<std::optional<QString>>(QString name)> read;
    std::function<QCoro::Task<>(QString name, QString value)> write;
    std::function<QCoro::Task<>(QString name)> remove;
  };
  static Backend keyring();
  static Backend& backend();

  // The stored text, or none when the entry does not exist.
  static QCoro::Task<std::optional<QString>> read(QString name);
  static QCoro::Task<> write(QString name, QString value);
  // A missing entry is no failure.
  static QCoro::Task<> remove(QString name);
};

}  // namespace corvane::app::scrobble

#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

#include "app/services/keyring.h"

namespace corvane::app::plugins {

using corvane::app::KeySecretsError;

// The secret API keys of plug-ins, kept in the user's keyring (the Secret Service on Linux,
// the credential store on Windows) under the plug-in id and the key id; never in the database
// or a file. Without a keyring every call fails with `noKeyring` and nothing is stored.
class PluginKeySecrets {
 public:
  static inline const QString service = QStringLiteral("Corvane plug-in keys");

  // The stored text, or none when the key has no entry.
  static QCoro::Task<std::optional<QString>> read(QString pluginId, QString key);
  static QCoro::Task<> write(QString pluginId, QString key, QString value);
  // Removes the entry; a key without one is no failure.
  static QCoro::Task<> remove(QString pluginId, QString key);

  static QString entryName(const QString& pluginId, const QString& key) {
    return pluginId + u'/' + key;
  }
};

}  // namespace corvane::app::plugins

#pragma once

#include <QString>
#include <QStringList>

#include "app/core/models/backup/backup_json.h"

namespace corvane::app::backup {

// Which settings travel in a backup and which values a backup may bring back: eighteen user
// preferences and nothing else, so plug-in choices, keys, credentials, receipts and app state
// never leave the database through a backup and are never written by one.
class BackupSettingsPolicy {
 public:
  BackupSettingsPolicy() = delete;

  static const QStringList& boolKeys();
  static const QStringList& textKeys();
  static bool isPolicyKey(const QString& key);
  // True when the key is one of the eighteen and the value fits it; never fails.
  static bool valid(const QString& key, const JsonValue& value);
};

}  // namespace corvane::app::backup

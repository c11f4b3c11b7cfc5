#pragma once

#include <QStringList>

#include "app/core/models/backup/backup_json.h"

namespace corvane::app::backup {

struct LegacyConversion {
  JsonValue root;  // in the current layout, "sourceFormat" "legacy"
  QStringList warnings;
};

// Turns an old full backup, playlist file or track file into a current root; only playlists
// and their tracks survive. Failures are BackupFormatErrors.
LegacyConversion convertLegacyDocument(const JsonValue& root);

}  // namespace corvane::app::backup

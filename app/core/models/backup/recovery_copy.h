/*
 * Describes a recovery snapshot by path, time and reason, and converts the reason to a text or
 * derives it from a file name's prefix.
 */
#pragma once

#include <QString>

#include "app/core/utils/date_time.h"

namespace corvane::app::backup {

enum class RecoveryReason { automatic, beforeImport, beforeReset };

// "RecoveryReason.beforeImport" ...
inline QString toString(RecoveryReason reason) {
  switch (reason) {
    case RecoveryReason::automatic: return QStringLiteral("RecoveryReason.automatic");
    case RecoveryReason::beforeImport: return QStringLiteral("RecoveryReason.beforeImport");
    case RecoveryReason::beforeReset: return QStringLiteral("RecoveryReason.beforeReset");
  }
  return {};
}

// The reason a snapshot was taken, from its file name.
inline RecoveryReason recoveryReasonOf(const QString& fileName) {
  // Expects the bare file name, since a leading directory would hide the prefix. Names with
  // neither prefix count as automatic, so unknown files are not reported as errors.
  if (fileName.startsWith(QLatin1String("before_import_"))) return RecoveryReason::beforeImport;
  if (fileName.startsWith(QLatin1String("before_reset_"))) return RecoveryReason::beforeReset;
  return RecoveryReason::automatic;
}

// One recovery snapshot file.
struct RecoveryCopy {
  QString path;
  DateTime createdAt;
  RecoveryReason reason = RecoveryReason::automatic;
  bool operator==(const RecoveryCopy&) const = default;
};

}  // namespace corvane::app::backup

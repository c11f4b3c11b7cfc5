#pragma once

#include <QString>

#include "app/core/models/backup/backup_json.h"
#include "app/services/db/global_db.h"

// Conversions between the records of a backup document and the database's records. The JSON
// side is written in the document's member order; reading checks every member's type.
namespace corvane::app::backup::entities {

// Document record to database record. A wrongly typed member fails with a BackupFormatError,
// "Invalid album year." likewise, a type or layout name outside its list with a
// BackupInvalidArgumentError, an unparsable playlist date with a BackupFormatError.
db::TrackDB trackFromJson(const JsonValue& record);
db::PlaylistDB playlistFromJson(const JsonValue& record);

JsonValue trackToJson(const db::TrackDB& track);
// Without "entries"; the caller appends them.
JsonValue::Members playlistToJson(const db::PlaylistDB& playlist);

}  // namespace corvane::app::backup::entities

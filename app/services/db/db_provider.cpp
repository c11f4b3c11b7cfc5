/*
 * Opens the one shared database, carries out a requested reset at start and arranges a delayed
 * clean-up. init stores the folders before it opens, because the open reads the support folder
 * from the static field, and puts the future in db, on which the reset, the playlist set-up and
 * the maintenance job wait. A reset clears the data only after the request and its snapshot have
 * been checked. scheduleMaintenance and maintenanceJob build on db, so init has to run before
 * them.
 */
#include "app/services/db/db_provider.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/services/db/dao/cache_dao.h"
#include "app/services/db/dao/history_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/search_history_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_errors.h"

namespace corvane::app::db {

namespace {

constexpr const char* kDbProviderLog = "DBProvider";
// The number of days of play history kept when the setting is unset or unreadable: the value the
// settings screen shows for an unset setting.
constexpr qint64 kDefaultHistoryDays = 30;

// The playlists put back after a reset and ensured before maintenance is scheduled; one list keeps
// the two places in step.
const QStringList& reservedPlaylists() {
  static const QStringList names = {PlaylistDAO::liked, PlaylistDAO::downloads,
                                    PlaylistDAO::localMusic};
  return names;
}

// Takes an optional sign and digits after trimming: " 42 " gives 42, while "4.5", an empty text or
// a number beyond 64 bits gives nullopt.
std::optional<qint64> dbProviderParseWhole(const QString& text) {
  static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
  if (!whole.match(text.trimmed()).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 v = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(v) : std::nullopt;
}

const QString kInvalidRequest = QStringLiteral("Invalid reset request. Database was preserved.");
const QString kMissingSnapshot =
    QStringLiteral("Reset recovery snapshot is missing. Database was preserved.");

// Checks a reset request and answers the snapshot it names.
QString validateResetRequest(const QByteArray& bytes) {
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
  if (parseError.error != QJsonParseError::NoError) throw FormatError(parseError.errorString());
  if (!doc.isObject()) throw FormatError(kInvalidRequest);
  const QJsonObject request = doc.object();
  const QJsonValue version = request.value(QStringLiteral("version"));
  // JSON numbers arrive as doubles, so 1 and 1.0 both pass, but the string "1" does not.
  if (!version.isDouble() || version.toDouble() != 1.0) throw FormatError(kInvalidRequest);
  const QJsonValue snapshot = request.value(QStringLiteral("snapshot"));
  if (!snapshot.isString()) throw FormatError(kInvalidRequest);
  const QString name = snapshot.toString();
  // The name is appended to the backups folder, so it has to be a plain file name: "a/b" is
  // refused before any file is looked for.
  const bool bare = !name.isEmpty() && !name.contains(u'/') && !name.contains(u'\\') &&
                    QFileInfo(name).fileName() == name;
  if (!bare || !name.startsWith(QStringLiteral("before_reset_")) ||
      !name.endsWith(u'.' + QLatin1String(store::Database::fileExtension))) {
    throw FormatError(kInvalidRequest);
  }
  return name;
}

}  // namespace

DbFuture DBProvider::openDB() {
  // An open instance is wrapped in a new completed future, so two calls can give futures that
  // compare unequal though they hold the same database.
  if (auto open = store::Database::getInstance(instanceName)) return DbFuture::ready(open);
  // Callers that come while an open runs share it.
  if (inFlight_.isSet()) return inFlight_;
  inFlight_ = _openCanonical();
  DbFuture result = inFlight_;
  // The open has finished when it returns; a failed one is not kept, so the next call retries.
  inFlight_ = DbFuture();
  return result;
}

DbFuture DBProvider::_openCanonical() {
  // A failure of the folder or of the open becomes a failed future instead of an exception, so
  // openDB still reaches the line that clears inFlight_.
  try {
    if (!QDir().mkpath(appSuppDir)) {
      throw FileSystemError(QStringLiteral("Cannot create the folder %1").arg(appSuppDir));
    }
    return DbFuture::ready(store::Database::open(appSuppDir, instanceName, globalDbSchemas()));
  } catch (...) {
    // handed on: whoever awaits the database gets the error
    DbFuture failed = DbFuture::pending();
    failed.fail(std::current_exception());
    return failed;
  }
}

QCoro::Task<DatabasePtr> DBProvider::init(QString docDir, QString suppDir) {
  appSuppDir = suppDir;
  appDocDir = docDir;
  db = openDB();
  // The local copy keeps the awaited state alive while this coroutine is suspended, even if db is
  // assigned again.
  auto future = db;
  DatabasePtr database = co_await future.get();

  const QString requestPath = QDir(suppDir).filePath(resetRequestFile);
  if (!QFileInfo::exists(requestPath)) co_return database;
  QFile request(requestPath);
  if (!request.open(QIODevice::ReadOnly)) {
    throw FileSystemError(
        QStringLiteral("Cannot read %1: %2").arg(requestPath, request.errorString()));
  }
  const QString snapshot = validateResetRequest(request.readAll());
  request.close();

  const QFileInfo snapshotFile(QDir(suppDir).filePath(QStringLiteral("backups/") + snapshot));
  // A snapshot of zero bytes counts as missing, since nothing could be recovered from it once the
  // database is cleared.
  if (!snapshotFile.isFile() || snapshotFile.size() == 0) throw FileSystemError(kMissingSnapshot);

  // The request file is removed after the reset, not before, so a reset that throws is tried again
  // at the next start.
  co_await _resetDB();
  // A request left behind would wipe the library again at the next start.
  if (!QFile::remove(requestPath)) {
    throw FileSystemError(QStringLiteral("Cannot remove the reset request %1").arg(requestPath));
  }
  co_return database;
}

QCoro::Task<> DBProvider::_resetDB() {
  // Drops a waiting clean-up before the first suspension, so its timer cannot start work on a
  // database about to be emptied.
  cancelMaintenance();
  auto future = db;
  auto database = co_await future.get();
  // Clearing and putting back the reserved playlists share one write transaction, so that they
  // take effect together.
  database->writeTxnSync([&] {
    database->clearAll();
    for (const auto& name : reservedPlaylists()) {
      PlaylistDB playlist(name);
      playlistDBs(database).put(playlist);
    }
  });
}

// Does nothing when no timer is pending. The QPointer turns null once its timer is destroyed, so a
// deleted timer is not touched.
void DBProvider::cancelMaintenance() {
  if (pendingMaintenance_) {
    pendingMaintenance_->stop();
    pendingMaintenance_->deleteLater();
  }
  pendingMaintenance_.clear();
}

QCoro::Task<> DBProvider::scheduleMaintenance(MaintenanceRunner runner) {
  cancelMaintenance();
  TrackDAO trackDao(db);
  PlaylistDAO playlistDao(db, trackDao);
  for (const auto& name : reservedPlaylists()) co_await playlistDao.ensurePlaylist(name);

  // The application object is the parent, so a timer that has not fired is destroyed with it.
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  timer->setInterval(maintenanceDelay);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, runner] {
    // Cleared before the timer is given up for deletion, so cancelMaintenance leaves a fired timer
    // alone.
    pendingMaintenance_.clear();
    timer->deleteLater();
    const auto maintain = [runner] {
      MaintenanceTask job = &DBProvider::maintenanceJob;
      return runner(job);
    };
    auto maintaining =
        logged(kDbProviderLog, QStringLiteral("Database maintenance failed"), maintain);
  });
  pendingMaintenance_ = timer;
  timer->start();
}

QCoro::Task<> DBProvider::maintenanceJob() {
  auto future = db;
  const SettingsDAO settings(future);
  const HistoryDAO history(future, TrackDAO(future));
  const CacheDAO cache(future);
  const SearchHistoryDAO searches(future);
  const QString key = QStringLiteral("autoHistoryCleanupTime");
  const QString fallback = QString::number(kDefaultHistoryDays);
  const auto stored = co_await settings.getSettingStr(key, fallback);
  // A stored "abc" falls back to 30 days, while "0" or "-5" parses and switches the history purge
  // off below.
  const qint64 days =
      dbProviderParseWhole(stored.value_or(QString())).value_or(kDefaultHistoryDays);
  if (days > 0) co_await history.purgeOldHistory(days);
  // The clean-ups run one after another, so one that throws ends the job and those after it do not
  // run.
  co_await cache.purgeExpiredCache();
  co_await searches.limitSearchHistory();
}

}  // namespace corvane::app::db

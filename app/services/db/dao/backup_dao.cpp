/*
 * Carries library data from the database into a BackupDocument and back, and builds a document out
 * of a copied database file. An import turns the document into entities, refuses unfit requests
 * and then runs in one write transaction, where ImportRun keeps the stored tracks by media id for
 * playlists, plays and downloads to link to. A snapshot reads in one read transaction and builds
 * its document from the collected JSON. With useWorker_ set, both run in the background on a
 * second instance of the same database, and a library import is then announced on the main
 * instance.
 */
#include "app/services/db/dao/backup_dao.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include "app/core/models/backup/backup_date.h"
#include "app/core/models/backup/backup_errors.h"
#include "app/core/models/backup/backup_settings_policy.h"
#include "app/services/backup/background_worker.h"
#include "app/services/db/dao/backup_entities.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/db_errors.h"
#include "app/services/db/global_db.h"

namespace corvane::app::backup {

using namespace db;

namespace {

const QString kTracks = QStringLiteral("tracks");
const QString kPlaylists = QStringLiteral("playlists");
const QString kHistory = QStringLiteral("history");
const QString kSearchHistory = QStringLiteral("searchHistory");
const QString kSettings = QStringLiteral("settings");

// Closes a worker's own database instance whatever happens.
struct InstanceGuard {
  DatabasePtr db;
  ~InstanceGuard() {
    if (db) db->close();
  }
};

// Opens the same database a second time by folder and name, with the full set of schemas; whoever
// calls it puts the result in an InstanceGuard.
DatabasePtr openWorkerInstance(const QString& folder, const QString& name) {
  return store::Database::open(folder, name, globalDbSchemas());
}

std::optional<PlaylistDB> playlistByName(const DatabasePtr& db, const QString& name) {
  return playlistDBs(db).filter().nameEqualTo(name, false).findFirst();
}

// Read once for a playlist and then kept up to date by the import loops: addEntry changes neither
// member, so each loop inserts the id and moves `next` on itself.
struct PlaylistContent {
  QSet<QString> present;
  qint64 next = 0;
};

// The media ids a playlist holds (entries without their track are passed over) and the next
// free position.
PlaylistContent contentOf(const DatabasePtr& db, qint64 playlistId) {
  PlaylistContent out;
  auto entries = playlistEntryDBs(db).filter().playlistIdEqualToAnyPosition(playlistId).findAll();
  // Pointers into `entries`, gathered so that the tracks load in one call; the vector must not
  // grow or shrink until that is done.
  std::vector<store::Link<TrackDB>*> links;
  for (auto& entry : entries) links.push_back(&entry.track);
  store::Link<TrackDB>::loadAll(links);
  for (const auto& entry : entries) {
    if (entry.track.value()) out.present.insert(entry.track.value()->mediaId);
    // Entries without a track count here all the same, so a new entry never lands on their
    // position. Positions 0, 1 and 5 give 6, and an empty playlist gives 0.
    if (entry.position >= out.next) out.next = entry.position + 1;
  }
  return out;
}

// Runs inside the import's write transaction. The entry is put before its links are saved, since a
// link joins rows that are already stored.
void addEntry(const DatabasePtr& db, const PlaylistDB& playlist, const TrackDB& track,
              qint64 position) {
  PlaylistEntryDB entry(playlist.id, position);
  playlistEntryDBs(db).put(entry);
  entry.playlist.set(playlist);
  entry.playlist.save();
  entry.track.set(track);
  entry.track.save();
}

// What makes two plays the same one: the track and the moment as the backup format writes it.
// Stored and imported plays both go through here, so their keys can be compared.
QString historyKey(const QString& mediaId, DateTime playedAt) {
  return mediaId + u'|' + formatBackupDate(playedAt);
}

// A date that is not a string, a number for example, is parsed from its JSON text. One that cannot
// be read ends the import with an error.
DateTime dateOf(const JsonValue& value) {
  const QString text = value.isString() ? value.toString() : value.toJson();
  auto parsed = parseBackupDate(text);
  if (!parsed) throw BackupFormatError(QStringLiteral("Invalid date format: ") + text);
  return *parsed;
}

bool isLocalMediaId(const QString& mediaId) { return mediaId.startsWith(QLatin1String("local::")); }

// Writes from a worker's own connection reach the watchers of the UI thread's instance only
// through a commit there; storing one playlist row unchanged is that commit.
QCoro::Task<> announceLibraryWrite(DatabasePtr db) {
  auto txn = db->writeTxn([db] {
    auto any = playlistDBs(db).where().findFirst();
    // With no playlist in the database there is nothing to store, and the transaction writes
    // nothing.
    if (any) playlistDBs(db).put(*any);
  });
  co_await std::move(txn);
}

struct Entities {
  std::vector<TrackDB> tracks;
  // Same order and length as the document's playlist rows: importPlaylists takes the entity and
  // its row by the same index, so entitiesOf must not leave a row out.
  std::vector<PlaylistDB> playlists;
};

Entities entitiesOf(const BackupDocument& document) {
  Entities out;
  for (const auto& record : document.rows(kTracks)) {
    out.tracks.push_back(entities::trackFromJson(record));
  }
  for (const auto& record : document.rows(kPlaylists)) {
    out.playlists.push_back(entities::playlistFromJson(record));
  }
  return out;
}

}  // namespace

QString toString(BackupImportMode mode) {
  switch (mode) {
    case BackupImportMode::merge: return QStringLiteral("BackupImportMode.merge");
    case BackupImportMode::replace: return QStringLiteral("BackupImportMode.replace");
    case BackupImportMode::newCopy: return QStringLiteral("BackupImportMode.newCopy");
  }
  return {};
}

// The keys are the ones the import steps count up by name, set to 0 here so that a reader finds
// each of them even after an import that added nothing.
BackupCounters BackupDAO::zeroCounters() {
  BackupCounters c;
  for (const char* key : {"addedTracks", "addedPlaylists", "addedEntries", "addedHistory",
                          "addedSearches", "changedSettings", "addedDownloads"}) {
    c.insert(QString::fromLatin1(key), 0);
  }
  return c;
}

// Runs the conversion for its exceptions alone and drops the entities.
void BackupDAO::validateEntities(const BackupDocument& document) { (void)entitiesOf(document); }

QCoro::Task<> BackupDAO::validateInBackground(BackupDocument document) {
  auto work = runInBackground([document] { validateEntities(document); });
  co_await std::move(work);
}

QCoro::Task<BackupCounters> BackupDAO::applyTask(BackupDocument document, BackupSelection selection,
                                             std::optional<QString> receiptKey,
                                             QList<RecoveredDownload> recoveredDownloads) const {
  auto future = db_;
  DatabasePtr db = co_await future.get();
  // Without a worker the import runs directly on the caller's instance, whose own commit reaches
  // its watchers, so nothing is announced.
  if (!useWorker_) {
    co_return applyTo(db, document, selection, receiptKey, recoveredDownloads);
  }
  // Read before the background work starts; the worker opens its own instance from these and does
  // not touch this one.
  const QString folder = db->directory();
  const QString name = db->name();
  auto work = runInBackground([=] {
    InstanceGuard guard{openWorkerInstance(folder, name)};
    return applyTo(guard.db, document, selection, receiptKey, recoveredDownloads);
  });
  BackupCounters counters = co_await std::move(work);
  // The announcement rewrites a playlist row, so it is made for a library import alone. A failed
  // import throws from the wait above and is not announced.
  if (selection.library) {
    auto announce = announceLibraryWrite(db);
    co_await std::move(announce);
  }
  co_return counters;
}

namespace {

// One import inside its write transaction: what it reads, the tracks it has found or stored so
// far by media id, and what it has added.
struct ImportRun {
  // These references point to arguments and locals of applyTo, so a run must not outlive that
  // call.
  const DatabasePtr& db;
  const BackupDocument& document;
  const Entities& doc;
  const BackupSelection& selection;
  const QList<RecoveredDownload>& recoveredDownloads;
  // Set by applyTo after the receipt check and before the tracks are stored; referencedTrackIds,
  // storeTracks and importHistories all go by it.
  bool historiesApply = false;
  // Holds each track as the database has it, id included. Later steps link to these rows and not
  // to the document's own entities, which have no row behind them.
  QHash<QString, TrackDB> stored{};
  BackupCounters counters = BackupDAO::zeroCounters();

  bool receiptAlreadyStored(const std::optional<QString>& receiptKey) const;
  QSet<QString> referencedTrackIds() const;
  void storeTracks(const QSet<QString>& referenced);
  void importPlaylists();
  void importHistories();
  void importSettings();
  void recoverDownloads();
  void storeReceipt(const std::optional<QString>& receiptKey);
};

// A request the document cannot serve is refused before anything is written.
void checkImportRequest(const BackupDocument& document, const Entities& doc,
                        const BackupSelection& selection,
                        const QList<RecoveredDownload>& recoveredDownloads) {
  // Recovered downloads join playlists and link to tracks stored by the library part, which is why
  // they need that part selected and a mode that keeps what is there.
  if (!recoveredDownloads.isEmpty() &&
      !(selection.library && selection.mode == BackupImportMode::merge)) {
    throw BackupInvalidArgumentError(
        QStringLiteral("Device recovery only supports a library merge."));
  }
  // Each recovered download needs a track record in the document, because its playlist entry links
  // to that track.
  QSet<QString> documentTrackIds;
  for (const auto& track : doc.tracks) documentTrackIds.insert(track.mediaId);
  for (const auto& download : recoveredDownloads) {
    if (!documentTrackIds.contains(download.mediaId)) {
      throw BackupFormatError(QStringLiteral("Recovery download is missing its track."));
    }
  }
  // Replacing deletes the playlists already stored, so the document itself has to allow it.
  if (selection.mode == BackupImportMode::replace && !document.allowsReplacement()) {
    throw BackupFormatError(QStringLiteral("Legacy files support new-copy or merge import only."));
  }
}

bool ImportRun::receiptAlreadyStored(const std::optional<QString>& receiptKey) const {
  // The row's existence counts, not its value. applyTo then returns zero counters, so an import
  // repeated with the same key changes nothing; without a key the import always runs.
  return receiptKey &&
         appSettingsBoolDBs(db).filter().settingNameEqualTo(*receiptKey).findFirst().has_value();
}

// The tracks the import links to: those of the recovered downloads, the playlists' entries
// and the plays.
QSet<QString> ImportRun::referencedTrackIds() const {
  const auto& playlistRows = document.rows(kPlaylists);
  QSet<QString> referenced;
  for (const auto& download : recoveredDownloads) referenced.insert(download.mediaId);
  if (selection.library) {
    for (const auto& row : playlistRows) {
      // importPlaylists skips the same names, so a track that only such a playlist mentions is not
      // stored for its sake.
      if (PlaylistDAO::isReservedName(row[QStringLiteral("name")].toString())) continue;
      for (const auto& entry : row[QStringLiteral("entries")].items()) {
        referenced.insert(entry.toString());
      }
    }
  }
  if (historiesApply) {
    for (const auto& row : document.rows(kHistory)) {
      referenced.insert(row[QStringLiteral("mediaId")].toString());
    }
  }
  return referenced;
}

// A referenced track already in the library is used as it is; the others are added.
void ImportRun::storeTracks(const QSet<QString>& referenced) {
  // An import of settings alone adds no tracks.
  if (!selection.library && !historiesApply) return;
  for (const auto& track : doc.tracks) {
    // A track nobody links to is left out. If the document has two records with one media id, the
    // first is used.
    if (!referenced.contains(track.mediaId) || stored.contains(track.mediaId)) continue;
    if (auto existing = trackDBs(db).filter().mediaIdEqualTo(track.mediaId).findFirst()) {
      stored.insert(track.mediaId, *existing);
      continue;
    }
    TrackDB fresh = track;
    // An id brought along from the document could hit an existing row and overwrite it;
    // autoIncrement makes the put create a new one.
    fresh.id = autoIncrement;
    trackDBs(db).put(fresh);
    stored.insert(fresh.mediaId, fresh);
    ++counters[QStringLiteral("addedTracks")];
  }
}

void ImportRun::importPlaylists() {
  // A document without a playlist section leaves the library as it is, even in replace mode.
  if (!selection.library || !document.has(kPlaylists)) return;
  const auto& playlistRows = document.rows(kPlaylists);
  if (selection.mode == BackupImportMode::replace) {
    // Entries go first, as they are found through the playlist's id. Reserved playlists and the
    // track rows themselves are kept.
    for (const auto& playlist : playlistDBs(db).where().findAll()) {
      if (PlaylistDAO::isReservedName(playlist.name)) continue;
      playlistEntryDBs(db).filter().playlistIdEqualTo(playlist.id).deleteAll();
      playlistDBs(db).deleteId(playlist.id);
    }
  }
  const DateTime now = DateTime::now();
  for (size_t i = 0; i < doc.playlists.size(); ++i) {
    const PlaylistDB& wanted = doc.playlists[i];
    if (PlaylistDAO::isReservedName(wanted.name)) continue;
    QString name = wanted.name;
    auto found = playlistByName(db, name);
    // With "Mix" taken, the copy becomes "Mix (1)", then "Mix (2)" and so on; the number is always
    // put after the original name. The liked playlist is exempt and is merged into the stored one
    // even in this mode.
    if (selection.mode == BackupImportMode::newCopy &&
        name.toLower() != QLatin1String("liked")) {
      for (qint64 n = 1; found; ++n) {
        name = QStringLiteral("%1 (%2)").arg(wanted.name).arg(n);
        found = playlistByName(db, name);
      }
    }
    // Adding to a playlist of another type would mix two kinds of collection. The error ends the
    // whole import, not just this playlist.
    if (found && found->type != wanted.type) {
      throw BackupStateError(QStringLiteral("Playlist ") + wanted.name +
                             QStringLiteral(" conflicts with a different collection type. "
                                            "Use a new copy."));
    }
    PlaylistDB target;
    if (found) {
      target = *found;
    } else {
      // The document's fields are kept apart from the id, which must be new, and the name, which
      // may have got a number. The put gives the row the id that contentOf and addEntry need.
      target = wanted;
      target.id = autoIncrement;
      target.name = name;
      playlistDBs(db).put(target);
      ++counters[QStringLiteral("addedPlaylists")];
    }
    PlaylistContent content = contentOf(db, target.id);
    for (const auto& entry : playlistRows[i][QStringLiteral("entries")].items()) {
      const QString mediaId = entry.toString();
      // With a and b stored at positions 0 and 1, a document list of b, c, c adds one entry: c at
      // position 2. The order already stored is not changed.
      if (content.present.contains(mediaId)) continue;
      addEntry(db, target, stored.value(mediaId), content.next++);
      content.present.insert(mediaId);
      ++counters[QStringLiteral("addedEntries")];
    }
    target.updatedAt = now;
    playlistDBs(db).put(target);
  }
}

void ImportRun::importHistories() {
  if (!historiesApply) return;
  if (selection.mode == BackupImportMode::replace) {
    // Each history is cleared only if the document brings its own, so a file with plays alone does
    // not wipe the searches.
    if (document.has(kHistory)) playbackHistoryDBs(db).clear();
    if (document.has(kSearchHistory)) searchHistoryDBs(db).clear();
  }
  QHash<QString, qint64> storedPlays;
  if (document.has(kHistory)) {
    // Read after the clearing above: in replace mode the counts stay at zero and each play of the
    // document is added.
    auto plays = playbackHistoryDBs(db).where().findAll();
    std::vector<store::Link<TrackDB>*> links;
    for (auto& play : plays) links.push_back(&play.track);
    store::Link<TrackDB>::loadAll(links);
    for (const auto& play : plays) {
      // A stored play that lost its track is counted under this text, as it has no media id to be
      // matched by.
      const QString id =
          play.track.value() ? play.track.value()->mediaId : QStringLiteral("null");
      ++storedPlays[historyKey(id, play.playedAt)];
    }
  }
  QHash<QString, qint64> documentPlays;
  for (const auto& row : document.rows(kHistory)) {
    const QString mediaId = row[QStringLiteral("mediaId")].toString();
    const DateTime playedAt = dateOf(row[QStringLiteral("playedAt")]);
    const QString key = historyKey(mediaId, playedAt);
    // Compares how often a play occurs, not just whether it does. Stored once and listed three
    // times, the first is skipped (1 <= 1) and two are added; importing the same file again in
    // merge mode adds none.
    if (++documentPlays[key] <= storedPlays.value(key)) continue;
    PlaybackHistoryDB play;
    play.playedAt = playedAt;
    playbackHistoryDBs(db).put(play);
    play.track.set(stored.value(mediaId));
    play.track.save();
    ++counters[QStringLiteral("addedHistory")];
  }
  for (const auto& row : document.rows(kSearchHistory)) {
    const QString query = row[QStringLiteral("query")].toString();
    const DateTime lastSearched = dateOf(row[QStringLiteral("lastSearched")]);
    auto existing = searchHistoryDBs(db).filter().queryEqualTo(query).findFirst();
    // The later search date wins, so an older or equal one in the document changes nothing.
    if (existing && existing->lastSearched >= lastSearched) continue;
    // Starting from the stored row keeps its id, so the put updates it instead of adding a second
    // row for the query. The counter goes up in both cases.
    SearchHistoryDB search = existing.value_or(SearchHistoryDB{});
    search.query = query;
    search.lastSearched = lastSearched;
    searchHistoryDBs(db).put(search);
    ++counters[QStringLiteral("addedSearches")];
  }
}

void ImportRun::importSettings() {
  if (!selection.settings || !document.has(kSettings)) return;
  const bool replace = selection.mode == BackupImportMode::replace;
  if (replace) {
    // Both tables are cleared of each policy key, so a setting whose new value has another type
    // leaves no old value behind in the other table. Settings outside the policy stay.
    for (const QString& key : BackupSettingsPolicy::boolKeys() + BackupSettingsPolicy::textKeys()) {
      appSettingsStrDBs(db).filter().settingNameEqualTo(key).deleteAll();
      appSettingsBoolDBs(db).filter().settingNameEqualTo(key).deleteAll();
    }
  }
  for (const auto& row : document.rows(kSettings)) {
    const QString key = row[QStringLiteral("key")].toString();
    // Keys outside the policy are passed over without an error, so a document cannot set them.
    if (!BackupSettingsPolicy::isPolicyKey(key)) continue;
    const JsonValue& value = row[QStringLiteral("value")];
    // The type of the value picks the table: booleans go to one, everything else to the other as
    // text.
    if (value.isBool()) {
      // In a merge the value already stored wins; the document fills in only what is missing.
      if (!replace && appSettingsBoolDBs(db).filter().settingNameEqualTo(key).count() > 0) {
        continue;
      }
      AppSettingsBoolDB setting;
      setting.settingName = key;
      setting.settingValue = value.toBool();
      appSettingsBoolDBs(db).put(setting);
    } else {
      if (!replace && appSettingsStrDBs(db).filter().settingNameEqualTo(key).count() > 0) {
        continue;
      }
      AppSettingsStrDB setting;
      setting.settingName = key;
      setting.settingValue = value.toString();
      appSettingsStrDBs(db).put(setting);
    }
    ++counters[QStringLiteral("changedSettings")];
  }
}

// The recovered downloads go into the downloads or the local music playlist.
void ImportRun::recoverDownloads() {
  // Two rounds over the same downloads: media ids that start with "local::" belong to the local
  // music playlist, the others to the downloads.
  for (const QString& group : {PlaylistDAO::downloads, PlaylistDAO::localMusic}) {
    const bool local = group == PlaylistDAO::localMusic;
    QList<RecoveredDownload> members;
    for (const auto& d : recoveredDownloads) {
      if (isLocalMediaId(d.mediaId) == local) members.push_back(d);
    }
    if (members.isEmpty()) continue;
    // A playlist that does not exist yet is created here, and the put gives it the id used below.
    // One that exists is stored again unchanged.
    PlaylistDB playlist = playlistByName(db, group).value_or(PlaylistDB(group));
    playlistDBs(db).put(playlist);
    PlaylistContent content = contentOf(db, playlist.id);
    for (const auto& d : members) {
      // The record and the playlist entry are tested separately: a download already on record
      // keeps its stored path but still gets an entry if the playlist lacks it.
      if (!downloadDBs(db).filter().mediaIdEqualTo(d.mediaId).findFirst()) {
        DownloadDB record;
        record.mediaId = d.mediaId;
        record.fileName = d.fileName;
        record.filePath = d.filePath;
        record.lastDownloaded = d.lastDownloaded;
        downloadDBs(db).put(record);
        ++counters[QStringLiteral("addedDownloads")];
      }
      if (content.present.contains(d.mediaId)) continue;
      addEntry(db, playlist, stored.value(d.mediaId), content.next++);
      content.present.insert(d.mediaId);
    }
    playlist.updatedAt = DateTime::now();
    playlistDBs(db).put(playlist);
  }
}

// Written in the same transaction as the data and after it, so the receipt stands for an import
// that ran to its end.
void ImportRun::storeReceipt(const std::optional<QString>& receiptKey) {
  if (!receiptKey) return;
  AppSettingsBoolDB receipt;
  receipt.settingName = *receiptKey;
  receipt.settingValue = true;
  appSettingsBoolDBs(db).put(receipt);
}

}  // namespace

BackupCounters BackupDAO::applyTo(const DatabasePtr& db, const BackupDocument& document,
                                  const BackupSelection& selection,
                                  const std::optional<QString>& receiptKey,
                                  const QList<RecoveredDownload>& recoveredDownloads) {
  // Conversion and checks come before the transaction, so a document that fails either never opens
  // one.
  const Entities doc = entitiesOf(document);
  checkImportRequest(document, doc, selection, recoveredDownloads);
  return db->writeTxnSync([&] {
    ImportRun run{db, document, doc, selection, recoveredDownloads};
    if (run.receiptAlreadyStored(receiptKey)) return run.counters;
    run.historiesApply =
        selection.histories && (document.has(kHistory) || document.has(kSearchHistory));
    // Tracks come first: playlists, plays and downloads take the rows they link to from what this
    // step stored.
    run.storeTracks(run.referencedTrackIds());
    run.importPlaylists();
    run.importHistories();
    run.importSettings();
    run.recoverDownloads();
    run.storeReceipt(receiptKey);
    return run.counters;
  });
}

// --- the read side -------------------------------------------------------------------------

namespace {

// Tracks in order of first appearance.
struct TrackTable {
  // One record for each media id; `ids` has to stay in step with it, so tracks are added through
  // add() alone.
  JsonValue::Array records;
  QSet<QString> ids;
  void add(const TrackDB& track) {
    if (ids.contains(track.mediaId)) return;
    ids.insert(track.mediaId);
    records.push_back(entities::trackToJson(track));
  }
};

}  // namespace

// With a name, the document holds that one playlist and its tracks; without one, the library, both
// histories and the policy's settings.
QCoro::Task<BackupDocument> BackupDAO::snapshotTask(std::optional<QString> playlistName) const {
  auto future = db_;
  DatabasePtr db = co_await future.get();
  if (!useWorker_) co_return snapshotOf(db, playlistName);
  const QString folder = db->directory();
  const QString name = db->name();
  auto work = runInBackground([=] {
    InstanceGuard guard{openWorkerInstance(folder, name)};
    return snapshotOf(guard.db, playlistName);
  });
  co_return co_await std::move(work);
}

BackupDocument BackupDAO::snapshotOf(const DatabasePtr& db,
                                     const std::optional<QString>& playlistName) {
  // One read transaction covers all the tables, so no write in between can leave a playlist naming
  // a track the snapshot lacks.
  JsonValue root = db->readTxnSync([&] {
    TrackTable tracks;
    JsonValue::Array playlists;
    for (const auto& playlist : playlistDBs(db).where().findAll()) {
      if (PlaylistDAO::isReservedName(playlist.name)) continue;
      if (playlistName && playlist.name != *playlistName) continue;
      auto entries =
          playlistEntryDBs(db).filter().playlistIdEqualToAnyPosition(playlist.id).findAll();
      std::vector<store::Link<TrackDB>*> links;
      for (auto& entry : entries) links.push_back(&entry.track);
      store::Link<TrackDB>::loadAll(links);
      JsonValue::Array ids;
      QSet<QString> seen;
      for (const auto& entry : entries) {
        const TrackDB* track = entry.track.value();
        // An export fails on a broken reference rather than drop a song silently;
        // readLocalRecovery, by contrast, counts it and goes on.
        if (!track) {
          throw BackupStateError(QStringLiteral("Playlist ") + playlist.name +
                                 QStringLiteral(" contains a broken track reference."));
        }
        tracks.add(*track);
        // A track listed twice is written once, at its first place: a, b, a becomes a, b.
        if (seen.contains(track->mediaId)) continue;
        seen.insert(track->mediaId);
        ids.push_back(track->mediaId);
      }
      auto record = entities::playlistToJson(playlist);
      record.emplace_back(QStringLiteral("entries"), JsonValue(std::move(ids)));
      playlists.push_back(JsonValue(std::move(record)));
    }
    // Reserved playlists were skipped in the loop, so asking for one of them by name ends here as
    // well.
    if (playlistName && playlists.empty()) {
      throw BackupStateError(QStringLiteral("Playlist not found: ") + *playlistName);
    }
    JsonValue::Array history;
    if (!playlistName) {
      auto plays = playbackHistoryDBs(db).where().findAll();
      std::vector<store::Link<TrackDB>*> links;
      for (auto& play : plays) links.push_back(&play.track);
      store::Link<TrackDB>::loadAll(links);
      for (const auto& play : plays) {
        // Without a track there is no media id to write, so the play is left out.
        if (!play.track.value()) continue;
        tracks.add(*play.track.value());
        history.push_back(JsonValue(JsonValue::Members{
            {QStringLiteral("mediaId"), play.track.value()->mediaId},
            {QStringLiteral("playedAt"), formatBackupDate(play.playedAt)}}));
      }
    }
    // Built after the plays were read, because they add tracks of their own to the table that is
    // moved away here.
    JsonValue::Members members{
        {QStringLiteral("format"), QStringLiteral("corvane")},
        {QStringLiteral("schemaVersion"), 1},
        {QStringLiteral("kind"), playlistName ? QStringLiteral("playlist") : QStringLiteral("backup")},
        {QStringLiteral("createdAt"), formatBackupDate(DateTime::now())},
        {kTracks, JsonValue(std::move(tracks.records))},
        {kPlaylists, JsonValue(std::move(playlists))}};
    if (!playlistName) {
      JsonValue::Array searches;
      for (const auto& search : searchHistoryDBs(db).where().findAll()) {
        searches.push_back(JsonValue(JsonValue::Members{
            {QStringLiteral("query"), search.query},
            {QStringLiteral("lastSearched"), formatBackupDate(search.lastSearched)}}));
      }
      // Only the preferences of the policy leave the database; everything else in the settings
      // tables (keys, credentials, receipts, app state) stays behind.
      JsonValue::Array settings;
      // The policy tests the value as well as the name, so a preference with an unfit value is
      // left out too.
      for (const auto& setting : appSettingsStrDBs(db).where().findAll()) {
        if (!BackupSettingsPolicy::valid(setting.settingName, setting.settingValue)) continue;
        settings.push_back(JsonValue(JsonValue::Members{{QStringLiteral("key"), setting.settingName},
                                                        {QStringLiteral("value"), setting.settingValue}}));
      }
      for (const auto& setting : appSettingsBoolDBs(db).where().findAll()) {
        if (!BackupSettingsPolicy::valid(setting.settingName, setting.settingValue)) continue;
        settings.push_back(JsonValue(JsonValue::Members{{QStringLiteral("key"), setting.settingName},
                                                        {QStringLiteral("value"), setting.settingValue}}));
      }
      members.emplace_back(kHistory, JsonValue(std::move(history)));
      members.emplace_back(kSearchHistory, JsonValue(std::move(searches)));
      members.emplace_back(kSettings, JsonValue(std::move(settings)));
    }
    return JsonValue(std::move(members));
  });
  return BackupDocument::fromMap(root);
}

// Reserved playlists count as well, so a database that holds nothing but one of those already has
// library data.
QCoro::Task<bool> BackupDAO::hasLibraryData() const {
  auto future = db_;
  DatabasePtr db = co_await future.get();
  co_return playlistDBs(db).count() > 0 || trackDBs(db).count() > 0;
}

// The lenient counterpart of snapshotOf, for a database that may be damaged: it fills gaps and
// counts broken references where the snapshot throws. Plays, searches and settings are not read.
LibraryRecoveryPlan BackupDAO::readLocalRecovery(const DatabasePtr& db) {
  return db->readTxnSync([&] {
    std::vector<RecoveredTrack> tracks;
    QSet<QString> trackIds;
    for (const auto& track : trackDBs(db).where().findAll()) {
      if (trackIds.contains(track.mediaId)) continue;
      trackIds.insert(track.mediaId);
      TrackDB copy = track;
      // A track without a title goes by its media id. The change is made on a copy and does not
      // reach the database.
      if (copy.title.trimmed().isEmpty()) copy.title = copy.mediaId;
      tracks.push_back({copy.mediaId, entities::trackToJson(copy)});
    }
    JsonValue::Array playlists;
    qint64 broken = 0;
    for (const auto& playlist : playlistDBs(db).where().findAll()) {
      if (PlaylistDAO::isReservedName(playlist.name)) continue;
      auto entries =
          playlistEntryDBs(db).filter().playlistIdEqualToAnyPosition(playlist.id).findAll();
      std::vector<store::Link<TrackDB>*> links;
      for (auto& entry : entries) links.push_back(&entry.track);
      store::Link<TrackDB>::loadAll(links);
      JsonValue::Array ids;
      QSet<QString> seen;
      for (const auto& entry : entries) {
        const TrackDB* track = entry.track.value();
        if (!track) {
          ++broken;
          continue;
        }
        if (seen.contains(track->mediaId)) continue;
        seen.insert(track->mediaId);
        ids.push_back(track->mediaId);
      }
      auto record = entities::playlistToJson(playlist);
      record.emplace_back(QStringLiteral("entries"), JsonValue(std::move(ids)));
      playlists.push_back(JsonValue(std::move(record)));
    }
    QList<RecoveredDownload> downloads;
    for (const auto& download : downloadDBs(db).where().findAll()) {
      // A download whose track row is gone gets a minimal record, titled by its file name or else
      // its media id. checkImportRequest refuses a recovered download that has no track in the
      // document.
      if (!trackIds.contains(download.mediaId)) {
        trackIds.insert(download.mediaId);
        const QString title = download.fileName.isEmpty() ? download.mediaId : download.fileName;
        tracks.push_back({download.mediaId,
                          JsonValue(JsonValue::Members{{QStringLiteral("mediaId"), download.mediaId},
                                                       {QStringLiteral("title"), title}})});
      }
      downloads.push_back(
          {download.mediaId, download.fileName, download.filePath, download.lastDownloaded});
    }
    return recoveryPlan(tracks, playlists, downloads, broken);
  });
}

// Makes a document out of what was read and sees to it that no track is left outside: an import
// stores only tracks that something refers to, so the remaining ones are gathered in a playlist of
// their own.
LibraryRecoveryPlan BackupDAO::recoveryPlan(const std::vector<RecoveredTrack>& tracks,
                                            const JsonValue::Array& playlists,
                                            QList<RecoveredDownload> downloads,
                                            qint64 brokenReferences) {
  QSet<QString> referenced;
  QSet<QString> names;
  for (const auto& playlist : playlists) {
    // Kept in lower case, so that the name chosen below differs from the others by more than its
    // capitals.
    names.insert(playlist[QStringLiteral("name")].toString().toLower());
    for (const auto& entry : playlist[QStringLiteral("entries")].items()) {
      referenced.insert(entry.toString());
    }
  }
  // Downloads get their place in recoverDownloads, so they do not count as left over.
  for (const auto& download : downloads) referenced.insert(download.mediaId);
  JsonValue::Array trackRecords;
  JsonValue::Array orphans;
  for (const auto& track : tracks) {
    trackRecords.push_back(track.record);
    if (!referenced.contains(track.mediaId)) orphans.push_back(track.mediaId);
  }
  JsonValue::Array allPlaylists = playlists;
  if (!orphans.empty()) {
    QString name = QStringLiteral("Recovered tracks");
    // If a playlist "recovered tracks" exists, the new one is called "Recovered tracks (1)", then
    // (2) and so on until a name is free.
    for (qint64 n = 1; names.contains(name.toLower()); ++n) {
      name = QStringLiteral("Recovered tracks (%1)").arg(n);
    }
    allPlaylists.push_back(JsonValue(JsonValue::Members{
        {QStringLiteral("name"), name},
        {QStringLiteral("type"), QStringLiteral("userPlaylist")},
        {QStringLiteral("entries"), JsonValue(std::move(orphans))}}));
  }
  JsonValue root(JsonValue::Members{{QStringLiteral("format"), QStringLiteral("corvane")},
                                    {QStringLiteral("schemaVersion"), 1},
                                    {QStringLiteral("kind"), QStringLiteral("backup")},
                                    {QStringLiteral("sourceFormat"), QStringLiteral("legacy")},
                                    {kTracks, JsonValue(std::move(trackRecords))},
                                    {kPlaylists, JsonValue(std::move(allPlaylists))}});
  return LibraryRecoveryPlan{BackupDocument::fromMap(root), std::move(downloads), 0,
                             brokenReferences};
}

QCoro::Task<LibraryRecoveryPlan> BackupDAO::readRecoveryFile(QString path, QString appSupportDir,
                                                             QString documentsDir) {
  auto work = runInBackground([=] {
    const QFileInfo file(path);
    // A folder or missing path, an empty file and one above the size limit are refused before
    // anything is copied.
    if (!file.isFile() || file.size() <= 0 || file.size() > maxRecoveryFileBytes) {
      throw BackupFormatError(QStringLiteral("Empty or oversized recovery database."));
    }
    const QString staging = QDir(appSupportDir).filePath(QStringLiteral("import_staging"));
    if (!QDir().mkpath(staging)) {
      throw FileSystemError(QStringLiteral("Cannot create the folder ") + staging);
    }
    // The folder and the copy in it are removed when `temp` goes out of scope, on an error too.
    // The work is done on the copy, so the user's file is not opened as a database.
    QTemporaryDir temp(QDir(staging).filePath(QStringLiteral("snapshot_recovery_XXXXXX")));
    if (!temp.isValid()) throw FileSystemError(temp.errorString());
    // Taken from the random folder name, so two recoveries do not share an instance name. The copy
    // must be named after the instance, with the store's extension, for the open to find it.
    const QString instance = QStringLiteral("recovery_") + QFileInfo(temp.path()).fileName();
    const QString copy = QDir(temp.path()).filePath(
        instance + u'.' + QLatin1String(store::Database::fileExtension));
    if (!QFile::copy(path, copy)) {
      throw FileSystemError(QStringLiteral("Cannot copy the recovery database ") + path);
    }
    // The inner function ends the guard's life before the next step, so the instance is closed
    // well before the temporary folder is deleted.
    LibraryRecoveryPlan plan = [&] {
      InstanceGuard guard{openWorkerInstance(temp.path(), instance)};
      return readLocalRecovery(guard.db);
    }();
    // Downloads without a track were given a record, so a database that holds only downloads still
    // passes.
    if (plan.document.trackCount() == 0 && plan.document.playlistCount() == 0) {
      throw BackupFormatError(QStringLiteral(
          "No supported v3 library data found. Pre-v3 database migration is retired."));
    }
    // Each record gets the folder where its file is now; a file found nowhere keeps the stored
    // folder and counts as unavailable.
    const DownloadFileResolver resolver(appSupportDir, documentsDir);
    for (auto& download : plan.downloads) {
      auto lookup = resolver.resolve(download.filePath, download.fileName);
      // This function is no coroutine and cannot await; waitFor blocks the worker until the lookup
      // has its answer.
      const std::optional<QString> found = QCoro::waitFor(lookup);
      if (!found) {
        ++plan.unavailableFiles;
        continue;
      }
      // A document folder is answered as itself, a file by its full path.
      const QFileInfo where(*found);
      // The record keeps a folder, not a file: "/music/a.m4a" is stored as "/music", with the name
      // left in fileName.
      download.filePath = where.isFile() ? where.absolutePath() : *found;
    }
    return plan;
  });
  co_return co_await std::move(work);
}

}  // namespace corvane::app::backup

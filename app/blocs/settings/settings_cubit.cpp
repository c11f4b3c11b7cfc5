/*
 * Loads the settings from a key-value store into one state, brings some of them into a normal form
 * and writes changes back. _initSettings() starts the reads, collects them, fills in defaults and
 * publishes a loaded state. Most setters start a write and change the state without waiting for
 * it; setDownPath(), setAutoPlay(), setAutoResolveUnavailableTracks() and setAutoBackup() wait for
 * the write first. Both ways end in publish(), which drops a state equal to the current one.
 */
#include "app/blocs/settings/settings_cubit.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <algorithm>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/utils/country_info.h"

namespace corvane::app {

namespace {

constexpr const char* kSettingsCubitLog = "SettingsCubit";

namespace key {
// The names under which the values are stored. Renaming one cuts the app off from the value saved
// before, so the setting falls back to its default.
const QString autoUpdateNotify = QStringLiteral("auto_update_notify");
const QString autoSlideCharts = QStringLiteral("auto_slide_charts");
const QString downloadPath = QStringLiteral("downloadPath");
const QString downloadQuality = QStringLiteral("downloadQuality");
const QString streamQuality = QStringLiteral("streamQuality");
const QString historyCleanup = QStringLiteral("autoHistoryCleanupTime");
const QString lastFMScrobble = QStringLiteral("lastFMScrobble");
const QString autoPlay = QStringLiteral("autoPlaySimilarItems");
const QString autoResolve = QStringLiteral("autoResolveUnavailableTracks");
const QString lastFMPicks = QStringLiteral("lastFMUIPicks");
const QString autoBackup = QStringLiteral("autoBackup");
const QString autoGetCountry = QStringLiteral("autoGetCountry");
const QString languageCode = QStringLiteral("languageCode");
const QString countryCode = QStringLiteral("countryCode");
const QString autoSaveLyrics = QStringLiteral("autoSaveLyrics");
const QString chartShowMap = QStringLiteral("chartShowMap");
const QString crossfade = QStringLiteral("crossfadeDuration");
const QString eqEnabled = QStringLiteral("eqEnabled");
const QString eqBandGains = QStringLiteral("eqBandGains");
const QString eqPreset = QStringLiteral("eqPreset");
const QString eqSource = QStringLiteral("eqSource");
const QString homePluginId = QStringLiteral("homePluginId");
const QString searchPluginId = QStringLiteral("searchPluginId");
const QString resolverPriority = QStringLiteral("resolverPriority");
const QString lyricsPriority = QStringLiteral("lyricsPriority");
// SearchSuggestionBloc reads the same name from the store by itself, so the two must stay equal.
const QString suggestionPluginId = QStringLiteral("suggestionPluginId");
}  // namespace key

// A read whose failure counts as an absent value.
QCoro::Task<std::optional<QString>> readStr(SettingsRepository repository, QString name,
                                            std::optional<QString> defaultValue = std::nullopt) {
  // logged() gives an outer optional that is empty on failure, around the inner one that is empty
  // when nothing is stored; both end as nullopt. A failed read does not yield defaultValue, which
  // is why _initSettings() names some defaults twice.
  auto read = logged(kSettingsCubitLog, QStringLiteral("Failed to read setting %1: ").arg(name),
                     repository.getSettingStr(name, std::move(defaultValue)));
  co_return (co_await read).value_or(std::nullopt);
}

// Takes no default, so the caller decides what an absent or unreadable flag means.
QCoro::Task<std::optional<bool>> readBool(SettingsRepository repository, QString name) {
  auto read = logged(kSettingsCubitLog, QStringLiteral("Failed to read setting %1: ").arg(name),
                     repository.getSettingBool(name));
  co_return (co_await read).value_or(std::nullopt);
}

// Reads titles mapped to flags: {"A":true,"B":false} gives two entries, while {"A":true,"B":1}
// gives an empty map. Absent text, broken JSON and JSON that is not an object also give an empty
// map.
QMap<QString, bool> decodeChartMap(const std::optional<QString>& text) {
  QMap<QString, bool> map;
  if (!text) return map;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isObject()) return map;
  const QJsonObject object = doc.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // A value that is not a boolean makes the whole map unusable.
    if (!it.value().isBool()) return {};
    map.insert(it.key(), it.value().toBool());
  }
  return map;
}

// Writes the form that decodeChartMap() reads.
QString encodeChartMap(const QMap<QString, bool>& map) {
  QJsonObject object;
  for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), it.value());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Reads whole seconds and holds them to 0 to 12. " 5 " gives 5, "20" gives 12 and "-3" gives 0;
// absent text, "abc" and "5.5" do not parse and give 2.
std::int64_t decodeCrossfade(const std::optional<QString>& text) {
  bool ok = false;
  const qlonglong parsed = text.value_or(QString()).trimmed().toLongLong(&ok, 10);
  const std::int64_t seconds = ok ? parsed : 2;
  return std::clamp<std::int64_t>(seconds, 0, 12);
}

// Yields ten gains in every case. Broken JSON, something other than a list or an element that is
// not a number is logged and gives zeros. A list of numbers with another length, say 9, gives
// zeros without a log entry.
QList<double> decodeBandGains(const std::optional<QString>& text) {
  const QList<double> zeros(10, 0.0);
  if (!text) return zeros;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  QString problem;
  if (error.error != QJsonParseError::NoError) {
    problem = error.errorString();
  } else if (!doc.isArray()) {
    problem = QStringLiteral("not a list");
  } else {
    QList<double> gains;
    for (const QJsonValue& v : doc.array()) {
      if (!v.isDouble()) {
        problem = QStringLiteral("an element is not a number");
        break;
      }
      gains << v.toDouble();
    }
    // An empty problem means that the whole list was read; otherwise the partly filled gains are
    // dropped.
    if (problem.isEmpty()) return gains.size() == 10 ? gains : zeros;
  }
  log::warning(kSettingsCubitLog, QStringLiteral("Failed to decode EQ gains: ") + problem);
  return zeros;
}

QString encodeList(const QJsonArray& array) {
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// Keeps the stored order, which is the priority. One element that is not a string empties the
// whole list, so ["a",1] gives no ids rather than just "a".
QStringList decodeIdList(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
  if (!doc.isArray()) return {};
  QStringList ids;
  for (const QJsonValue& v : doc.array()) {
    if (!v.isString()) return {};
    ids << v.toString();
  }
  return ids;
}

// Anything other than exactly "device", absent text included, becomes "builtin".
QString normalEqSource(const std::optional<QString>& text) {
  return text == QStringLiteral("device") ? QStringLiteral("device") : QStringLiteral("builtin");
}

}  // namespace

// Maps stored labels and bit rates to the three labels the state uses. " 320kbps " is trimmed and
// matches the high list, giving "High"; "Medium" stays "Medium". Absent or unknown text gives the
// fallback unchanged.
QString SettingsCubit::normalizeQualityLabel(const std::optional<QString>& stored,
                                             const QString& fallback) {
  const QString form = stored.value_or(QString()).trimmed().toLower();
  static const QStringList low = {"low", "96 kbps", "96kbps", "64 kbps", "64kbps"};
  static const QStringList medium = {"medium", "160 kbps", "160kbps", "128 kbps", "128kbps"};
  static const QStringList high = {"high", "320 kbps", "320kbps", "256 kbps", "256kbps"};
  if (low.contains(form)) return QStringLiteral("Low");
  if (medium.contains(form)) return QStringLiteral("Medium");
  if (high.contains(form)) return QStringLiteral("High");
  return fallback;
}

SettingsCubit::SettingsCubit(SettingsRepository repository, AutoBackupCheck automaticIfDue,
                             QObject* parent)
    : Cubit(SettingsState::initial(), Publishing::currentThenChanges(), parent),
      repository_(std::move(repository)),
      automaticIfDue_(std::move(automaticIfDue)) {
  // A QCoro task starts when it is called and goes on after its handle is gone, so the constructor
  // does not wait. The load gets its own copy of the repository and a QPointer, which lets it
  // outlast the cubit.
  auto load = _initSettings(repository_, this);
  // Runs beside the load and does not depend on its result.
  auto backup = _autoBackupWithGate(automaticIfDue_);
}

SettingsCubit::~SettingsCubit() { close(); }

void SettingsCubit::close() { Cubit::close(); }

// Repeats the full load, write-backs included. Listeners hear of it only if some value differs,
// thanks to the comparison in publish().
QCoro::Task<> SettingsCubit::reloadSettings() {
  auto load = _initSettings(repository_, this);
  co_await load;
}

// An empty callback means there is nothing to check. The autoBackup setting is not read here, so
// the callback runs whatever it holds. A failure is logged and does not reach the caller.
QCoro::Task<> SettingsCubit::_autoBackupWithGate(AutoBackupCheck automaticIfDue) {
  if (!automaticIfDue) co_return;
  auto check =
      logged(kSettingsCubitLog, QStringLiteral("Auto-backup check failed: "), automaticIfDue);
  co_await check;
}

// Finds the download folder and, on the first run, stores it, so later loads use that same folder
// even if the system's location changes.
QCoro::Task<QString> SettingsCubit::_resolveDownPath(SettingsRepository repository) {
  const auto resolve = [&]() -> QCoro::Task<QString> {
    auto read = repository.getSettingStr(key::downloadPath);
    const std::optional<QString> stored = co_await read;
    // Any stored text wins, so the system folders are asked for only when the setting is absent.
    if (stored) co_return *stored;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
      folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Caught by logged() below and turned into an empty path. A failed write ends the same way, so
    // a folder returned from here has also been stored.
    if (folder.isEmpty()) throw std::runtime_error("no Downloads or documents folder");
    auto write = repository.putSettingStr(key::downloadPath, folder);
    co_await write;
    co_return folder;
  };
  auto resolving = logged(kSettingsCubitLog, QStringLiteral("_resolveDownPath failed: "), resolve);
  co_return (co_await resolving).value_or(QString());
}

// The write is already under way when it is passed in, and the name serves only the log text.
void SettingsCubit::detach(QCoro::Task<> write, QString name) {
  // Runs on by itself; a write that fails is only logged.
  auto storing = logged(kSettingsCubitLog, QStringLiteral("Failed to store setting %1: ").arg(name),
                        std::move(write));
}

// Uses the cubit only at the very end, through self. The cubit may therefore disappear during the
// waits; the values still get their normal forms in the store, and just the publishing is left
// out.
QCoro::Task<> SettingsCubit::_initSettings(SettingsRepository repo, QPointer<SettingsCubit> self) {
  // Every read starts before the first is awaited.
  auto autoUpdateNotify = readBool(repo, key::autoUpdateNotify);
  auto autoSlideCharts = readBool(repo, key::autoSlideCharts);
  auto downPath = _resolveDownPath(repo);
  auto downQuality = readStr(repo, key::downloadQuality, QStringLiteral("Medium"));
  auto strmQuality = readStr(repo, key::streamQuality);
  auto historyClearTime = readStr(repo, key::historyCleanup);
  auto lastFMScrobble = readBool(repo, key::lastFMScrobble);
  auto autoPlay = readBool(repo, key::autoPlay);
  auto autoResolve = readBool(repo, key::autoResolve);
  auto lFMPicks = readBool(repo, key::lastFMPicks);
  auto autoBackup = readBool(repo, key::autoBackup);
  auto autoGetCountry = readBool(repo, key::autoGetCountry);
  auto languageCode = readStr(repo, key::languageCode);
  auto countryCode = readStr(repo, key::countryCode);
  auto autoSaveLyrics = readBool(repo, key::autoSaveLyrics);
  auto chartMap = readStr(repo, key::chartShowMap);
  auto crossfade = readStr(repo, key::crossfade);
  auto eqEnabled = readBool(repo, key::eqEnabled);
  auto eqBandGains = readStr(repo, key::eqBandGains);
  auto eqPreset = readStr(repo, key::eqPreset, QStringLiteral("Flat"));
  auto eqSource = readStr(repo, key::eqSource, QStringLiteral("builtin"));
  auto homePluginId = readStr(repo, key::homePluginId, QString());
  auto searchPluginId = readStr(repo, key::searchPluginId, QString());
  auto resolverPriority = readStr(repo, key::resolverPriority, QStringLiteral("[]"));
  auto lyricsPriority = readStr(repo, key::lyricsPriority, QStringLiteral("[]"));
  auto suggestionPluginId = readStr(repo, key::suggestionPluginId, QString());

  SettingsState s;
  s.isLoaded = true;
  // Here and below, value_or covers an absent value and a failed read alike.
  s.autoUpdateNotify = (co_await autoUpdateNotify).value_or(true);
  s.autoSlideCharts = (co_await autoSlideCharts).value_or(true);
  s.downPath = co_await downPath;
  const auto storedDownQuality = co_await downQuality;
  const auto storedStrmQuality = co_await strmQuality;
  // Stays text, a number of days, in the state as well as in the store.
  s.historyClearTime = (co_await historyClearTime).value_or(QStringLiteral("30"));
  s.lastFMScrobble = (co_await lastFMScrobble).value_or(false);
  s.autoPlay = (co_await autoPlay).value_or(true);
  s.autoResolveUnavailableTracks = (co_await autoResolve).value_or(true);
  s.lFMPicks = (co_await lFMPicks).value_or(false);
  s.autoBackup = (co_await autoBackup).value_or(false);
  s.autoGetCountry = (co_await autoGetCountry).value_or(true);
  s.languageCode = (co_await languageCode).value_or(QString());
  const auto storedCountry = co_await countryCode;
  s.autoSaveLyrics = (co_await autoSaveLyrics).value_or(false);
  const auto storedChartMap = co_await chartMap;
  const auto storedCrossfade = co_await crossfade;
  s.eqEnabled = (co_await eqEnabled).value_or(false);
  const auto storedGains = co_await eqBandGains;
  // The default is repeated because a failed read gives nullopt in spite of the default passed to
  // readStr().
  s.eqPreset = (co_await eqPreset).value_or(QStringLiteral("Flat"));
  const auto storedEqSource = co_await eqSource;
  s.homePluginId = (co_await homePluginId).value_or(QString());
  s.searchPluginId = (co_await searchPluginId).value_or(QString());
  const auto storedResolvers = co_await resolverPriority;
  const auto storedLyrics = co_await lyricsPriority;
  s.suggestionPluginId = (co_await suggestionPluginId).value_or(QString());

  // Normal forms, written back where the stored text differs; nobody waits for those writes.
  s.downQuality = normalizeQualityLabel(storedDownQuality, QStringLiteral("Medium"));
  // With "320 kbps" stored the label is "High", the texts differ and the label is written. The
  // next load then finds "High" and writes nothing.
  if (storedDownQuality != s.downQuality)
    detach(repo.putSettingStr(key::downloadQuality, s.downQuality), key::downloadQuality);
  s.strmQuality = normalizeQualityLabel(storedStrmQuality, QStringLiteral("High"));
  // This read has no default, and an empty optional differs from any text, so a first load also
  // stores "High".
  if (storedStrmQuality != s.strmQuality)
    detach(repo.putSettingStr(key::streamQuality, s.strmQuality), key::streamQuality);
  s.chartMap = decodeChartMap(storedChartMap);
  s.crossfadeDuration = decodeCrossfade(storedCrossfade);
  const QString crossfadeText = QString::number(s.crossfadeDuration);
  // Compares text, not numbers: "20" is clamped and replaced by "12", " 5" becomes "5", and an
  // absent value is stored as "2".
  if (storedCrossfade != crossfadeText)
    detach(repo.putSettingStr(key::crossfade, crossfadeText), key::crossfade);
  // From here on, defaults and normal forms reach only the state. The stored text stays as it was
  // until a setter replaces it.
  s.eqBandGains = decodeBandGains(storedGains);
  s.resolverPriority = decodeIdList(storedResolvers);
  s.lyricsPriority = decodeIdList(storedLyrics);
  s.countryCode = CountryInfoService::normalizeCountryCode(storedCountry);
  // An empty result from the normalising leaves no usable code, so "IN" takes its place.
  if (s.countryCode.isEmpty()) s.countryCode = QStringLiteral("IN");
  s.eqSource = normalEqSource(storedEqSource);

  // The null test comes first, since isClosed() needs a living cubit.
  if (!self || self->isClosed()) co_return;
  self->publish(std::move(s));
}

// The one place where a state leaves the cubit. A closed cubit and an unchanged state are both
// silent, so setting a value again causes no new notice. Listeners of the state are served before
// the signal goes out.
void SettingsCubit::publish(SettingsState next) {
  if (isClosed() || next == state()) return;
  emitState(std::move(next));
  // Reads the state back, because next has been moved from.
  Q_EMIT stateChanged(state());
}

// The change works on a copy, so publish() can still compare it with the current state.
void SettingsCubit::update(const std::function<void(SettingsState&)>& change) {
  publish(state().copyWith(change));
}

// Like the other setters that use detach(), this shows the new value without waiting for the
// store. If the write fails, the value stays in the state until the next load brings back the
// stored one.
void SettingsCubit::setAutoUpdateNotify(bool value) {
  detach(repository_.putSettingBool(key::autoUpdateNotify, value), key::autoUpdateNotify);
  update([&](SettingsState& s) { s.autoUpdateNotify = value; });
}

void SettingsCubit::setAutoSlideCharts(bool value) {
  detach(repository_.putSettingBool(key::autoSlideCharts, value), key::autoSlideCharts);
  update([&](SettingsState& s) { s.autoSlideCharts = value; });
}

// The state follows only after a successful write: a failure reaches the awaiting caller and
// leaves the old path in place. The path is taken by value so that it lives through the wait, and
// self tells whether the cubit does too.
QCoro::Task<> SettingsCubit::setDownPath(QString path) {
  QPointer<SettingsCubit> self = this;
  auto write = repository_.putSettingStr(key::downloadPath, path);
  co_await write;
  if (self) self->update([&](SettingsState& s) { s.downPath = path; });
}

// Looks for a folder in the same order as _resolveDownPath(), but replaces a stored path instead
// of keeping it.
QCoro::Task<> SettingsCubit::resetDownPath() {
  QPointer<SettingsCubit> self = this;
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty())
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  auto set = setDownPath(folder);
  co_await set;
}

void SettingsCubit::setDownQuality(const QString& quality) {
  // Uses the same fallback as the load, so the stored label needs no rewriting later; "160 kbps"
  // is stored as "Medium".
  const QString label = normalizeQualityLabel(quality, QStringLiteral("Medium"));
  detach(repository_.putSettingStr(key::downloadQuality, label), key::downloadQuality);
  update([&](SettingsState& s) { s.downQuality = label; });
}

void SettingsCubit::setStrmQuality(const QString& quality) {
  // The fallback here is "High", as in the load, and not the "Medium" of downloads.
  const QString label = normalizeQualityLabel(quality, QStringLiteral("High"));
  detach(repository_.putSettingStr(key::streamQuality, label), key::streamQuality);
  update([&](SettingsState& s) { s.strmQuality = label; });
}

void SettingsCubit::setHistoryClearTime(const QString& days) {
  detach(repository_.putSettingStr(key::historyCleanup, days), key::historyCleanup);
  update([&](SettingsState& s) { s.historyClearTime = days; });
}

void SettingsCubit::setLastFMScrobble(bool value) {
  detach(repository_.putSettingBool(key::lastFMScrobble, value), key::lastFMScrobble);
  update([&](SettingsState& s) { s.lastFMScrobble = value; });
}

// Stored as lastFMUIPicks and held in the state as lFMPicks; all three names mean one setting.
void SettingsCubit::setLastFMExpore(bool value) {
  detach(repository_.putSettingBool(key::lastFMPicks, value), key::lastFMPicks);
  update([&](SettingsState& s) { s.lFMPicks = value; });
}

// A caller that awaits this knows that the value is stored, and gets the exception if it is not.
// The state changes only after that.
QCoro::Task<> SettingsCubit::setAutoPlay(bool value) {
  QPointer<SettingsCubit> self = this;
  auto write = repository_.putSettingBool(key::autoPlay, value);
  co_await write;
  if (self) self->update([&](SettingsState& s) { s.autoPlay = value; });
}

// Waits for the store in the same way as setAutoPlay().
QCoro::Task<> SettingsCubit::setAutoResolveUnavailableTracks(bool value) {
  QPointer<SettingsCubit> self = this;
  auto write = repository_.putSettingBool(key::autoResolve, value);
  co_await write;
  if (self) self->update([&](SettingsState& s) { s.autoResolveUnavailableTracks = value; });
}

QCoro::Task<> SettingsCubit::setAutoBackup(bool value) {
  QPointer<SettingsCubit> self = this;
  // Copied before the wait, because the member is gone if the cubit is destroyed meanwhile.
  AutoBackupCheck check = automaticIfDue_;
  auto write = repository_.putSettingBool(key::autoBackup, value);
  co_await write;
  if (self) self->update([&](SettingsState& s) { s.autoBackup = value; });
  // Switching on runs a check right away, and only after the write, so a check that reads the
  // setting finds the new value. Switching off runs none.
  if (value) {
    auto gate = _autoBackupWithGate(check);
    co_await gate;
  }
}

void SettingsCubit::setAutoGetCountry(bool value) {
  detach(repository_.putSettingBool(key::autoGetCountry, value), key::autoGetCountry);
  update([&](SettingsState& s) { s.autoGetCountry = value; });
}

void SettingsCubit::setLanguageCode(const QString& code) {
  detach(repository_.putSettingStr(key::languageCode, code), key::languageCode);
  update([&](SettingsState& s) { s.languageCode = code; });
}

// The code is stored and shown as given; the normalising takes place when the settings are loaded.
void SettingsCubit::setCountryCode(const QString& code) {
  detach(repository_.putSettingStr(key::countryCode, code), key::countryCode);
  update([&](SettingsState& s) { s.countryCode = code; });
}

void SettingsCubit::setAutoSaveLyrics(bool value) {
  detach(repository_.putSettingBool(key::autoSaveLyrics, value), key::autoSaveLyrics);
  update([&](SettingsState& s) { s.autoSaveLyrics = value; });
}

// All charts share one stored text, so the change is made on a copy of the current map and the
// whole map is written. With {"A":true}, hiding "B" stores {"A":true,"B":false}. As the state
// changes at once, a second call builds on the first.
void SettingsCubit::setChartShow(const QString& chartTitle, bool shown) {
  QMap<QString, bool> map = state().chartMap;
  map.insert(chartTitle, shown);
  detach(repository_.putSettingStr(key::chartShowMap, encodeChartMap(map)), key::chartShowMap);
  update([&](SettingsState& s) { s.chartMap = map; });
}

void SettingsCubit::setCrossfadeDuration(std::int64_t seconds) {
  detach(repository_.putSettingStr(key::crossfade, QString::number(seconds)), key::crossfade);
  update([&](SettingsState& s) { s.crossfadeDuration = seconds; });
}

void SettingsCubit::setEqEnabled(bool value) {
  detach(repository_.putSettingBool(key::eqEnabled, value), key::eqEnabled);
  update([&](SettingsState& s) { s.eqEnabled = value; });
}

// Stored as a JSON list in band order, the form decodeBandGains() reads.
void SettingsCubit::setEqBandGains(const QList<double>& gains) {
  QJsonArray array;
  for (double g : gains) array.append(g);
  detach(repository_.putSettingStr(key::eqBandGains, encodeList(array)), key::eqBandGains);
  update([&](SettingsState& s) { s.eqBandGains = gains; });
}

void SettingsCubit::setEqPreset(const QString& preset) {
  detach(repository_.putSettingStr(key::eqPreset, preset), key::eqPreset);
  update([&](SettingsState& s) { s.eqPreset = preset; });
}

void SettingsCubit::setEqSource(const QString& source) {
  // Made normal before both the write and the update, so store and state agree; an unknown source
  // becomes "builtin" in both.
  const QString normal = normalEqSource(source);
  detach(repository_.putSettingStr(key::eqSource, normal), key::eqSource);
  update([&](SettingsState& s) { s.eqSource = normal; });
}

// An empty id is also what a load gives when none is stored.
void SettingsCubit::setHomePluginId(const QString& pluginId) {
  detach(repository_.putSettingStr(key::homePluginId, pluginId), key::homePluginId);
  update([&](SettingsState& s) { s.homePluginId = pluginId; });
}

void SettingsCubit::setSearchPluginId(const QString& pluginId) {
  detach(repository_.putSettingStr(key::searchPluginId, pluginId), key::searchPluginId);
  update([&](SettingsState& s) { s.searchPluginId = pluginId; });
}

// The suggestion bloc picks this up from the store on its next fetch, not from this state.
void SettingsCubit::setSuggestionPluginId(const QString& pluginId) {
  detach(repository_.putSettingStr(key::suggestionPluginId, pluginId), key::suggestionPluginId);
  update([&](SettingsState& s) { s.suggestionPluginId = pluginId; });
}

// The order of the ids is the priority, so it is kept: "a" before "b" is stored as ["a","b"],
// which decodeIdList() reads back in that order.
void SettingsCubit::setResolverPriority(const QStringList& pluginIds) {
  detach(repository_.putSettingStr(key::resolverPriority,
                                   encodeList(QJsonArray::fromStringList(pluginIds))),
         key::resolverPriority);
  update([&](SettingsState& s) { s.resolverPriority = pluginIds; });
}

// Same form as the resolver list, under its own name, so the two orders are independent.
void SettingsCubit::setLyricsPriority(const QStringList& pluginIds) {
  detach(repository_.putSettingStr(key::lyricsPriority,
                                   encodeList(QJsonArray::fromStringList(pluginIds))),
         key::lyricsPriority);
  update([&](SettingsState& s) { s.lyricsPriority = pluginIds; });
}

// Writes any name straight to the store and leaves the state alone; a setting held in the state
// shows the new value after reloadSettings(). A failed write reaches the caller.
QCoro::Task<> SettingsCubit::putSettingStr(QString name, QString value) {
  auto write = repository_.putSettingStr(std::move(name), std::move(value));
  co_await write;
}

}  // namespace corvane::app

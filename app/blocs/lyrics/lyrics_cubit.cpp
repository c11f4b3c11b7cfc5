/*
 * Follows the player's current item and finds its lyrics, publishing each stage as a state.
 * getLyrics() tries the database, then walks the plug-ins in the order given by loadPriority(),
 * asking each with several spellings of the metadata before searching and scoring hits.
 * requestCounter_ is shared by all lookups: each takes a new number and, after a wait, stops if
 * the number has moved on. Found lyrics are published first and stored afterwards. setLyricsToDB()
 * and deleteLyricsFromDB() write first, and update the same state only when it shows their track.
 */
#include "app/blocs/lyrics/lyrics_cubit.h"

#include "app/core/utils/settle.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/bridge/generated/api.h"
#include "app/core/adapters/track_adapter.h"
#include "app/core/constants/sentinel_values.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/lyrics_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/meta_resolver/cross_plugin_resolver.h"
#include "app/core/log/named_log.h"
#include "app/services/player/player_errors.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app::blocs {

using namespace bridge;
using app::Lyrics;
using app::LyricsProvider;

namespace {

constexpr const char* kLyricsCubitLog = "LyricsCubit";
// Lets a hit through on its title but not without it: in scoreLyricsMatch() two title similarities
// of 1 give 0.38 + 0.2 = 0.58, while artist, album and duration at 1 plus the sync bonus give only
// 0.26 + 0.08 + 0.08 + 0.03 = 0.45.
constexpr double kMinimumHitScore = 0.56;

void log(const QString& message) { log::info(kLyricsCubitLog, message); }

Lyrics placeholder(const QString& title) {
  return Lyrics(QString(), QStringLiteral("id"), QString(), LyricsProvider::none, title);
}

QString collapseSpaces(const QString& text) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  return QString(text).replace(spaces, QStringLiteral(" "));
}

QString trimRight(const QString& text) {
  int end = text.size();
  while (end > 0 && text[end - 1].isSpace()) --end;
  return text.left(end);
}

QStringList artistNames(const Track& track) {
  QStringList names;
  for (const auto& a : track.artists().get()) names << a.name();
  return names;
}

QString artistStr(const Track& track) { return artistNames(track).join(QStringLiteral(", ")); }

using plugins::CrossPluginResolver;

// Cuts `token` off the end of `text`, ignoring case, along with the separators it leaves behind:
// "Song - Ann" with "ann" becomes "Song -" and then "Song". Without a match the text comes back
// unchanged, and a text that is nothing but the token comes back empty.
QString removeTrailingTokenIgnoreCase(const QString& text, const QString& token) {
  const QString t = trimRight(text);
  const QString tok = token.trimmed();
  if (t.isEmpty() || tok.isEmpty() || !t.toLower().endsWith(tok.toLower())) return text;
  QString rest = trimRight(t.left(t.size() - tok.size()));
  while (!rest.isEmpty() && (rest.endsWith(',') || rest.endsWith('-') || rest.endsWith('|')))
    rest = trimRight(rest.left(rest.size() - 1));
  return rest;
}

Lyrics toLyrics(const PluginLyrics& lyrics, const Track& track) {
  return pluginLyricsToLyrics(
      lyrics, track.album() ? std::optional<QString>(track.album()->title()) : std::nullopt,
      artistStr(track), track.durationMs(), track.id(), track.title());
}

}  // namespace

LyricsState LyricsState::initial() {
  return {LyricsStateKind::initial, placeholder(QString()), trackNull()};
}
LyricsState LyricsState::loading(const Track& track) {
  return {LyricsStateKind::loading, placeholder(QStringLiteral("loading")), track};
}
LyricsState LyricsState::loaded(const Lyrics& lyrics, const Track& track) {
  return {LyricsStateKind::loaded, lyrics, track};
}
LyricsState LyricsState::error(const Track& track) {
  return {LyricsStateKind::error, placeholder(QStringLiteral("Error")), track};
}
LyricsState LyricsState::noPlugin(const Track& track) {
  return {LyricsStateKind::noPlugin, placeholder(QStringLiteral("Error")), track};
}

LyricsCubit::LyricsCubit(CorvanePlayerCubit* playerCubit, db::DbFuture db,
                         plugins::PluginService* plugins)
    : Cubit<LyricsState>(LyricsState::initial(), Publishing::currentThenChanges()),
      db_(std::move(db)),
      plugins_(plugins) {
  if (!playerCubit) return;
  mediaItemSubscription_ = playerCubit->musicPlayer().mediaItem.listen(
      [this](const std::optional<platform::MediaItem>& item) {
        // The task is dropped at once and the lookup runs on by itself; a later item overtakes it
        // through the request counter.
        if (item) auto lookup = getLyrics(mediaItemToTrack(*item));
      });
}

LyricsCubit::~LyricsCubit() { ++requestCounter_; }

void LyricsCubit::close() {
  // Makes waiting lookups stale, so that they publish nothing after the close.
  ++requestCounter_;
  mediaItemSubscription_.cancel();
  Cubit::close();
}

// Keeps what stands before the guest marker: "Ann feat. Bob" becomes "Ann". A name with nothing
// before the marker is dropped, so the result may be shorter than the input, or empty.
QStringList LyricsCubit::sanitizeArtistNames(const QStringList& names) {
  static const QRegularExpression feat(QStringLiteral("\\b(feat\\.?|ft\\.?|featuring)\\b.*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (const auto& name : names) {
    QString n = collapseSpaces(name.trimmed());
    n = n.remove(feat).trimmed();
    if (!n.isEmpty()) out << n;
  }
  return out;
}

// Strips a trailing year, then the album, then artist names. "Song, Album, 2019" with album
// "album" loses "2019", then "Album", leaving "Song". The comma parts that remain are joined by
// spaces, so "One, Two" becomes "One Two".
QString LyricsCubit::sanitizeTitle(const std::optional<QString>& album, const QStringList& artists,
                                   const QString& title) {
  const QString spaced = collapseSpaces(title).trimmed();
  if (spaced.isEmpty()) return title;
  QStringList parts;
  for (const auto& p : spaced.split(',')) {
    const QString t = p.trimmed();
    if (!t.isEmpty()) parts << t;
  }
  static const QRegularExpression year(QStringLiteral("^(?:19|20)\\d{2}$"));
  // The year goes first because the album is looked for in the last part. A title that is only a
  // year, such as "1999", has one part and is kept.
  if (parts.size() >= 2 && year.match(parts.last()).hasMatch()) parts.removeLast();
  const QString albumText = album.value_or(QString()).trimmed();
  if (!albumText.isEmpty() && !parts.isEmpty() &&
      parts.last().compare(albumText, Qt::CaseInsensitive) == 0)
    parts.removeLast();
  QString text = parts.join(' ').trimmed();
  for (const auto& artist : artists) text = removeTrailingTokenIgnoreCase(text, artist);
  static const QRegularExpression leading(QStringLiteral("^[,\\-|\\s]+"));
  static const QRegularExpression trailing(QStringLiteral("[,\\-|\\s]+$"));
  text = collapseSpaces(text).remove(leading).remove(trailing).trimmed();
  // If the title was just the album or an artist's name, everything has been stripped, and the
  // original serves instead.
  return text.isEmpty() ? title.trimmed() : text;
}

// Words count as separators only when they stand alone: "Ann and Sandy" gives "Ann" and "Sandy",
// with the "and" inside the second name left intact.
QStringList LyricsCubit::splitArtistNames(const QString& artists) {
  static const QRegularExpression separators(
      QStringLiteral("\\s*(?:,|&|/|;|\\band\\b|\\bfeat\\.?\\b|\\bft\\.?\\b|\\bfeaturing\\b)\\s*"),
      QRegularExpression::CaseInsensitiveOption);
  QStringList out;
  for (const auto& part : artists.split(separators)) {
    const QString t = part.trimmed();
    if (!t.isEmpty()) out << t;
  }
  return out;
}

// Computed once per lookup and reused for each plug-in: `target` is what hits are scored against,
// the variants feed the direct requests and the queries feed the search.
LyricsCubit::TrackProfile LyricsCubit::buildTrackProfile(const Track& track) {
  QStringList trimmed;
  for (const auto& n : artistNames(track))
    if (!n.trimmed().isEmpty()) trimmed << n.trimmed();
  const QStringList artists = sanitizeArtistNames(trimmed);
  const std::optional<QString> album =
      track.album() ? std::optional<QString>(track.album()->title()) : std::nullopt;
  const QString title = sanitizeTitle(album, artists, track.title());
  const QString s = bridge::matching::simplifyTitle(title);
  const QString p = artists.isEmpty() ? QString() : artists.first();
  TrackProfile profile;
  profile.target = Target{title, artists, album, track.durationMs()};
  const QString joined = artists.join(QStringLiteral(", "));
  // The direct lookup tries these in order: all artists, then the first artist alone, then the
  // simplified title with all artists. Without artists the second is left out.
  profile.metadataVariants.append(TrackMetadata(title, joined, album, track.durationMs()));
  if (!p.isEmpty())
    profile.metadataVariants.append(TrackMetadata(title, p, album, track.durationMs()));
  if (!s.isEmpty())
    profile.metadataVariants.append(TrackMetadata(s, joined, album, track.durationMs()));
  QStringList queries{CrossPluginResolver::joinNonEmpty({title, artists.join(' ')}),
                      CrossPluginResolver::joinNonEmpty({s, p}),
                      CrossPluginResolver::joinNonEmpty({title, p}), title, s};
  if (!album.value_or(QString()).trimmed().isEmpty())
    queries << CrossPluginResolver::joinNonEmpty({title, album});
  profile.searchQueries = CrossPluginResolver::uniqueQueries(queries);
  return profile;
}

// The five weights add up to 1.0, and the title carries 0.58 of that, compared both as written and
// simplified. The bonuses add at most 0.06 + 0.05 + 0.03 = 0.14, so a hit with every similarity at
// 1 and every bonus reaches 1.14 and is clamped to 1.0.
double LyricsCubit::scoreLyricsMatch(const Target& target, const LyricsMatch& hit) {
  const double t1 = bridge::matching::textSimilarity(target.title, hit.title());
  const QString simpleTarget = bridge::matching::simplifyTitle(target.title);
  const QString simpleHit = bridge::matching::simplifyTitle(hit.title());
  const double t2 = bridge::matching::textSimilarity(simpleTarget, simpleHit);
  const double a =
      bridge::matching::artistSimilarity(target.artists, splitArtistNames(hit.artist()));
  const double al = CrossPluginResolver::blendedTextSimilarity(target.album, hit.album());
  const double d = bridge::matching::durationSimilarity(target.durationMs, hit.durationMs());
  double score = 0.38 * t1 + 0.2 * t2 + 0.26 * a + 0.08 * al + 0.08 * d;
  const QString n1 = bridge::matching::normalizeText(target.title);
  // The check for empty keeps a title that normalizes to nothing from earning the bonus against
  // another such title.
  if (!n1.isEmpty() && n1 == bridge::matching::normalizeText(hit.title())) score += 0.06;
  if (!simpleTarget.isEmpty() && !simpleHit.isEmpty() && simpleTarget == simpleHit) score += 0.05;
  // Favours synced lyrics between otherwise equal hits.
  if (hit.syncType() != LyricsSyncType::none) score += 0.03;
  return std::clamp(score, 0.0, 1.0);
}

QCoro::Task<> LyricsCubit::getLyrics(Track track) {
  if (isClosed()) co_return;
  const auto& current = state();
  // A repeated item for the same track must not restart a running lookup or replace lyrics already
  // shown. After an error, or when no plug-in was found, the same track is looked up again.
  if ((current.kind == LyricsStateKind::loading || current.kind == LyricsStateKind::loaded) &&
      current.track.id() == track.id())
    co_return;
  // From here any older request is stale. The number is compared again after each wait, before
  // anything is published.
  const int request = ++requestCounter_;
  emitState(LyricsState::loading(track));

  auto read = settle(db::LyricsDAO(db_).getLyrics(track.id()));
  const auto cached = co_await read;
  // An unreadable cache is only logged; the plug-ins can still answer.
  if (cached.failed()) log("Could not read cached lyrics: " + cached.errorText());
  if (isStale(request)) co_return;
  const std::optional<Lyrics> stored = cached.value ? *cached.value : std::nullopt;
  if (stored && stored->mediaID() == track.id()) {
    emitState(LyricsState::loaded(*stored, track));
    log("Lyrics loaded for ID: " + track.id() + " [Offline]");
    co_return;
  }

  auto priority = loadPriority();
  const QStringList pluginIds = co_await priority;
  if (isStale(request)) co_return;
  if (pluginIds.isEmpty()) {
    emitState(LyricsState::noPlugin(track));
    co_return;
  }
  const TrackProfile profile = buildTrackProfile(track);
  for (const auto& pluginId : pluginIds) {
    if (isStale(request)) co_return;
    // True once the search is over: lyrics were found, or the request was overtaken.
    const auto askPlugin = [&]() -> QCoro::Task<bool> {
      // Direct requests come first; the scored search runs only if none of the variants brought
      // lyrics.
      auto direct = tryGetLyricsByMetadataVariants(pluginId, track, profile);
      const auto found = co_await direct;
      if (isStale(request)) co_return true;
      if (found) {
        emitState(LyricsState::loaded(*found, track));
        // Not awaited, so the lookup does not wait for the database; autoSave() handles its own
        // failures.
        auto save = autoSave(*found, track.id());
        log("Lyrics loaded for ID: " + track.id() + " [Plugin: " + pluginId + "/direct]");
        co_return true;
      }
      auto search = tryGetLyricsViaSearchFallback(pluginId, track, profile);
      const auto searched = co_await search;
      if (isStale(request)) co_return true;
      if (searched) {
        emitState(LyricsState::loaded(*searched, track));
        auto save = autoSave(*searched, track.id());
        log("Lyrics loaded for ID: " + track.id() + " [Plugin: " + pluginId + "/search]");
        co_return true;
      }
      co_return false;
    };
    // A plug-in that throws is logged and the next one asked, so one failure does not end the
    // lookup.
    auto asking = settle(askPlugin);
    const auto asked = co_await asking;
    if (asked.failed()) {
      log("Plugin " + pluginId + " failed: " + asked.errorText());
    } else if (*asked.value) {
      co_return;
    }
  }
  if (isStale(request)) co_return;
  emitState(LyricsState::error(track));
}

// A stored JSON array sets both order and choice: with ["b", "a", "c"] stored and only a and b
// loaded, the answer is b, a. If nothing in it is loaded, or no valid array is stored, the loaded
// lyrics providers are used in the order the service lists them. A failure gives an empty list,
// which getLyrics() shows as noPlugin.
QCoro::Task<QStringList> LyricsCubit::loadPriority() {
  auto listing = settle([&]() -> QCoro::Task<QStringList> {
    QStringList listed;
    auto read = db::SettingsDAO(db_).getSettingStr("lyricsPriority");
    const auto stored = co_await read;
    if (stored && !stored->isEmpty()) {
      const auto doc = QJsonDocument::fromJson(stored->toUtf8());
      for (const auto& v : doc.array())
        if (v.isString()) listed << v.toString();
    }
    // Thrown inside settle(), so it is logged below and ends as an empty list.
    if (!plugins_) throw std::runtime_error("no plug-in service");
    const QStringList loaded = plugins_->getLoadedPlugins();
    QStringList answer;
    for (const auto& id : listed)
      if (loaded.contains(id)) answer << id;
    if (!answer.isEmpty()) co_return answer;
    auto available = plugins_->getAvailablePlugins();
    const auto infos = co_await available;
    for (const auto& info : infos) {
      if (info->pluginType() != PluginType::lyricsProvider) continue;
      const QString id = info->manifest().id();
      if (loaded.contains(id)) answer << id;
    }
    co_return answer;
  });
  auto listed = co_await listing;
  if (!listed.failed()) co_return std::move(*listed.value);
  log("Failed to enumerate lyrics plugins: " + listed.errorText());
  co_return QStringList{};
}

QCoro::Task<std::optional<Lyrics>> LyricsCubit::tryGetLyricsByMetadataVariants(
    QString pluginId, const Track& track, const TrackProfile& profile) {
  const Track t = track;
  const auto variants = profile.metadataVariants;
  for (const auto& metadata : variants) {
    // Not settled here: an exception ends this plug-in's turn in getLyrics(), its search included.
    // An answer of another type, or one without lyrics, only moves on to the next variant.
    auto run = plugins_->execute(
        pluginId, PluginRequest_LyricsProvider(LyricsProviderCommand_GetLyrics(metadata)));
    const PluginResponse response = co_await run;
    if (!response.is<PluginResponse_LyricsResult>()) continue;
    const auto& payload = response.as<PluginResponse_LyricsResult>().field0();
    if (!payload) continue;
    co_return toLyrics(payload->first, t);
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<Lyrics>> LyricsCubit::tryGetLyricsViaSearchFallback(
    QString pluginId, const Track& track, const TrackProfile& profile) {
  const Track t = track;
  const TrackProfile p = profile;
  // Holds the best score per hit id, as several queries can return the same hit: 0.60 from one and
  // 0.72 from another leaves 0.72.
  QHash<QString, std::pair<LyricsMatch, double>> kept;
  for (const auto& query : p.searchQueries) {
    // Each query is settled on its own, so a failed one costs only its own hits.
    auto run = settle(plugins_->execute(
        pluginId, PluginRequest_LyricsProvider(LyricsProviderCommand_Search(query))));
    const auto response = co_await run;
    if (response.failed()) {
      log("Lyrics search failed for " + pluginId + " query \"" + query +
          "\": " + response.errorText());
      continue;
    }
    if (!response.value->is<PluginResponse_LyricsSearchResults>()) continue;
    for (const auto& hit : response.value->as<PluginResponse_LyricsSearchResults>().field0()) {
      const double score = scoreLyricsMatch(p.target, hit);
      if (score < kMinimumHitScore) continue;
      auto it = kept.find(hit.id());
      if (it == kept.end() || score > it->second) kept.insert(hit.id(), {hit, score});
    }
  }
  if (kept.isEmpty()) co_return std::nullopt;
  auto best = kept.begin();
  // Strictly greater, so among equal scores the first in the hash's order wins, and that order is
  // not fixed.
  for (auto it = kept.begin(); it != kept.end(); ++it)
    if (it->second > best->second) best = it;
  const QString id = best->first.id();
  // Hits serve for scoring only; the lyrics need a second request by id, and an exception from it
  // goes up to getLyrics().
  auto fetch = plugins_->execute(
      pluginId, PluginRequest_LyricsProvider(LyricsProviderCommand_GetLyricsById(id)));
  const PluginResponse response = co_await fetch;
  if (!response.is<PluginResponse_LyricsById>()) co_return std::nullopt;
  co_return toLyrics(response.as<PluginResponse_LyricsById>().field0(), t);
}

// Takes its arguments by value because getLyrics() does not wait for it and may finish first.
QCoro::Task<> LyricsCubit::autoSave(Lyrics lyrics, QString mediaId) {
  auto attempt = settle([&]() -> QCoro::Task<> {
    auto read = db::SettingsDAO(db_).getSettingBool("autoSaveLyrics");
    const auto enabled = co_await read;
    // An unset setting counts as off.
    if (enabled.value_or(false)) {
      auto put = db::LyricsDAO(db_).putLyrics(lyrics);
      co_await put;
      log("Lyrics saved for ID: " + mediaId);
    }
  });
  const auto outcome = co_await attempt;
  if (outcome.failed()) log("Could not cache lyrics: " + outcome.errorText());
}

QCoro::Task<> LyricsCubit::setLyricsToDB(Lyrics lyrics, QString mediaId,
                                         std::optional<qint64> offset) {
  const Lyrics copy = lyrics.copyWith(mediaId, offset);
  // Not settled: a failed write reaches the caller before the state is touched.
  auto put = db::LyricsDAO(db_).putLyrics(copy, offset);
  co_await put;
  // Another track may have become current during the write, and its state must stay.
  if (!isClosed() && state().track.id() == mediaId) {
    // Retires a lookup still running for this track, which could otherwise publish over the lyrics
    // just set.
    ++requestCounter_;
    emitState(LyricsState::loaded(copy, state().track));
  }
  log("Lyrics updated for ID: " + mediaId +
      " (offset: " + (offset ? QString::number(*offset) : QStringLiteral("null")) + ")");
}

QCoro::Task<> LyricsCubit::deleteLyricsFromDB(Track track) {
  auto remove = db::LyricsDAO(db_).removeLyricsById(track.id());
  co_await remove;
  if (!isClosed() && state().track.id() == track.id()) {
    // Needed before the lookup: getLyrics() returns at once for a track that is already loading or
    // loaded.
    emitState(LyricsState::initial());
    auto lookup = getLyrics(track);
  }
  log("Lyrics deleted for ID: " + track.id());
}

}  // namespace corvane::app::blocs

/*
 * Finds tracks of other plug-ins that can stand in for a given one, and carries out the exchange
 * in the stored data. Both searches first get the ordered plug-in list from resolverPlugins() and
 * exclude the track itself. findAutoReplacements() is strict and cached, and lets callers asking
 * for the same track share one running search; searchCandidates() is broader and runs afresh each
 * time. applyReplacement() updates playlists, then lyrics, and then tells the listeners of
 * applied(). Tracks with a local media id are not searched for.
 */
#include "app/services/meta_resolver/smart_track_replacement_service.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <limits>

#include "app/core/utils/settle.h"
#include "app/core/log/named_log.h"
#include "app/plugins/utils/json_text.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"

namespace corvane::app::plugins {

using bridge::PluginType;
using bridge::Track;

namespace {
const char* const kSmartTrackReplacementServiceLog = SmartTrackReplacementService::logName;
}

// The two resolvers differ only in how long one query may take: 10 seconds for searchCandidates(),
// 8 for the automatic search. Both look at the first 12 hits of each answer.
SmartTrackReplacementService::SmartTrackReplacementService(PluginService& pluginService,
                                                           db::DbFuture db)
    : pluginService_(pluginService),
      dialogResolver_(pluginService, std::chrono::seconds(10), 12),
      autoResolver_(pluginService, std::chrono::seconds(8), 12),
      playlistDao_(db, db::TrackDAO(db)),
      settingsDao_(db),
      lyricsDao_(db) {}

std::unique_ptr<SmartTrackReplacementService> SmartTrackReplacementService::create(
    PluginService& pluginService) {
  return std::make_unique<SmartTrackReplacementService>(pluginService, db::DBProvider::db);
}

// A function-local static, so every instance of the service and every listener share one
// broadcast, created on first use.
Broadcast<TrackReplacement>& SmartTrackReplacementService::applied() {
  static Broadcast<TrackReplacement> broadcast{Delivery::queued};
  return broadcast;
}

// Lists the loaded content resolvers, those named in the stored priority first. The result is kept
// under a key made of the loaded ids and the raw setting, both read anew on each call, so a change
// to either rebuilds the list without an explicit reset.
QCoro::Task<QList<SmartTrackReplacementService::ResolverPlugin>>
SmartTrackReplacementService::resolverPlugins() {
  QStringList loaded = pluginService_.getLoadedPlugins();
  if (loaded.isEmpty()) co_return {};
  auto reading = settingsDao_.getSettingStr(priorityKey);
  const QString raw = (co_await reading).value_or(QStringLiteral("[]"));
  // Sorted so that the same set of plug-ins gives the same key, whatever order they were loaded
  // in.
  std::sort(loaded.begin(), loaded.end());
  const QString key = loaded.join(QLatin1Char(',')) + QStringLiteral("|") + raw;
  // A copy: co_return of a member would move from it.
  if (resolverCacheKey_ == key) co_return QList<ResolverPlugin>(resolverCache_);

  QStringList priority;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(raw.toUtf8(), &error);
  // An unreadable setting leaves the priority empty, and the plug-ins are then ordered by name
  // alone.
  if (error.error != QJsonParseError::NoError || !doc.isArray()) {
    log::warning(kSmartTrackReplacementServiceLog,
                 QStringLiteral("Failed to decode resolver priority: ") +
                     (error.error != QJsonParseError::NoError ? error.errorString()
                                                              : QStringLiteral("not a list")));
  } else {
    for (const QJsonValue& v : doc.array()) priority << jsonTextForm(v);
  }

  auto listing = pluginService_.getAvailablePlugins();
  const auto available = co_await listing;
  QList<ResolverPlugin> plugins;
  for (const auto& info : available) {
    if (info->pluginType() != PluginType::contentResolver) continue;
    const QString id = info->manifest().id();
    if (loaded.contains(id)) plugins << ResolverPlugin{id, info->name()};
  }
  // A plug-in missing from the priority ranks behind all listed ones. With priority ["c"] and
  // plug-ins named a, b and c whose ids match their names, the order is c, a, b.
  const auto rank = [&](const ResolverPlugin& p) {
    const qsizetype at = priority.indexOf(p.id);
    return at < 0 ? std::numeric_limits<qsizetype>::max() : at;
  };
  std::stable_sort(plugins.begin(), plugins.end(), [&](const auto& a, const auto& b) {
    const auto ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    return a.name < b.name;  // code-unit order
  });
  resolverCacheKey_ = key;
  resolverCache_ = plugins;
  co_return plugins;
}

// Swaps the plug-in id for its display name, and keeps the id when the plug-in is not in the list.
SmartTrackReplacementService::Candidates SmartTrackReplacementService::withNames(
    const QList<ScoredTrackCandidate>& scored, const QList<ResolverPlugin>& plugins) const {
  Candidates out;
  for (const auto& c : scored) {
    QString name = c.pluginId;
    for (const auto& p : plugins) {
      if (p.id == c.pluginId) name = p.name;
    }
    out << SmartTrackReplacementCandidate{c.track, name, c.confidence};
  }
  return out;
}

// Tries three sources in turn: a cached result, a search already running for the same id, and a
// new search. The last two are both awaited through a shared future, so several callers can wait
// for one search.
QCoro::Task<SmartTrackReplacementService::Candidates>
SmartTrackReplacementService::findAutoReplacements(Track track) {
  if (isLocalMediaId(track.id())) co_return {};
  const QString id = track.id();
  for (qsizetype i = 0; i < autoCache_.size(); ++i) {
    if (autoCache_[i].first != id) continue;
    // The entry is taken out in either case. A fresh one goes back at the end, so the front is the
    // least recently used and is evicted first; its expiry time is not extended. An expired one
    // stays out, and a search follows.
    auto entry = autoCache_.takeAt(i);
    if (entry.second.expiresAt > now()) {
      autoCache_.append(entry);  // the newest again
      co_return entry.second.candidates;
    }
    break;
  }
  std::optional<SharedFuture<Candidates>> pending;
  for (const auto& entry : inFlight_) {
    if (entry.first == id) pending = entry.second;
  }
  if (!pending) {
    pending = SharedFuture<Candidates>::start(searchAuto(track));
    // A search may finish inside start(), and its result is then already cached. Only one still
    // running is listed for others to join.
    if (!pending->isDone()) {
      inFlight_.append({id, *pending});
      pending->onDone([this, id] {
        // Looks the entry up by id, since its index may have shifted as other searches finished.
        for (qsizetype i = 0; i < inFlight_.size(); ++i) {
          if (inFlight_[i].first == id) {
            inFlight_.removeAt(i);
            break;
          }
        }
      });
    }
  }
  auto waiting = pending->get();
  co_return co_await waiting;
}

// Runs the strict search and caches whatever comes of it. settle() turns a failure into an empty
// result, so waiting callers get an empty list and not an exception.
QCoro::Task<SmartTrackReplacementService::Candidates> SmartTrackReplacementService::searchAuto(
    Track track) {
  const auto search = [&]() -> QCoro::Task<Candidates> {
    Candidates found;
    auto listing = resolverPlugins();
    const auto plugins = co_await listing;
    if (!plugins.isEmpty()) {
      const TrackMatchTarget target = TrackMatchTarget::fromTrack(track);
      CrossPluginResolver::Options options;
      options.sequential = true;
      options.earlyAcceptThreshold = 0.92;
      options.excludeTrackIds = {track.id()};
      // Only the first three queries are tried on each plug-in. For "Song" by "A" on album "L",
      // when the simplified title adds no query, these are "Song A", "Song A L" and "Song".
      options.queries = CrossPluginResolver::buildTrackQueries(target).mid(0, 3);
      QStringList ids;
      for (const auto& p : plugins) ids << p.id;
      // This time limit covers all plug-ins and queries together, on top of the limit per query.
      // When it runs out, candidates found until then are lost too, since the resolver hands over
      // its list only at the end.
      auto resolving =
          withTimeout(autoResolver_.resolveTrack(3, ids, target, 0.8, options), autoSearchTimeout);
      found = withNames(co_await resolving, plugins);
    }
    co_return found;
  };
  auto searching = settle(search);
  auto searched = co_await searching;
  // A search that times out finds nothing, and says nothing.
  const Candidates result = searched.failed() ? Candidates{} : std::move(*searched.value);
  if (searched.failed() && !searched.errorAs<TimeoutException>()) {
    log::warning(kSmartTrackReplacementServiceLog,
                 QStringLiteral("Auto replacement search failed for ") + track.id() +
                     QStringLiteral(": ") + searched.errorText());
  }
  // Cached before the waiting callers hear of it, so a later request finds it.
  const auto lifetime = result.isEmpty() ? emptyResultLifetime : resultLifetime;
  autoCache_.append({track.id(), CachedSearch{result, now().addSecs(lifetime.count())}});
  while (autoCache_.size() > autoCacheSize) autoCache_.removeFirst();
  co_return result;
}

// Accepts up to 8 candidates from 0.45 upwards, where the automatic search takes 3 from 0.8, and
// asks the plug-ins side by side with the full query list. The result is not cached, and an error
// from reading the plug-in list reaches the caller.
QCoro::Task<SmartTrackReplacementService::Candidates>
SmartTrackReplacementService::searchCandidates(Track track) {
  if (isLocalMediaId(track.id())) co_return {};
  auto listing = resolverPlugins();
  const auto plugins = co_await listing;
  if (plugins.isEmpty()) co_return {};
  CrossPluginResolver::Options options;
  options.excludeTrackIds = {track.id()};
  QStringList ids;
  for (const auto& p : plugins) ids << p.id;
  auto resolving =
      dialogResolver_.resolveTrack(8, ids, TrackMatchTarget::fromTrack(track), 0.45, options);
  co_return withNames(co_await resolving, plugins);
}

// The playlists come first and their failure ends the call, so neither the lyrics nor the
// listeners are touched for a replacement that did not happen. A failure to move the lyrics is
// only logged, and the replacement still counts as done.
QCoro::Task<TrackReplacement> SmartTrackReplacementService::applyReplacement(Track oldTrack,
                                                                             Track newTrack) {
  auto replacing = playlistDao_.replaceTrackInPlaylists(oldTrack.id(), newTrack);
  const db::ReplaceResult replaced = co_await replacing;
  auto moving = settle(lyricsDao_.updateMediaId(oldTrack.id(), newTrack.id()));
  const auto movingOutcome = co_await moving;
  if (movingOutcome.failed()) {
    log::warning(kSmartTrackReplacementServiceLog, QStringLiteral("Failed to move lyrics to ") +
                                                       newTrack.id() + QStringLiteral(": ") +
                                                       movingOutcome.errorText());
  }
  TrackReplacement replacement{oldTrack, newTrack, replaced.playlists};
  applied().add(replacement);
  log::info(kSmartTrackReplacementServiceLog,
            QStringLiteral("Replaced %1 with %2 in %3 playlist(s)")
                .arg(oldTrack.id(), newTrack.id())
                .arg(replaced.playlists.size()));
  co_return replacement;
}

// Removing the first match is enough: findAutoReplacements() takes an old entry out before a new
// search adds one for the same id. A search still running is not affected.
void SmartTrackReplacementService::forget(const QString& trackId) {
  for (qsizetype i = 0; i < autoCache_.size(); ++i) {
    if (autoCache_[i].first == trackId) {
      autoCache_.removeAt(i);
      return;
    }
  }
}

}  // namespace corvane::app::plugins

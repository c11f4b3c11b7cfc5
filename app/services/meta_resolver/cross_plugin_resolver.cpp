/*
 * Builds search texts for a wanted track, sends them to plug-ins and scores the track hits against
 * the target. resolveTrack() is the entry: it runs searchOnePlugin() for each plug-in, one by one
 * or side by side, and that method calls search() once per query and scores each page as a whole.
 * A CandidateMap at both levels keeps one entry per track id with its best confidence, and the
 * merged list is sorted and cut at the end. Timeouts, failed searches and unscorable pages are
 * logged and count as no hits, so one bad plug-in does not spoil the rest. searchMedia() uses the
 * same search() but returns hits unscored.
 */
#include "app/services/meta_resolver/cross_plugin_resolver.h"

#include <algorithm>

#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/core/log/named_log.h"

namespace corvane::app::plugins {

using namespace bridge;

namespace {

const char* const kCrossPluginResolverLog = CrossPluginResolver::logName;

QString percent(double confidence) { return QString::number(confidence * 100, 'f', 1); }

// Candidates by track id in order of first appearance.
class CandidateMap {
 public:
  // Replaces an entry only by a strictly higher confidence; a replaced entry keeps its place.
  void merge(const ScoredTrackCandidate& c) {
    for (auto& existing : entries_) {
      if (existing.track.id() == c.track.id()) {
        if (c.confidence > existing.confidence) existing = c;
        return;
      }
    }
    entries_ << c;
  }
  // Answers 0 for an empty map, which stays below a positive accept threshold.
  double best() const {
    double b = 0;
    for (const auto& e : entries_) b = std::max(b, e.confidence);
    return b;
  }
  const QList<ScoredTrackCandidate>& list() const { return entries_; }

 private:
  QList<ScoredTrackCandidate> entries_;
};

}  // namespace

MatchTrack TrackMatchTarget::match() const {
  return MatchTrack(title, SharedList<QString>(artists), album, durationMs);
}

// Trims artist names and drops blank ones, so that primaryArtist() is a usable name whenever the
// list is not empty and the joined names hold no stray gaps.
TrackMatchTarget TrackMatchTarget::fromTrack(const Track& track) {
  TrackMatchTarget t;
  t.title = track.title();
  for (const auto& artist : *track.artists()) {
    const QString name = artist.name().trimmed();
    if (!name.isEmpty()) t.artists << name;
  }
  if (track.album()) t.album = track.album()->title();
  t.durationMs = track.durationMs();
  return t;
}

TrackMatchTarget TrackMatchTarget::fromImport(const QString& title, const QStringList& artists,
                                              std::optional<qint64> durationMs) {
  TrackMatchTarget t;
  t.title = title;
  for (const auto& artist : artists) {
    const QString name = artist.trimmed();
    if (!name.isEmpty()) t.artists << name;
  }
  // A negative duration is left unset. Cast to unsigned, -1 would become 18446744073709551615 ms
  // and take part in the comparison as a real length.
  if (durationMs && *durationMs >= 0) t.durationMs = static_cast<quint64>(*durationMs);
  return t;
}

MatchTrack matchOf(const Track& track) {
  QList<QString> names;
  for (const auto& artist : *track.artists()) names << artist.name();
  return MatchTrack(track.title(), SharedList<QString>(names),
                    track.album() ? std::optional<QString>(track.album()->title()) : std::nullopt,
                    track.durationMs());
}

QString ScoredTrackCandidate::toString() const {
  return QStringLiteral("ScoredTrackCandidate(plugin=") + pluginId +
         QStringLiteral(", confidence=") + percent(confidence) + QStringLiteral("%, track=\"") +
         track.title() + QStringLiteral("\")");
}

// ---- text utilities -------------------------------------------------------------------------

QString CrossPluginResolver::normalized(const std::optional<QString>& text) {
  return matching::normalizeText(text.value_or(QString()));
}

double CrossPluginResolver::blendedTextSimilarity(const std::optional<QString>& a,
                                                  const std::optional<QString>& b) {
  return matching::textSimilarity(a.value_or(QString()), b.value_or(QString()));
}

// Sorts the normalised names so that the key does not depend on the order in which a plug-in lists
// the artists: "B, A" and "A, B" given as separate artists yield the same key. Names that
// normalise to nothing are left out, and with none left the key is empty.
QString CrossPluginResolver::artistKeyFromSummaries(const QList<ArtistSummary>& artists) {
  QStringList keys;
  for (const auto& a : artists) {
    const QString key = matching::normalizeText(a.name());
    if (!key.isEmpty()) keys << key;
  }
  std::sort(keys.begin(), keys.end());
  return keys.join(QLatin1Char('|'));
}

QString CrossPluginResolver::artistNamesJoined(const QList<ArtistSummary>& artists) {
  QStringList names;
  for (const auto& a : artists) {
    const QString name = a.name().trimmed();
    if (!name.isEmpty()) names << name;
  }
  return names.join(QLatin1Char(' '));
}

QString CrossPluginResolver::joinNonEmpty(const QList<std::optional<QString>>& texts) {
  QStringList parts;
  for (const auto& t : texts) {
    const QString part = t.value_or(QString()).trimmed();
    if (!part.isEmpty()) parts << part;
  }
  return parts.join(QLatin1Char(' '));
}

// Compares queries by their normalised form but returns the trimmed original text, in order of
// first appearance. A text that normalises to nothing is dropped as well, so the result can be
// empty even when the input is not.
QStringList CrossPluginResolver::uniqueQueries(const QStringList& texts) {
  QStringList out;
  QStringList seen;
  for (const auto& text : texts) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) continue;
    const QString key = matching::normalizeText(trimmed);
    if (key.isEmpty() || seen.contains(key)) continue;
    seen << key;
    out << trimmed;
  }
  return out;
}

// Offers the queries in the order they will be tried, which matters because a search may stop
// early and some callers take only the first few. For title "Song", artists "A" and "B" and album
// "L", the unsimplified ones are "Song A B", "Song A", "Song A L" and "Song". With a single artist
// the first two are equal, and uniqueQueries() removes the second. With no artist the trailing
// space is trimmed and the text falls together with the bare title.
QStringList CrossPluginResolver::buildTrackQueries(const TrackMatchTarget& target) {
  const QString t = target.title.trimmed();
  const QString s = matching::simplifyTitle(t);
  const QString n = matching::normalizeText(t);
  const QString a = target.allArtists();
  const QString p = target.primaryArtist();
  const QString l = target.album.value_or(QString()).trimmed();
  const QString space = QStringLiteral(" ");
  QStringList offered;
  offered << t + space + a;
  if (s != n) offered << s + space + a;
  offered << t + space + p;
  if (!l.isEmpty()) offered << t + space + p + space + l;
  offered << t;
  if (!s.isEmpty() && s != n) offered << s;
  return uniqueQueries(offered);
}

bool CrossPluginResolver::isStrongMatch(const TrackMatchTarget& target, const Track& track) {
  return matching::isStrongMatch(target.match(), matchOf(track));
}

// ---- searching ------------------------------------------------------------------------------

QCoro::Task<std::optional<PagedMediaItems>> CrossPluginResolver::search(
    QString pluginId, QString query, ContentSearchFilter filter) {
  auto asking = settle([&] {
    return withTimeout(pluginService_->execute(
                           pluginId, PluginRequest_ContentResolver(ContentResolverCommand_Search(
                                         query, filter, std::nullopt))),
                       perQueryTimeout_);
  });
  const auto answered = co_await asking;
  // Tested before failed(), so that a timeout gets its own log line without an error text.
  if (answered.errorAs<TimeoutException>()) {
    log::info(kCrossPluginResolverLog, QStringLiteral("Timeout: plugin=") + pluginId +
                                           QStringLiteral(" query=\"") + query +
                                           QStringLiteral("\""));
    co_return std::nullopt;
  }
  if (answered.failed()) {
    log::info(kCrossPluginResolverLog, QStringLiteral("Search failed: plugin=") + pluginId +
                                           QStringLiteral(" query=\"") + query +
                                           QStringLiteral("\" error=") + answered.errorText());
    co_return std::nullopt;
  }
  // Any other answer counts as no hits.
  const PluginResponse& response = *answered.value;
  if (!response.is<PluginResponse_Search>()) co_return std::nullopt;
  co_return response.as<PluginResponse_Search>().field0();
}

// Runs the queries in order on one plug-in and collects each track that reaches minConfidence. The
// hits of a page are filtered first and then scored in one call, so kept[i] and scores[i] must
// stay aligned.
QCoro::Task<QList<ScoredTrackCandidate>> CrossPluginResolver::searchOnePlugin(
    QString pluginId, TrackMatchTarget target, QStringList queries, Options options,
    double minConfidence) {
  CandidateMap local;
  double best = 0;
  const MatchTrack targetMatch = target.match();
  for (const QString& query : queries) {
    // Checked between queries, not between hits, so a page that reaches the threshold is still
    // scored to its end. With a threshold of 0.93, a hit of 0.95 on the first query saves the
    // remaining ones.
    if (best >= options.earlyAcceptThreshold) break;
    auto searching = search(pluginId, query, options.searchFilter);
    const auto page = co_await searching;
    if (!page) continue;
    QList<Track> kept;
    const auto& items = *page->items();
    // The limit counts positions in the answer, not kept tracks. With a limit of 12, a page that
    // starts with 5 albums yields at most 7 tracks, even if more follow.
    for (qsizetype i = 0; i < items.size() && i < perQueryLimit_; ++i) {
      if (!items[i].is<MediaItem_Track>()) continue;
      const Track& track = items[i].as<MediaItem_Track>().field0();
      if (options.excludeTrackIds.contains(track.id())) continue;
      kept << track;
    }
    if (kept.isEmpty()) continue;
    QList<double> scores;
    try {
      QList<MatchTrack> candidates;
      for (const auto& track : kept) candidates << matchOf(track);
      scores = matching::scoreTracks(targetMatch, candidates);
      // The loop below indexes scores by the position in kept, so a shorter list would be read
      // past its end. Throwing here leads to the same handling as a failure inside the matcher.
      if (scores.size() != kept.size()) {
        throw std::runtime_error("scoreTracks answered " + std::to_string(scores.size()) +
                                 " scores for " + std::to_string(kept.size()) + " candidates");
      }
    } catch (...) {
      // answers the matcher cannot score count as a failed search of this query
      log::info(kCrossPluginResolverLog, QStringLiteral("Search failed: plugin=") + pluginId +
                                             QStringLiteral(" query=\"") + query +
                                             QStringLiteral("\" error=") +
                                             log::describeError(std::current_exception()));
      continue;
    }
    for (qsizetype i = 0; i < kept.size(); ++i) {
      const double score = scores[i];
      if (score < minConfidence) continue;
      best = std::max(best, score);
      // Stored unless an equal or higher score is already there.
      local.merge(ScoredTrackCandidate{kept[i], pluginId, score});
    }
  }
  co_return local.list();
}

// Gathers candidates over all plug-ins asked, then sorts and cuts them. Only the sequential mode
// lets a good result from one plug-in spare the following ones; side by side, the threshold merely
// ends the queries of the plug-in that reached it.
QCoro::Task<QList<ScoredTrackCandidate>> CrossPluginResolver::resolveTrack(int limit,
                                                                           QStringList pluginIds,
                                                                           TrackMatchTarget target,
                                                                           double minConfidence,
                                                                           Options options) {
  if (pluginIds.isEmpty()) co_return {};
  // Queries given by the caller replace the built ones and are used as they are, without
  // uniqueQueries(). A given but empty list means no search at all, while an unset one means the
  // default list.
  const QStringList queries = options.queries ? *options.queries : buildTrackQueries(target);
  if (queries.isEmpty()) co_return {};
  CandidateMap all;
  if (options.sequential) {
    for (const QString& pluginId : pluginIds) {
      auto searching = searchOnePlugin(pluginId, target, queries, options, minConfidence);
      for (const auto& c : co_await searching) all.merge(c);
      const double best = all.best();
      if (best >= options.earlyAcceptThreshold) {
        log::info(kCrossPluginResolverLog, QStringLiteral("Early accept from ") + pluginId +
                                               QStringLiteral(": ") + percent(best) +
                                               QStringLiteral("%"));
        break;
      }
    }
  } else {
    QList<SharedFuture<QList<ScoredTrackCandidate>>> running;
    for (const QString& pluginId : pluginIds) {
      // All searches are started before the first is awaited, so the total wait is about that of
      // the slowest plug-in and not the sum of them.
      running << SharedFuture<QList<ScoredTrackCandidate>>::start(
          searchOnePlugin(pluginId, target, queries, options, minConfidence));
    }
    // Waits in the order of pluginIds, whichever search finishes first. merge() keeps the earlier
    // entry on equal confidence, so ties fall to the plug-in listed first and do not depend on
    // timing.
    for (qsizetype i = 0; i < running.size(); ++i) {
      QList<ScoredTrackCandidate> found;
      auto attempt = settle([&]() -> QCoro::Task<> {
        auto waiting = running[i].get();
        found = co_await waiting;
      });
      const auto outcome = co_await attempt;
      if (outcome.failed()) {
        log::info(kCrossPluginResolverLog, QStringLiteral("Plugin ") + pluginIds[i] +
                                               QStringLiteral(" failed: ") + outcome.errorText());
        continue;
      }
      for (const auto& c : found) all.merge(c);
    }
  }
  QList<ScoredTrackCandidate> sorted = all.list();
  // Stable, so that candidates of equal confidence keep the plug-in and query order in which they
  // were found.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
  // The max() makes a negative limit give an empty list; mid() would read a length of -1 as "to
  // the end".
  if (sorted.size() > limit) sorted = sorted.mid(0, std::max(limit, 0));
  co_return sorted;
}

// Hits are neither scored nor freed of duplicates, so an item found by two queries appears twice.
// Its rank is the position within its own query's page and starts again at 0 for the next query. A
// query that fails adds nothing.
QCoro::Task<QList<MediaSearchResult>> CrossPluginResolver::searchMedia(ContentSearchFilter filter,
                                                                       QString pluginId,
                                                                       QStringList queries) {
  QList<MediaSearchResult> results;
  for (const QString& query : queries) {
    auto searching = search(pluginId, query, filter);
    const auto page = co_await searching;
    if (!page) continue;
    const auto& items = *page->items();
    for (qsizetype i = 0; i < items.size() && i < perQueryLimit_; ++i) {
      results << MediaSearchResult{items[i], pluginId, static_cast<int>(i)};
    }
  }
  co_return results;
}

}  // namespace corvane::app::plugins

/*
 * Scores a chart entry against the tracks of the given plug-ins and answers the single best one,
 * or none. resolve() turns away entries that are not tracks and hands the rest to
 * resolveTrackItem(), which asks the plug-ins one after another and searches more widely only when
 * that brings nothing usable. The candidates of both searches are merged, raised where plug-ins
 * agree, sorted, and the first is held against the 45 % limit. fallbackQuery() only builds a text,
 * and does so for albums, artists and playlists too.
 */
#include "app/services/meta_resolver/chart_item_resolver.h"

#include <QHash>
#include <QSet>

#include <algorithm>

#include "app/core/log/named_log.h"

namespace corvane::app::plugins {

using namespace bridge;

namespace {

const char* const kChartItemResolverLog = ChartItemResolver::logName;

QString percentText(double percent) { return QString::number(percent, 'f', 1); }

// Joins two lists by track id and keeps the higher confidence for an id found in both. An entry
// keeps the place of its first appearance, and on equal confidence the one from `first` stays.
QList<ScoredTrackCandidate> mergeLists(const QList<ScoredTrackCandidate>& first,
                                       const QList<ScoredTrackCandidate>& second) {
  QList<ScoredTrackCandidate> out;
  for (const auto* list : {&first, &second}) {
    for (const auto& c : *list) {
      auto it = std::find_if(out.begin(), out.end(),
                             [&](const auto& e) { return e.track.id() == c.track.id(); });
      if (it == out.end()) {
        out << c;
      } else if (c.confidence > it->confidence) {
        *it = c;
      }
    }
  }
  return out;
}

}  // namespace

std::optional<TrackMatchTarget> ChartItemResolver::targetOf(const ChartItem& entry) {
  if (!entry.item().is<MediaItem_Track>()) return std::nullopt;
  return TrackMatchTarget::fromTrack(entry.item().as<MediaItem_Track>().field0());
}

// Groups by normalised title and artist key instead of track id, so that two plug-ins' own entries
// for one recording count as agreement. Each member of such a group gains 0.06, capped at 1.0:
// 0.90 becomes 0.96, and 0.97 becomes 1.0. The bonus is added on every call, so run it once per
// list.
void ChartItemResolver::applyCorroboration(QList<ScoredTrackCandidate>& candidates) {
  if (candidates.size() < 2) return;
  QStringList keys;
  QHash<QString, QSet<QString>> plugins;
  for (const auto& c : candidates) {
    const QString key = matching::normalizeText(c.track.title()) + QStringLiteral("||") +
                        CrossPluginResolver::artistKeyFromSummaries(*c.track.artists());
    keys << key;
    // A set, so that several hits from one plug-in count once and earn no bonus.
    plugins[key].insert(c.pluginId);
  }
  for (qsizetype i = 0; i < candidates.size(); ++i) {
    if (plugins[keys[i]].size() > 1) {
      candidates[i].confidence = std::min(candidates[i].confidence + 0.06, 1.0);
    }
  }
}

QCoro::Task<std::optional<ChartResolveResult>> ChartItemResolver::resolve(ChartItem entry,
                                                                          QStringList pluginIds) {
  const QStringList ids = pluginIds;  // copied before use
  if (ids.isEmpty()) co_return std::nullopt;
  const auto target = targetOf(entry);
  if (!target) co_return std::nullopt;
  auto resolving = resolveTrackItem(*target, ids);
  co_return co_await resolving;
}

QCoro::Task<std::optional<ChartResolveResult>> ChartItemResolver::resolveTrackItem(
    TrackMatchTarget target, QStringList pluginIds) {
  // Phase 1 asks the plug-ins in the order of pluginIds and stops at the first confidence of 0.94
  // or more. Plug-ins after that one are not asked, so they cannot add to the agreement bonus
  // either.
  CrossPluginResolver::Options phase1;
  phase1.sequential = true;
  phase1.earlyAcceptThreshold = 0.94;
  auto first = resolver_.resolveTrack(30, pluginIds, target, 0.45, phase1);
  QList<ScoredTrackCandidate> candidates = co_await first;
  const double best = candidates.isEmpty() ? 0 : candidates.first().confidence;
  // resolveTrack() has already dropped scores under 0.45, so this branch is taken when phase 1
  // came back empty.
  if (best < 0.45) {
    log::info(kChartItemResolverLog, QStringLiteral("Phase 1 best ") + percentText(best * 100) +
                                         QStringLiteral("%. Broadening."));
    const QString query = CrossPluginResolver::joinNonEmpty({target.title, target.allArtists()});
    if (!query.isEmpty()) {
      // Phase 2 sends one query of title and all artists instead of the built list, lifts the
      // track-only filter and, as sequential stays false, asks the plug-ins side by side. Hits
      // that are not tracks are still skipped when scoring.
      CrossPluginResolver::Options phase2;
      phase2.queries = QStringList{query};
      phase2.searchFilter = ContentSearchFilter::all;
      auto second = resolver_.resolveTrack(30, pluginIds, target, 0.45, phase2);
      candidates = mergeLists(candidates, co_await second);
    }
  }
  // Must come before the sort, because the bonus can change the winner: 0.90 found by two plug-ins
  // becomes 0.96 and passes a lone 0.94.
  applyCorroboration(candidates);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.confidence > b.confidence; });
  if (candidates.isEmpty()) co_return std::nullopt;
  const double percent = candidates.first().confidence * 100;
  if (percent >= 45) {
    log::info(kChartItemResolverLog, QStringLiteral("Resolved ") + percentText(percent) +
                                         QStringLiteral("% from ") + candidates.first().pluginId);
    co_return ChartResolveResult{candidates.first().track, percent};
  }
  log::info(kChartItemResolverLog,
            QStringLiteral("No viable: best ") + percentText(percent) + QStringLiteral("%"));
  co_return std::nullopt;
}

bool ChartItemResolver::isStrongTrackMatch(const ChartItem& entry, const Track& track) const {
  const auto target = targetOf(entry);
  return target && CrossPluginResolver::isStrongMatch(*target, track);
}

std::optional<QString> ChartItemResolver::fallbackQuery(const ChartItem& entry) const {
  if (const auto target = targetOf(entry)) {
    return CrossPluginResolver::joinNonEmpty({target->title, target->allArtists()});
  }
  // Track entries have already returned above, so the track arm only completes the set of cases.
  // The other arms can answer an empty string, which is not the same as none, when their texts are
  // blank.
  return entry.item().when<std::optional<QString>>({
      .track = [](const Track&) -> std::optional<QString> { return std::nullopt; },
      .album = [](const AlbumSummary& a) -> std::optional<QString> {
        return CrossPluginResolver::joinNonEmpty(
            {a.title(), CrossPluginResolver::artistNamesJoined(*a.artists())});
      },
      .artist = [](const ArtistSummary& a) -> std::optional<QString> { return a.name().trimmed(); },
      .playlist = [](const PlaylistSummary& p) -> std::optional<QString> {
        return CrossPluginResolver::joinNonEmpty({p.title(), p.owner()});
      },
  });
}

}  // namespace corvane::app::plugins

#pragma once

// Turns a chart entry into a playable track of one of the loaded content-resolver plug-ins, in
// two phases with a bonus for recordings that several plug-ins agree on.

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

#include "app/services/meta_resolver/cross_plugin_resolver.h"

namespace corvane::app::plugins {

struct ChartResolveResult {
  bridge::Track track;
  // Percent, 0 to 100.
  double confidence = 0;
};

class ChartItemResolver {
 public:
  static inline const char* const logName = "ChartItemResolver";

  explicit ChartItemResolver(CrossPluginResolver resolver) : resolver_(std::move(resolver)) {}

  // The best candidate at 45 % or more, or none. Only track entries resolve.
  QCoro::Task<std::optional<ChartResolveResult>> resolve(bridge::ChartItem entry,
                                                         QStringList pluginIds);
  bool isStrongTrackMatch(const bridge::ChartItem& entry, const bridge::Track& track) const;
  // The text of a free search when resolution finds nothing.
  std::optional<QString> fallbackQuery(const bridge::ChartItem& entry) const;

  // Raises, in place, candidates whose recording more than one plug-in found.
  static void applyCorroboration(QList<ScoredTrackCandidate>& candidates);

 private:
  static std::optional<TrackMatchTarget> targetOf(const bridge::ChartItem& entry);
  QCoro::Task<std::optional<ChartResolveResult>> resolveTrackItem(TrackMatchTarget target,
                                                                  QStringList pluginIds);

  CrossPluginResolver resolver_;
};

}  // namespace corvane::app::plugins

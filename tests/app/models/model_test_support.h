/*
 * Shared builders for the bridge records that the model tests need, with defaults for the parts a
 * test does not care about, and a printer that shows QString values as quoted text in failures.
 * The track builder takes the artists and artwork that the other two make.
 */
#pragma once

#include <QString>
#include <optional>
#include <ostream>

#include "app/bridge/generated/types.h"

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace corvane::app::testing {

namespace bridge = corvane::app::bridge;

inline bridge::Artwork artwork(const QString& url = {}, std::optional<QString> low = std::nullopt,
                               std::optional<QString> high = std::nullopt) {
  return bridge::Artwork(url, std::move(low), std::move(high), bridge::ImageLayout::square);
}

inline bridge::ArtistSummary artist(const QString& name, const QString& id = {}) {
  return bridge::ArtistSummary(id, name, std::nullopt, std::nullopt, std::nullopt);
}

// Each call wraps the artists in a new SharedList, so tests that compare tracks should reuse one
// object. The link, the lyrics and the explicit flag stay unset.
inline bridge::Track track(const QString& id, const QString& title = QStringLiteral("title"),
                           QList<bridge::ArtistSummary> artists = {},
                           std::optional<quint64> durationMs = std::nullopt,
                           bridge::Artwork thumbnail = artwork(),
                           std::optional<bridge::AlbumSummary> album = std::nullopt) {
  return bridge::Track(id, title, bridge::SharedList<bridge::ArtistSummary>(std::move(artists)),
                       std::move(album), durationMs, std::move(thumbnail), std::nullopt, false,
                       std::nullopt);
}

}  // namespace corvane::app::testing

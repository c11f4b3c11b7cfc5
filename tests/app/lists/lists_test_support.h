/*
 * Shared ground for the list tests: a window that can take keyboard focus and carries the app's
 * English texts, and a builder for tracks with optional artist and album. Everything is inline, so
 * several test files can include it.
 */
#pragma once

#include <QApplication>
#include <gtest/gtest.h>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>

#include "app/bridge/generated/types.h"
#include "app/l10n/localization_scope.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::lists::testing {

using app::testing::waitUntil;

// The one limit for waiting on a condition in these tests.
inline constexpr int kWaitMs = 5000;

// A shown, active window with the app's localisation scope, for widgets under test.
inline std::unique_ptr<QWidget> activeHost(QSize size = {600, 500}) {
  auto host = std::make_unique<QWidget>();
  new l10n::LocalizationScope(host.get(), {QStringLiteral("en")});
  host->resize(size);
  host->show();
  // The window must be active before it is returned, since `setFocus` on a child gives no keyboard
  // focus in an inactive one.
  host->activateWindow();
  QApplication::setActiveWindow(host.get());
  (void)QTest::qWaitForWindowActive(host.get());
  return host;
}

inline bridge::Track track(const QString& id, const QString& title, const QString& artist = {},
                           const QString& album = {}) {
  QList<bridge::ArtistSummary> artists;
  // An empty name leaves the list empty rather than adding a nameless artist. Otherwise the id
  // derives from the track's: "a" gives "a-artist".
  if (!artist.isEmpty()) {
    artists << bridge::ArtistSummary(id + "-artist", artist, std::nullopt, std::nullopt,
                                     std::nullopt);
  }
  std::optional<bridge::AlbumSummary> summary;
  if (!album.isEmpty()) {
    summary = bridge::AlbumSummary(id + "-album", album, bridge::SharedList<bridge::ArtistSummary>(),
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt);
  }
  return bridge::Track(id, title, bridge::SharedList<bridge::ArtistSummary>(std::move(artists)),
                       std::move(summary), 180000u,
                       bridge::Artwork(QString(), std::nullopt, std::nullopt,
                                       bridge::ImageLayout::square),
                       std::nullopt, false, std::nullopt);
}

}  // namespace corvane::app::lists::testing

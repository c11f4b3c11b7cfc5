#pragma once

// The home and chart pages' tests: the search page's plug-in world (the real native library, the
// test content resolver) with the test chart provider loaded beside it, and the pages in a shown
// window inside a localisation scope.

#include <QList>
#include <QStringList>

#include <memory>
#include <optional>

#include "app/core/models/playlist.h"
#include "app/screens/chart/chart_screen.h"
#include "app/screens/explore/explore_screen.h"
#include "tests/app/search/search_test_support.h"

namespace corvane::app::explore::testing {

using search::testing::waitUntil;

class ExploreFixture : public search::testing::SearchFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The page in a window of that size; what it asks of the app is recorded below.
  ExploreScreen& openExplore(int width = 1100, int height = 760);
  ChartScreen& openChart(const QString& chartId, int width = 1000, int height = 760);
  void unload(const QString& id, bridge::PluginType type);
  // The app's router, built but not shown; the pages the screen opens through its navigator and
  // its ways back are recorded below.
  void watchRouter();
  std::unique_ptr<QWidget> routerView;
  static int routeDepth();
  int depth = 0;

  struct Opened {
    bridge::MediaItem item;
    QString pluginId;
  };
  QList<Opened> opened;
  QList<std::pair<Playlist, int>> played;
  QList<std::pair<QString, bridge::ChartSummary>> charts;
  QStringList searches;
  QStringList messages;
  int addOpened = 0;  // the add-to-playlist page, which reads its track from its holder
  int closes = 0;
  int settingsOpened = 0;
  int aboutOpened = 0;
  int timerOpened = 0;
  // Handed to the next page opened: the inbox behind its feed card and bell.
  NotificationCubit* notifications = nullptr;
  // The chart page's play action also hands its playlist to the fixture's player.
  bool playInPlayer = false;

  ExploreScreen* explore = nullptr;
  ChartScreen* chart = nullptr;
};

}  // namespace corvane::app::explore::testing

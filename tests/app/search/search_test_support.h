#pragma once

// The search page's tests: the real native library, real test plug-ins in a temporary home,
// and a loopback server for what the content resolver fetches.

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/screens/search/search_screen.h"
#include "app/services/audio_session.h"
#include "app/services/cache/plugin_cache_repository.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/global_db.h"
#include "app/services/plugin/plugin_event_bus.h"
#include "app/services/plugin/plugin_service.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"
#include "tests/app_support/app_test_support.h"

namespace corvane::app::search::testing {

using app::testing::waitUntil;

class SearchFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs and loads a test plug-in of that kind under `id`.
  void install(const std::string& id, const std::string& type, const std::string& wasm);
  // The screen in a shown window of that size, over the fixture's holders and player.
  SearchScreen& openScreen(int width = 900, int height = 700, QString query = {});
  // A query the content resolver answers by fetching `lines` tracks from the loopback server.
  QString pageQuery() const { return QString::fromStdString(server.url("/songs")); }
  // The server's track list: "radio::<url>/t<i> Song <i>" per line.
  std::string songLines(int count) const;

  corvane::testing::TempDir dir;
  db::DatabasePtr database;
  db::DbFuture db;
  std::unique_ptr<plugins::PluginService> service;
  std::shared_ptr<plugins::PluginCacheRepository> cache;
  plugins::PluginEventBus bus;
  std::shared_ptr<plugins::PluginBloc> pluginBloc;
  std::unique_ptr<SearchSuggestionBloc> suggestions;
  corvane::testing::LoopbackHttpServer server;
  player::AudioSession session;
  std::unique_ptr<player::CorvaneMusicPlayer> player;
  std::unique_ptr<QWidget> host;
  SearchScreen* screen = nullptr;
};

}  // namespace corvane::app::search::testing

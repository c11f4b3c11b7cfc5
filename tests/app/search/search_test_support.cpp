/*
 * Builds and takes down what the search page's tests run on: a database in a temporary folder, a
 * plug-in service with two test plug-ins, the holders for plug-ins and suggestions, a player and,
 * on request, the screen in a window. Later objects are made from earlier ones, so setup goes from
 * the database up to the player, while teardown starts with the window and ends with the database.
 * The database handle, the support folder and the cache slot are statics that outlive a fixture,
 * so teardown empties them again.
 */
#include "tests/app/search/search_test_support.h"

#include <QVBoxLayout>

#include "app/bridge/native_lib.h"
#include "app/service_locator.h"
#include "app/plugins/services/plugin_repository_service.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "tests/app/player/player_test_support.h"
#include "tests/support/cvx_builder.h"

namespace corvane::app::search::testing {

namespace {

// The widget application, silent players and the native library, once per program.
class SearchEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    player::testing::useSilentOutput();
    app::testing::startNativeLibrary();
  }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(
    new SearchEnvironment);  // NOLINT(cppcoreguidelines-owning-memory)

using player::testing::await;

}  // namespace

void SearchFixture::SetUp() {
  const QString folder = QString::fromStdString(dir.path().string());
  database = db::Database::open(folder, "dbv3", db::globalDbSchemas());
  db = db::DbFuture::ready(database);
  db::DBProvider::db = db;
  db::DBProvider::appSuppDir = folder;
  auto dao = db::CacheDAO(db);
  cache = std::make_shared<plugins::PluginCacheRepository>(
      dao, std::make_shared<plugins::PluginCacheStore>(),
      std::make_shared<plugins::PluginCacheWriter>(dao));
  ServiceLocator::pluginCacheSlot.clearForTesting();
  ServiceLocator::pluginCacheSlot.set(cache);
  service = std::make_unique<plugins::PluginService>();
  await(service->initialize());
  bus.connect(service->manager());
  install("radio", "content-resolver", "plugin-content-resolver");
  install("words", "search-suggestion-provider", "plugin-search-suggestions");
  const db::SettingsDAO settings(db);
  // The value is the id of the suggestion plug-in installed just above; it is stored before the
  // suggestion holder is created with these settings.
  await(settings.putSettingStr(SearchSuggestionBloc::settingKey, QStringLiteral("words")));
  // The player must not go looking for copies on other plug-ins.
  await(settings.putSettingBool("autoResolveUnavailableTracks", false));
  // An hour outlasts a test, so the delayed sync does not come due while one is running.
  plugins::PluginBloc::Timings timings;
  timings.syncDelay = std::chrono::hours(1);
  pluginBloc = plugins::PluginBloc::create(bus, *service, plugins::PluginRepositoryService(settings),
                                           settings, timings);
  pluginBloc->add(plugins::InitializePluginSystem{});
  // Only "radio" is a content resolver, so one loaded resolver is the full count; "words" is of
  // another type and is not waited for here.
  ASSERT_TRUE(waitUntil([&] { return pluginBloc->state().loadedContentResolvers().size() == 1; }));
  suggestions = std::make_unique<SearchSuggestionBloc>(*service, db::SearchHistoryDAO(db), settings);
  player = std::make_unique<player::CorvaneMusicPlayer>(
      player::CorvaneMusicPlayer::Options{db, service.get(), &session});
  await(player->sessionRestored());
}

void SearchFixture::TearDown() {
  // The window goes first: its screen holds plain pointers to the service, both holders and the
  // player's media item, all of which are destroyed further down.
  host.reset();
  if (player) await(player->stop());
  player.reset();
  suggestions->close();
  suggestions.reset();
  pluginBloc->close();
  // Plug-in answers still on their way arrive before their service goes.
  QTest::qWait(50);
  pluginBloc.reset();
  service.reset();
  QTest::qWait(20);
  ServiceLocator::pluginCacheSlot.clearForTesting();
  cache.reset();
  database->close();
  db::DBProvider::db = db::DbFuture();
  db::DBProvider::appSuppDir.clear();
}

void SearchFixture::install(const std::string& id, const std::string& type,
                            const std::string& wasm) {
  const auto package = dir / (id + ".cvx");
  // The id and type are pasted into the JSON as they are, so they must not contain quotes or
  // backslashes.
  app::testing::packTestPlugin(
      package,
      R"({"manifest_version": 1, "id": ")" + id + R"(", "name": "Plug-in )" + id +
          R"(", "version": "1", "type": ")" + type +
          R"(", "description": "For tests", "publisher": {"name": "Corvane tests"}})",
      wasm);
  const auto result =
      await(service->installPlugin(QString::fromStdString(package.string()), true, "US"));
  ASSERT_EQ(result.status(), bridge::PluginInstallStatus::installed) << id;
}

std::string SearchFixture::songLines(int count) const {
  std::string body;
  for (int i = 0; i < count; ++i) {
    // The "radio" prefix is the id of the resolver installed in SetUp. A count of 2 gives lines
    // for /t0 "Song 0" and /t1 "Song 1"; a count of 0 gives an empty body.
    body += "radio::" + server.url("/t" + std::to_string(i)) + " Song " + std::to_string(i) + "\n";
  }
  return body;
}

SearchScreen& SearchFixture::openScreen(int width, int height, QString query) {
  // A second call replaces the window and destroys the earlier screen with it, so a returned
  // reference holds only until the next call or the teardown.
  host = std::make_unique<QWidget>();
  host->resize(width, height);
  auto* layout = new QVBoxLayout(host.get());
  layout->setContentsMargins(0, 0, 0, 0);
  SearchScreenServices services;
  services.pluginService = service.get();
  services.plugins = pluginBloc.get();
  services.suggestions = suggestions.get();
  services.playTrack = [this](const bridge::Track& track) {
    // The queue update is started and not awaited, so a test that plays a track has to wait for
    // the player's state itself.
    plugins::startDetached(player->updateQueueTracks({track}));
  };
  services.mediaItem = &player->mediaItem;
  screen = new SearchScreen(std::move(services), std::move(query), host.get());
  layout->addWidget(screen);
  host->show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(host.get()));
  return *screen;
}

}  // namespace corvane::app::search::testing

/*
 * Drives a plug-in manager through loading, unloading, request dispatch and storage, and checks
 * return values, error texts and the events it sends. The fixture joins a manager to fake loaders,
 * whose behaviour is set per plug-in id, and to an event log that is emptied on reading, so an
 * expected list covers just what happened since the last read. Storage is also reached through
 * free hook functions that are bound to a manager behind the scenes, which makes manager lifetime
 * and creation order part of what is tested. The concurrency tests park requests inside a plug-in
 * with a gate, look at the state while they are held, and then open it.
 */
#include "native/api/plugin/plugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "native/utils/http.h"
#include "tests/native/plugin/test_adapters.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {

// Readable failures for event lists.
void PrintTo(const PluginManagerEvent& event, std::ostream* os) {
  // The event is cast to its variant base so that the visitor is handed the alternatives
  // themselves, while event.index() still supplies a number for those without a branch of their
  // own.
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        using C = PluginManagerEventCases;
        // The named branches have to stay ahead of the `requires { e.id; }` one: PluginLoaded and
        // the two failure events also carry an id, so the general branch would take them and drop
        // the kind or the error text.
        if constexpr (std::is_same_v<E, C::PluginLoaded>) {
          *os << "PluginLoaded(" << e.id << ", " << display_name(e.plugin_type) << ")";
        } else if constexpr (std::is_same_v<E, C::PluginLoadFailed>) {
          *os << "PluginLoadFailed(" << e.id << ", " << e.error << ")";
        } else if constexpr (std::is_same_v<E, C::PluginUnloadFailed>) {
          *os << "PluginUnloadFailed(" << e.id << ", " << e.error << ")";
        } else if constexpr (std::is_same_v<E, C::StorageSet>) {
          *os << "StorageSet(" << e.plugin_id << ", " << e.key << ", " << e.value << ")";
        } else if constexpr (std::is_same_v<E, C::StorageDeleted>) {
          *os << "StorageDeleted(" << e.plugin_id << ", " << e.key << ")";
        } else if constexpr (std::is_same_v<E, C::StorageCleared>) {
          *os << "StorageCleared(" << e.plugin_id << ")";
        } else if constexpr (std::is_same_v<E, C::PluginListRefreshed>) {
          *os << "PluginListRefreshed(" << e.plugins.size() << " plug-ins)";
        } else if constexpr (requires { e.id; }) {
          *os << "event " << event.index() << "(" << e.id << ")";
        } else {
          *os << "event " << event.index();
        }
      },
      static_cast<const PluginManagerEvent::Base&>(event));
}

namespace {

namespace fs = std::filesystem;
using namespace testing;
using E = PluginManagerEventCases;
using Events = std::vector<PluginManagerEvent>;
using corvane::testing::TempDir;
using corvane::testing::write_file;

// Folder and id are separate arguments so that a test can make them differ. Both id and type are
// pasted into the JSON unescaped, so they must not hold quotes or backslashes.
void install_folder(const fs::path& folder, const std::string& id, const std::string& type) {
  write_file(folder / "manifest.json",
             R"({"manifest_version": 1, "id": ")" + id + R"(", "name": "N", "version": "1",)" +
                 R"( "type": ")" + type + R"(", "description": "d", "publisher": {"name": "P"}})");
  write_file(folder / "plugin.wasm", "\0asm");
}

class PluginManagerTest : public ::testing::Test {
 protected:
  // The body runs after all members are built, so the log already exists here. Attaching a sink
  // makes the manager send ManagerInitialized, which is why events() filters that one out.
  PluginManagerTest() { manager.set_event_sink(log.sink()); }
  // The storage hooks outlive the test: leave no sink behind that points into it.
  ~PluginManagerTest() override { manager.unload_all(); }

  // The module file of a plug-in that is not installed but loaded from a path.
  std::string module(const std::string& name) {
    // The same name gives the same path again, so a test can reload a plug-in by calling this
    // twice.
    std::string path = (dir / (name + ".wasm")).string();
    write_file(path, "\0asm");
    return path;
  }
  // Empties the log and returns what was in it without ManagerInitialized. A bare call with the
  // result ignored is how tests discard the events of their setup. Tests that care about
  // ManagerInitialized read the log with take() instead.
  Events events() {
    Events all = log.take();
    std::erase_if(all,
                  [](const auto& e) { return std::holds_alternative<E::ManagerInitialized>(e); });
    return all;
  }

  // Declaration order matters: the manager is built from dir and loaders, so both must come first
  // and outlive it. The log comes last and is destroyed before the manager, so the destructor has
  // to detach the sink beforehand.
  TempDir dir;
  TestLoaders loaders;
  PluginManager manager{(dir / "plugins").string(), loaders.registry};
  EventLog log;
};

TEST_F(PluginManagerTest, LoadsAndUnloadsWithTheirEvents) {
  ASSERT_TRUE(manager.load_plugin_from_path("radio", module("radio"), PluginType::ContentResolver));
  EXPECT_EQ(events(), (Events{E::PluginLoading{"radio"},
                              E::PluginLoaded{"radio", PluginType::ContentResolver}}));
  EXPECT_EQ(manager.get_loaded_plugins(), std::vector<std::string>{"radio"});
  EXPECT_TRUE(manager.is_loaded("radio", PluginType::ContentResolver));
  // The kind is part of the question: a loaded id asked for under another kind counts as not
  // loaded.
  EXPECT_FALSE(manager.is_plugin_loaded("radio", PluginType::ChartProvider));
  EXPECT_FALSE(manager.is_loaded("other", PluginType::ContentResolver));

  ASSERT_TRUE(manager.unload_plugin("radio", PluginType::ContentResolver));
  EXPECT_EQ(events(), (Events{E::PluginUnloading{"radio"}, E::PluginUnloaded{"radio"}}));
  EXPECT_TRUE(manager.get_loaded_plugins().empty());
  // Loading again after an unload makes a fresh object.
  ASSERT_TRUE(manager.load_plugin_from_path("radio", module("radio"), PluginType::ContentResolver));
  // The loader ran once per load, so the second load did not reuse the adapter of the first.
  EXPECT_EQ(loaders.loads.size(), 2u);
}

TEST_F(PluginManagerTest, LoadAndUnloadFailuresAreTextsAndEvents) {
  // The cases below share this one plug-in. It stays loaded as a LyricsProvider, which is what
  // makes the already-loaded and wrong-kind cases fail.
  ASSERT_TRUE(manager.load_plugin_from_path("radio", module("radio"), PluginType::LyricsProvider));
  // The quotes inside the message are there to show that the error text escapes them.
  loaders.failures.emplace("broken", PluginError::WasmExecutionError("bad \"module\""));
  LoaderRegistry empty;
  // This manager gets an empty registry and no sink, so its failure at the end of the test does
  // not show up in the log.
  PluginManager without_loaders((dir / "plugins").string(), empty);
  const std::string missing = (dir / "missing.wasm").string();
  events();

  // Loads and unloads have the same result type, so a single callable covers both. The sent list
  // holds the events of that case alone, because the log is emptied after each one.
  struct Case {
    std::string name;
    std::function<std::expected<void, std::string>()> run;
    std::string error;
    Events sent;
  };
  for (const Case& c : std::vector<Case>{
           {"loaded under another kind",
            [&] {
              // An id can be loaded once across all kinds: asking for a different kind does not
              // make room for a second 'radio'.
              return manager.load_plugin_from_path("radio", module("r2"),
                                                   PluginType::ChartProvider);
            },
            "Plugin 'radio' is already loaded",
            {E::PluginLoading{"radio"},
             E::PluginLoadFailed{"radio", "Plugin 'radio' is already loaded"}}},
           {"no module file",
            [&] {
              // PluginLoading goes out before the file is looked for, so a missing file yields a
              // pair of events. The "not installed" case below fails while looking up the id,
              // before a load starts, and yields the failure alone.
              return manager.load_plugin_from_path("ghost", missing, PluginType::ChartProvider);
            },
            "Plugin file not found: " + missing,
            {E::PluginLoading{"ghost"},
             E::PluginLoadFailed{"ghost", "Plugin file not found: " + missing}}},
           {"loader fails",
            [&] {
              // The loader's error is wrapped with the id and printed in its variant form, so bad
              // "module" turns into WasmExecutionError("bad \"module\"").
              return manager.load_plugin_from_path("broken", module("b"),
                                                   PluginType::ContentImporter);
            },
            "Failed to load 'broken': WasmExecutionError(\"bad \\\"module\\\"\")",
            {E::PluginLoading{"broken"},
             E::PluginLoadFailed{
                 "broken", "Failed to load 'broken': WasmExecutionError(\"bad \\\"module\\\"\")"}}},
           {"not installed",
            [&] { return manager.load_plugin("radio2", PluginType::ChartProvider); },
            "Plugin 'radio2' (ChartProvider) not found",
            {E::PluginLoadFailed{"radio2", "Plugin 'radio2' (ChartProvider) not found"}}},
           {"not loaded",
            [&] { return manager.unload("nobody", PluginType::ChartProvider); },
            "Plugin 'nobody' is not loaded",
            {E::PluginUnloading{"nobody"},
             E::PluginUnloadFailed{"nobody", "Plugin 'nobody' is not loaded"}}},
           {"unloaded with the wrong kind",
            [&] { return manager.remove_loaded_plugin("radio", PluginType::ContentResolver); },
            "Plugin 'radio' type mismatch",
            {E::PluginUnloading{"radio"},
             E::PluginUnloadFailed{"radio", "Plugin 'radio' type mismatch"}}},
       }) {
    auto result = c.run();
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(events(), c.sent) << c.name;
  }
  // None of the failures changed what is loaded; in particular, the refused unload left 'radio' in
  // place under its first kind.
  EXPECT_EQ(manager.get_loaded_plugins(), std::vector<std::string>{"radio"});
  EXPECT_TRUE(manager.is_loaded("radio", PluginType::LyricsProvider));

  // The module file exists here, so the load gets as far as the registry, and the missing loader
  // is reported with the same "Failed to load" prefix as a loader's own error.
  auto unregistered =
      without_loaders.load_plugin_from_path("x", module("x"), PluginType::ChartProvider);
  EXPECT_EQ(unregistered.error(), "Failed to load 'x': PluginTypeNotRegistered(ChartProvider)");
}

TEST_F(PluginManagerTest, LoadsInstalledPluginsByIdAndKind) {
  const fs::path plugins = dir / "plugins";
  // The lookup has to go by the manifest's id, since nothing in this folder's name hints at "lyr".
  install_folder(plugins / "folder-name-is-not-the-id", "lyr", "lyrics-provider");
  install_folder(plugins / "chart", "top", "chart-provider");

  ASSERT_TRUE(manager.load_plugin("lyr", PluginType::LyricsProvider));
  // The fake loaders record the path they were given, which shows that the id was resolved to the
  // right folder.
  EXPECT_EQ(loaders.loads.back(), plugins.string() + "/folder-name-is-not-the-id/plugin.wasm");
  // An installed id is not enough; the kind must match the manifest too, and the error names the
  // kind that was asked for.
  EXPECT_EQ(manager.load_plugin("top", PluginType::ContentResolver).error(),
            "Plugin 'top' (ContentResolver) not found");

  // The result is dereferenced unchecked, so this relies on the folder installed above being
  // found. The info is then enough to load the plug-in without naming its id and kind again.
  PluginInfo info = *manager.get_plugin_info("top", PluginType::ChartProvider);
  EXPECT_EQ(manager.get_plugin_info("top", PluginType::LyricsProvider), std::nullopt);
  ASSERT_TRUE(manager.load(info));
  // Both plug-ins are loaded by now and still listed: available means installed, whether loaded or
  // not.
  EXPECT_EQ(manager.get_available_plugins().size(), 2u);
  events();
  manager.refresh_available_plugins();
  Events refreshed = events();
  // Must stop the test on a mismatch, because the next line indexes the first element.
  ASSERT_EQ(refreshed.size(), 1u);
  EXPECT_EQ(std::get<E::PluginListRefreshed>(refreshed[0]).plugins.size(), 2u);

  // A plug-ins folder that does not exist gives an empty list and a normal refresh event, not an
  // error.
  PluginManager nowhere((dir / "no-such-folder").string(), loaders.registry);
  EventLog other;
  nowhere.set_event_sink(other.sink());
  nowhere.refresh_available_plugins();
  EXPECT_EQ(other.take(), (Events{E::ManagerInitialized{}, E::PluginListRefreshed{}}));
}

TEST_F(PluginManagerTest, UnloadAllDropsEveryPluginAndDetachesTheStream) {
  for (const char* id : {"a", "b"}) {
    ASSERT_TRUE(manager.load_plugin_from_path(id, module(id), PluginType::ContentResolver));
  }
  events();
  manager.unload_all();
  // Unlike unload_plugin, unload_all announces no PluginUnloading first; each plug-in gives a
  // single PluginUnloaded.
  EXPECT_EQ(events(), (Events{E::PluginUnloaded{"a"}, E::PluginUnloaded{"b"}}));
  EXPECT_TRUE(manager.get_loaded_plugins().empty());

  // Detached: what happens now waits for the next stream.
  ASSERT_TRUE(manager.load_plugin_from_path("a", module("a"), PluginType::ContentResolver));
  // Read with take() and not events(), so that even a ManagerInitialized would be noticed.
  EXPECT_TRUE(log.take().empty());
  EventLog next;
  manager.set_event_sink(next.sink());
  // The backlog comes first, in the order it arose, and ManagerInitialized follows it. A receiver
  // therefore can't treat ManagerInitialized as the first event of its stream.
  EXPECT_EQ(next.take(),
            (Events{E::PluginLoading{"a"}, E::PluginLoaded{"a", PluginType::ContentResolver},
                    E::ManagerInitialized{}}));

  // An empty registry sends nothing.
  manager.shutdown();
  // The first call unloads 'a' and the second finds nothing left, so a single event arrives for
  // both.
  manager.shutdown();
  EXPECT_EQ(next.take(), (Events{E::PluginUnloaded{"a"}}));
}

TEST_F(PluginManagerTest, CopiesShareThePluginsStorageAndEvents) {
  PluginManager copy = manager;
  // The folder is the one thing here that belongs to each copy; changing it must not move the
  // original, as the last check shows.
  copy.set_plugins_dir("/elsewhere");
  ASSERT_TRUE(copy.load_plugin_from_path("p", module("p"), PluginType::ContentResolver));
  copy.storage_set("p", "k", "v");
  EXPECT_TRUE(manager.is_loaded("p", PluginType::ContentResolver));
  EXPECT_EQ(manager.storage_get("p", "k"), "v");
  // PluginLoading, PluginLoaded and StorageSet: work done through the copy arrives at the sink
  // that was attached to the original.
  EXPECT_EQ(events().size(), 3u);
  EXPECT_NE(manager.plugins_dir(), copy.plugins_dir());
}

// A kind has one loader: a second registration is refused with the kind's name and leaves the
// first one in place; a kind never registered has none.
TEST(LoaderRegistry, ASecondLoaderOfAKindIsRefusedAndTheFirstStays) {
  LoaderRegistry registry;
  // Builds a loader that fails with its own text, so calling whatever the registry hands back
  // reveals which registration won. The lambda ignores its arguments, so a null engine will do.
  const auto failing = [](std::string text) -> PluginLoader {
    return [text](std::string, std::string,
                  EngineRef) -> std::expected<std::unique_ptr<PluginAdapter>, PluginError> {
      return std::unexpected(PluginError::WasmLoadFailed(text));
    };
  };
  ASSERT_TRUE(registry.register_loader(PluginType::LyricsProvider, failing("first")));
  EXPECT_EQ(registry.register_loader(PluginType::LyricsProvider, failing("second")).error(),
            "Plugin type LyricsProvider already registered");
  const auto loader = registry.loader_for(PluginType::LyricsProvider);
  ASSERT_TRUE(loader);
  EXPECT_EQ((*loader)("p", "/p.wasm", nullptr).error().text(), "first");
  EXPECT_EQ(registry.loader_for(PluginType::ChartProvider).error().to_string(),
            "Plugin type ChartProvider not registered");
}

// --- request dispatch ---

TEST_F(PluginManagerTest, RequestsReachTheirPluginOrFailWithItsError) {
  std::atomic<int> calls = 0;
  // Behaviours are set before the load because the adapter takes its own copy of them when it is
  // made.
  loaders.behave("lyr", [&](const std::string&, PluginRequest) -> PluginManager::RequestResult {
    ++calls;
    return ack();
  });
  loaders.behave("failing", [](const std::string&, PluginRequest) -> PluginManager::RequestResult {
    return std::unexpected(PluginError::FunctionNotFound("search"));
  });
  // An exception thrown by a plug-in must not escape to the caller; it comes back as a
  // WasmExecutionError reading "Join error: trap".
  loaders.behave("throwing", [](const std::string&, PluginRequest) -> PluginManager::RequestResult {
    throw std::runtime_error("trap");
  });
  ASSERT_TRUE(manager.load_plugin_from_path("lyr", module("l"), PluginType::LyricsProvider));
  ASSERT_TRUE(manager.load_plugin_from_path("failing", module("f"), PluginType::ContentResolver));
  ASSERT_TRUE(manager.load_plugin_from_path("throwing", module("t"), PluginType::ContentResolver));
  // Installed on disk but never loaded: a request must fail with PluginNotFound and not load it on
  // demand.
  install_folder(dir / "plugins" / "installed", "installed", "content-resolver");

  EXPECT_EQ(manager.handle_request("lyr", lyrics_request()), ack());

  struct Case {
    std::string id;
    PluginRequest request;
    std::string text;
  };
  // The text has three parts joined by "::": a fixed prefix, the error in variant form and a
  // readable sentence. For example, FunctionNotFound("search") is followed by "Function 'search'
  // not found in plugin".
  for (const Case& c : std::vector<Case>{
           {"radio-x", content_request(),
            "PLUGIN_ERROR::PluginNotFound(\"radio-x\")::Plugin 'radio-x' not found"},
           {"installed", content_request(),
            "PLUGIN_ERROR::PluginNotFound(\"installed\")::Plugin 'installed' not found"},
           {"lyr", content_request(),
            "PLUGIN_ERROR::InvalidConfiguration(\"Plugin 'lyr' type LyricsProvider doesn't match "
            "request type ContentResolver\")::Invalid configuration: Plugin 'lyr' type "
            "LyricsProvider doesn't match request type ContentResolver"},
           {"failing", content_request(),
            "PLUGIN_ERROR::FunctionNotFound(\"search\")::Function 'search' not found in plugin"},
           {"throwing", content_request(),
            "PLUGIN_ERROR::WasmExecutionError(\"Join error: trap\")::WASM execution error: Join "
            "error: trap"},
       }) {
    auto blocking = manager.handle_request(c.id, c.request);
    ASSERT_FALSE(blocking) << c.id;
    EXPECT_EQ(plugin_error_text(blocking.error()), c.text);

    // The callback refers to this local promise, so waiting on its future is also what keeps the
    // promise alive until the answer is there. Both forms must give the same error.
    std::promise<PluginManager::RequestResult> queued;
    manager.handle_request_async(c.id, c.request,
                                 [&](PluginManager::RequestResult r) { queued.set_value(r); });
    EXPECT_EQ(queued.get_future().get(), blocking) << c.id;
  }
  // The one call is the lyrics request above. The mismatched 'lyr' case ran in both forms and was
  // refused before the behaviour could count it.
  EXPECT_EQ(calls, 1) << "a request of another kind never reaches the plug-in";
  // A failed call leaves the plug-in loaded; requests send no events.
  EXPECT_TRUE(manager.is_loaded("throwing", PluginType::ContentResolver));
  // Three loads with PluginLoading and PluginLoaded each make six.
  EXPECT_EQ(events().size(), 6u);
}

TEST_F(PluginManagerTest, PluginsCanMakeHostHttpCallsFromEitherForm) {
  corvane::testing::LoopbackHttpServer server;
  // The HTTP call is made synchronously from inside a running request, so the host side must cope
  // with that in the blocking form as well as the queued one.
  loaders.behave("web", [&](const std::string&, PluginRequest) -> PluginManager::RequestResult {
    auto r =
        utils::execute_plugin_http_request({server.url("/p"), utils::HttpMethod::Get, {}, {}, {}});
    if (!r) return std::unexpected(PluginError::WasmExecutionError(r.error()));
    return ack();
  });
  ASSERT_TRUE(manager.load_plugin_from_path("web", module("w"), PluginType::ContentResolver));
  EXPECT_EQ(manager.handle_request("web", content_request()), ack());
  std::promise<PluginManager::RequestResult> queued;
  manager.handle_request_async("web", content_request(),
                               [&](PluginManager::RequestResult r) { queued.set_value(r); });
  EXPECT_EQ(queued.get_future().get(), ack());
  // One from each form, which shows that the acks came from real round trips.
  EXPECT_EQ(server.requests().size(), 2u);
}

// --- storage ---

TEST_F(PluginManagerTest, StorageOperationsAndTheirEvents) {
  struct Step {
    std::string name;
    std::function<void()> run;
    Events sent;
  };
  // The steps build on each other: "delete nothing" needs the delete before it. Deleting a missing
  // key returns false and sends nothing, whereas clearing an empty store still sends
  // StorageCleared.
  for (const Step& s : std::vector<Step>{
           {"preload sends nothing", [&] { manager.storage_preload("p", "token", "t0"); }, {}},
           {"set",
            [&] { manager.storage_set("p", "token", "t1"); },
            {E::StorageSet{"p", "token", "t1"}}},
           {"same key, other plug-in",
            [&] { manager.storage_set("q", "token", "q1"); },
            {E::StorageSet{"q", "token", "q1"}}},
           {"delete",
            [&] { EXPECT_TRUE(manager.storage_delete("p", "token")); },
            {E::StorageDeleted{"p", "token"}}},
           {"delete nothing", [&] { EXPECT_FALSE(manager.storage_delete("p", "token")); }, {}},
           {"clear", [&] { manager.storage_clear("q"); }, {E::StorageCleared{"q"}}},
           {"clear nothing", [&] { manager.storage_clear("q"); }, {E::StorageCleared{"q"}}},
       }) {
    s.run();
    EXPECT_EQ(events(), s.sent) << s.name;
  }

  manager.storage_preload("p", "a", "1");
  manager.storage_preload("p", "b", "2");
  // Both plug-ins use the key "a", so a clear that ignored the plug-in id would also lose q's
  // value.
  manager.storage_set("q", "a", "x");
  manager.storage_clear("p");
  EXPECT_EQ(manager.storage_get("p", "a"), std::nullopt);
  EXPECT_EQ(manager.storage_get("q", "a"), "x");
}

TEST_F(PluginManagerTest, HostFunctionsReachTheStorageOfTheManagerMadeLast) {
  manager.storage_preload("p", "k", "preloaded");
  EXPECT_EQ(storage_hook_get("p", "k"), "preloaded");
  EXPECT_EQ(storage_hook_get("other", "k"), std::nullopt);
  EXPECT_TRUE(storage_hook_set("p", "k", "from plug-in"));
  EXPECT_EQ(manager.storage_get("p", "k"), "from plug-in");
  EXPECT_TRUE(storage_hook_delete("p", "k"));
  EXPECT_FALSE(storage_hook_delete("p", "k"));
  // Two events for five hook calls: reads, the preload and the delete that found nothing send
  // none.
  EXPECT_EQ(events(),
            (Events{E::StorageSet{"p", "k", "from plug-in"}, E::StorageDeleted{"p", "k"}}));

  // Without a stream the plug-in's change still reaches the app once it attaches.
  manager.unload_all();
  // unload_all detaches the stream but not the hooks, so the write still succeeds and its event is
  // kept for the next sink.
  EXPECT_TRUE(storage_hook_set("p", "k2", "v2"));
  EventLog later;
  manager.set_event_sink(later.sink());
  EXPECT_EQ(later.take(), (Events{E::StorageSet{"p", "k2", "v2"}, E::ManagerInitialized{}}));

  // A separately built manager has its own storage, unlike a copy, and takes over the hooks: the
  // read below finds the value that was put into this one.
  PluginManager newer((dir / "plugins").string(), loaders.registry);
  newer.storage_preload("p", "k", "newer");
  EXPECT_EQ(storage_hook_get("p", "k"), "newer");
}

// The app's stream ends with the manager: once its last copy is gone nothing holds the sink,
// not even the storage hooks through which the plug-ins' host functions reach the manager.
TEST(PluginManagerLifetime, TheLastCopyTakesTheEventSinkAlong) {
  TestLoaders loaders;
  // The sink's capture becomes the sole owner, because the pointer is moved into it. The weak
  // pointer then tells whether the sink still exists without keeping it alive.
  auto stream = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = stream;
  {
    PluginManager manager("unused", loaders.registry);
    manager.set_event_sink([stream = std::move(stream)](const PluginManagerEvent&) {});
    {
      PluginManager copy = manager;
      // Written while two copies exist; the value must survive the end of the inner one, as the
      // storage belongs to both.
      EXPECT_TRUE(storage_hook_set("p", "k", "v"));
    }
    EXPECT_FALSE(alive.expired()) << "the first manager still holds it";
    EXPECT_EQ(manager.storage_get("p", "k"), "v");
  }
  EXPECT_TRUE(alive.expired());
  // With no manager left, the hooks report failure or an empty result and do not touch freed
  // state.
  EXPECT_FALSE(storage_hook_set("p", "k", "v"));
  EXPECT_EQ(storage_hook_get("p", "k"), std::nullopt);
}

// A plug-in ends with its manager's last copy, not later on whichever thread delivers its last
// answer: that end waits for the running request (here still delivering its answer), then
// nothing of the plug-in is left.
TEST(PluginManagerLifetime, TheLastCopyEndsItsPluginsOnceTheirRunningRequestIsDone) {
  TestLoaders loaders;
  auto held = std::make_shared<int>(0);
  const std::weak_ptr<int> alive = held;
  loaders.behave("p",
                 [held = std::move(held)](const std::string&, PluginRequest) { return ack(); });
  TempDir dir;
  write_file(dir.path() / "p.wasm", "\0asm");
  // An optional lets the manager be destroyed at a chosen moment and from another thread. The
  // folder name is never needed, since the module is loaded by path.
  std::optional<PluginManager> manager(std::in_place, "unused", loaders.registry);
  ASSERT_TRUE(manager->load_plugin_from_path("p", (dir.path() / "p.wasm").string(),
                                             PluginType::ContentResolver));
  loaders.behaviours.clear();  // the adapter holds the only copy now

  Gate delivering;
  std::promise<PluginManager::RequestResult> answer;
  // The answer is set before the callback stops at the gate, so the test can have its answer while
  // the request still counts as running.
  manager->handle_request_async("p", content_request(), [&](PluginManager::RequestResult r) {
    answer.set_value(std::move(r));
    delivering.pass();
  });
  EXPECT_EQ(answer.get_future().get(), ack());
  auto ending = std::async(std::launch::async, [&] { manager.reset(); });
  // The reset can't complete while the callback is held, so this wait has to run out. After the
  // gate opens, ending.get() must come before the check that the plug-in is gone.
  EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  delivering.open();
  ending.get();
  EXPECT_TRUE(alive.expired()) << "the plug-in outlived its manager";
}

// --- concurrency ---

class PluginManagerConcurrency : public PluginManagerTest {};

TEST_F(PluginManagerConcurrency, OnePluginServesOneRequestAtATimeWhileOthersRunAlongside) {
  std::mutex mutex;
  std::map<std::string, int> inside, most;
  Gate gate;
  auto behaviour = [&](const std::string& id, PluginRequest) -> PluginManager::RequestResult {
    {
      // The lock covers the counting alone and is released before the gate. Held across the gate,
      // it would keep the other plug-in's request out, and the wait for two arrivals would never
      // end.
      std::lock_guard lock(mutex);
      // Raises the count and keeps its peak: if a second request entered 'a' while one was inside,
      // most["a"] would become 2 and stay so.
      most[id] = std::max(most[id], ++inside[id]);
    }
    gate.pass();
    std::lock_guard lock(mutex);
    --inside[id];
    return ack();
  };
  loaders.behave("a", behaviour);
  loaders.behave("b", behaviour);
  ASSERT_TRUE(manager.load_plugin_from_path("a", module("a"), PluginType::ContentResolver));
  ASSERT_TRUE(manager.load_plugin_from_path("b", module("b"), PluginType::ContentResolver));

  std::vector<std::future<PluginManager::RequestResult>> answers;
  for (int i = 0; i < 3; ++i) {
    for (const char* id : {"a", "b"}) {
      // Shared ownership, because the callback may run long after this loop iteration has ended.
      auto p = std::make_shared<std::promise<PluginManager::RequestResult>>();
      answers.push_back(p->get_future());
      manager.handle_request_async(id, content_request(),
                                   [p](PluginManager::RequestResult r) { p->set_value(r); });
    }
  }
  // One request of each plug-in is inside at the same time; the others wait their turn.
  gate.wait_for_arrivals(2);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(inside["a"], 1);
    EXPECT_EQ(inside["b"], 1);
  }
  // Open stays open: the four requests still queued pass straight through when their turn comes.
  gate.open();
  for (auto& a : answers) EXPECT_EQ(a.get(), ack());
  // The earlier check was one moment with the gate closed; the peak covers all three requests of
  // each plug-in.
  EXPECT_EQ(most["a"], 1);
  EXPECT_EQ(most["b"], 1);
}

TEST_F(PluginManagerConcurrency, RequestsWaitingForABusyPluginHoldNoThreads) {
  Gate slow_gate;
  loaders.behave("slow", [&](const std::string&, PluginRequest) -> PluginManager::RequestResult {
    slow_gate.pass();
    return ack();
  });
  ASSERT_TRUE(manager.load_plugin_from_path("slow", module("s"), PluginType::ContentResolver));
  // No behaviour is set for this one, so it gives the loaders' default answer, an ack.
  ASSERT_TRUE(manager.load_plugin_from_path("quick", module("q"), PluginType::ContentResolver));

  // Far more waiting requests than there are blocking threads.
  constexpr int kWaiting = 3 * runtime::BridgeRuntime::kMaxBlockingThreads;
  // The callbacks count into this local by reference, so the loop at the end must see all of them
  // before the test may return.
  std::atomic<int> slow_done = 0;
  for (int i = 0; i < kWaiting; ++i) {
    manager.handle_request_async("slow", content_request(),
                                 [&](PluginManager::RequestResult) { ++slow_done; });
  }
  // Makes sure that 'slow' is busy before 'quick' is asked, so the other requests for it really
  // are waiting.
  slow_gate.wait_for_arrivals(1);
  std::promise<PluginManager::RequestResult> quick;
  manager.handle_request_async("quick", content_request(),
                               [&](PluginManager::RequestResult r) { quick.set_value(r); });
  auto answer = quick.get_future();
  // The gate is still closed here. If waiting requests each held a thread, the pool would be used
  // up and 'quick' could not be answered.
  EXPECT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(answer.get(), ack());
  slow_gate.open();
  while (slow_done < kWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST_F(PluginManagerConcurrency, AnUnloadWaitsForTheRunningRequest) {
  Gate gate;
  loaders.behave("p", [&](const std::string&, PluginRequest) -> PluginManager::RequestResult {
    gate.pass();
    return ack();
  });
  ASSERT_TRUE(manager.load_plugin_from_path("p", module("p"), PluginType::ContentResolver));
  // The blocking form stays at the gate until it opens, so it needs a thread of its own.
  auto running = std::async(std::launch::async,
                            [&] { return manager.handle_request("p", content_request()); });
  gate.wait_for_arrivals(1);
  std::atomic<bool> unloaded = false;
  auto unloading = std::async(std::launch::async, [&] {
    auto r = manager.unload_plugin("p", PluginType::ContentResolver);
    unloaded = true;
    return r;
  });
  // Gives an unload that did not wait enough time to finish and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(unloaded);
  gate.open();
  EXPECT_EQ(running.get(), ack());
  // Once the unload has returned, new requests find no plug-in, as the next check shows.
  EXPECT_TRUE(unloading.get());
  EXPECT_EQ(manager.handle_request("p", content_request()).error(),
            PluginError::PluginNotFound("p"));
}

TEST_F(PluginManagerConcurrency, LoadsAndUnloadsRaceRequests) {
  // A request that meets a load or unload may be answered or find no plug-in. Anything else counts
  // as other and would mean it caught a plug-in half built or half gone.
  std::atomic<int> answered = 0, not_found = 0, other = 0;
  std::atomic<bool> stop = false;
  std::vector<std::thread> threads;
  // The module is written once, before the threads start, so that they race on the manager and not
  // on the file.
  const std::string path = module("racer");
  // Both threads load and unload the same id, so many of these calls may fail, for instance
  // because it is already loaded; the results are ignored on purpose.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      while (!stop) {
        (void)manager.load_plugin_from_path("racer", path, PluginType::ContentResolver);
        (void)manager.is_loaded("racer", PluginType::ContentResolver);
        (void)manager.unload_plugin("racer", PluginType::ContentResolver);
      }
    });
  }
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        auto tally = [&](const PluginManager::RequestResult& r) {
          if (r) {
            ++answered;
          } else if (r.error().kind() == PluginError::Kind::PluginNotFound) {
            ++not_found;
          } else {
            ++other;
          }
        };
        // One of the three threads uses the queued form. It waits for each answer before going on,
        // since the callback refers to locals of this iteration.
        if (t == 0) {
          std::promise<void> done;
          manager.handle_request_async("racer", content_request(),
                                       [&](PluginManager::RequestResult r) {
                                         tally(r);
                                         done.set_value();
                                       });
          done.get_future().wait();
        } else {
          tally(manager.handle_request("racer", content_request()));
        }
      }
    });
  }
  // Threads 0 and 1 run until stop is set, so the requesting threads, from index 2 on, are joined
  // first. That keeps the race going for as long as requests are made.
  for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
  stop = true;
  threads[0].join();
  threads[1].join();
  // Three threads with 300 requests each: none may be lost or answered twice.
  EXPECT_EQ(answered + not_found, 900);
  EXPECT_EQ(other, 0);
  manager.unload_all();
  EXPECT_TRUE(manager.get_loaded_plugins().empty());
}

TEST_F(PluginManagerConcurrency, EventsOfEveryThreadArriveAndStorageAgrees) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        // Thread and step together make the key unique, such as "2/17", so no write replaces
        // another and each event can be checked against the final storage.
        std::string key = std::to_string(t) + "/" + std::to_string(i);
        // Odd steps go through the manager and even ones through the hook; the different values
        // show that neither path mixes up the other's writes.
        if (i % 2) {
          manager.storage_set("p", key, "v");
        } else {
          EXPECT_TRUE(storage_hook_set("p", key, "h"));
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  Events got = events();
  EXPECT_EQ(got.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& e : got) {
    // std::get throws on another kind of event, so this also checks that the 800 events are all
    // StorageSet.
    const auto& set = std::get<E::StorageSet>(e);
    EXPECT_EQ(manager.storage_get(set.plugin_id, set.key), set.value);
  }
}

}  // namespace
}  // namespace corvane::native::plugin

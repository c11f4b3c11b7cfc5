/*
 * Exercises the download manager through its public calls, from creation and queueing to restoring
 * tasks after a restart. Some tests run real workers through ManagerFixture and wait on its event
 * log; the others write a state file by hand, restore it and compare three views of the result:
 * the snapshots in memory, the events sent and the file on disk. Events sent before a sink is
 * attached are held, so a test may restore first and attach its log afterwards.
 */
#include "native/api/downloader/download_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "tests/native/downloader/download_fixtures.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::downloader {
namespace {

namespace fs = std::filesystem;
using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::read_file;
using corvane::testing::RecordedRequest;
using corvane::testing::TempDir;
using corvane::testing::write_file;
using testing::EventLog;
using testing::ManagerFixture;

// Uses the same "state" and "temp" folders under `dir` each time, so a second manager made from
// one TempDir sees what the first one stored. No sink is attached yet.
DownloadManager make_manager(const TempDir& dir) {
  auto m = DownloadManager::create(plugin::PluginManager("unused"), (dir / "state").string(),
                                   (dir / "temp").string(), 1);
  EXPECT_TRUE(m) << m.error();
  return *m;
}

// One stored task with the given state and files, as a line of the state file.
std::string stored_task(const std::string& id, const std::string& state, const fs::path& part,
                        const fs::path& target, const std::string& extra = "") {
  // `extra` is spliced in just before the closing brace, so it must begin with its own comma. The
  // keys total_bytes, message, last_error and selected_stream are left out unless a test passes
  // them this way.
  return R"({"task_id":")" + id +
         R"(","track":{"id":"t","title":"T","artists":[],"album":null,"duration_ms":null,)"
         R"("thumbnail":{"url":"","url_low":null,"url_high":null,"layout":"Square"},)"
         R"("url":null,"is_explicit":false,"lyrics":null},"download_dir":"/d",)"
         R"("preferred_quality":"Medium","file_name":"f","target_path":")" +
         target.string() + R"(","temp_path":")" + part.string() + R"(","state":")" + state +
         R"(","progress":0.5,"bytes_downloaded":10,"retry_attempt":1)" + extra + "}";
}

TEST(DownloadManager, CreationMakesBothFoldersOrFails) {
  TempDir dir;
  // Missing parent folders are made too, and a concurrency of zero is no reason to refuse
  // creation.
  ASSERT_TRUE(DownloadManager::create(plugin::PluginManager("p"), (dir / "a/b").string(),
                                      (dir / "c/d").string(), 0));
  EXPECT_TRUE(fs::is_directory(dir / "a/b"));
  EXPECT_TRUE(fs::is_directory(dir / "c/d"));
  // A plain file standing where a parent folder is needed makes creating the folder fail. The
  // first attempt blocks only the state folder and the second only the temp folder, so each error
  // text can be told apart.
  write_file(dir / "file", "x");
  auto state = DownloadManager::create(plugin::PluginManager("p"), (dir / "file/s").string(),
                                       (dir / "t").string(), 1);
  ASSERT_FALSE(state);
  EXPECT_TRUE(state.error().starts_with("Failed to create download state dir: ")) << state.error();
  auto temp = DownloadManager::create(plugin::PluginManager("p"), (dir / "s").string(),
                                      (dir / "file/t").string(), 1);
  ASSERT_FALSE(temp);
  EXPECT_TRUE(temp.error().starts_with("Failed to create download temp dir: ")) << temp.error();
}

// A concurrency of zero (a setting stored as 0) still lets downloads run, one at a time, instead
// of queueing them for ever.
TEST(DownloadManager, ZeroConcurrencyRunsOneDownloadAtATime) {
  LoopbackHttpServer server([](const RecordedRequest& r) {
    CannedResponse c;
    c.body = "song of " + r.target;
    return c;
  });
  // Declared after the server, so it is destroyed first and the server is still up while the
  // fixture goes away.
  ManagerFixture f(0);
  EXPECT_EQ(f.manager.limiter().available(), 1u);
  const std::string id = f.manager.enqueue_task(
      {testing::direct_track("plain-0", "T0", server.url("/s0.webm")), f.downloads(), ""});
  EXPECT_TRUE(f.log.wait_for([&](const DownloadManagerEvent& e) {
    auto* c = std::get_if<DownloadManagerEvent::TaskCompletedPendingAck>(&e);
    return c && c->value.task_id == id;
  }));
}

TEST(DownloadManager, EventsWaitForTheSinkAndTheOldestAreDropped) {
  TempDir dir;
  DownloadManager manager = make_manager(dir);
  // Six events more than are held: 1030 sent less 1024 kept drops numbers 0 to 5, so the log must
  // start at 6 and end at 1029.
  for (std::uint32_t i = 0; i < 1030; ++i) {
    manager.emit_event(DownloadManagerEvent::RecoverySummary{i, 0});
  }
  EventLog log;
  manager.init_event_stream(log.sink());
  auto events = log.events();
  ASSERT_EQ(events.size(), 1024u);
  EXPECT_EQ(std::get<DownloadManagerEvent::RecoverySummary>(events.front()).restored, 6u);
  EXPECT_EQ(std::get<DownloadManagerEvent::RecoverySummary>(events.back()).restored, 1029u);
  // Once a sink is attached, an event reaches it before emit_event returns, so the log can be read
  // at once without waiting.
  manager.emit_event(DownloadManagerEvent::TaskRemoved{"x"});
  EXPECT_EQ(log.events().size(), 1025u);
}

// A stream the app has let go of refuses events; they wait for the next one, even when that
// next one is also gone by the time it is attached.
TEST(DownloadManager, EventsRefusedByAGoneStreamWaitForTheNextSink) {
  TempDir dir;
  DownloadManager manager = make_manager(dir);
  int refused = 0;
  // This sink answers false to refuse an event, while the sink of EventLog returns nothing and
  // counts as accepting.
  const auto gone = [&refused](const DownloadManagerEvent&) {
    ++refused;
    return false;
  };
  manager.init_event_stream(gone);
  // "a" is offered and refused, which drops the sink; "b" then goes straight to the waiting events
  // without being offered. Both must survive.
  manager.emit_event(DownloadManagerEvent::TaskRemoved{"a"});
  manager.emit_event(DownloadManagerEvent::TaskRemoved{"b"});
  EXPECT_EQ(refused, 1) << "a refusing sink is asked once, then dropped";
  // Attaching a sink replays the waiting events at once. This one refuses "a", the replay stops
  // there, and the count rises by one rather than two.
  manager.init_event_stream(gone);
  EXPECT_EQ(refused, 2);
  EventLog log;
  manager.init_event_stream(log.sink());
  const auto events = log.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<DownloadManagerEvent::TaskRemoved>(events[0]).task_id, "a");
  EXPECT_EQ(std::get<DownloadManagerEvent::TaskRemoved>(events[1]).task_id, "b");
}

TEST(DownloadManager, EnqueuedTasksGetDistinctIdsAndAreStored) {
  ManagerFixture f(1);
  // Nothing to download: each task fails at once, without a request.
  std::set<std::string> ids;
  // The id is "dl-", a decimal number, a dash and eight lowercase hex digits. It also names the
  // part file, as the temp_path check below shows.
  const std::regex shape("dl-[0-9]+-[0-9a-f]{8}");
  for (int i = 0; i < 20; ++i) {
    plugin::Track t = testing::direct_track("plain-" + std::to_string(i), "T", "");
    t.url.reset();
    // The quality is normalised on the way in: " low " loses its spaces and is stored as "Low".
    const std::string id = f.manager.enqueue_task({t, f.downloads(), " low "});
    EXPECT_TRUE(std::regex_match(id, shape)) << id;
    ids.insert(id);
    // Waiting here lets each task finish failing before the next is queued.
    auto failed = f.log.wait_for_state(id, DownloadTaskState::Failed);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->last_error, "No stream source available for 'T'");
    EXPECT_EQ(failed->message, "Download failed");
    EXPECT_EQ(failed->temp_path, (f.dir / "temp" / (id + ".part")).string());
  }
  EXPECT_EQ(ids.size(), 20u);
  auto stored = parse_persisted_tasks(read_file(f.dir / "state/downloads_state.json"));
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_EQ(stored->size(), 20u);
  EXPECT_EQ((*stored)[0].preferred_quality, "Low");
  // The set is sorted as text, so its first id need not be the first task queued. That does not
  // matter, since each task here goes through the same steps. Repeated messages in a row are
  // listed once.
  EXPECT_EQ(f.log.messages_of(*ids.begin()),
            (std::vector<std::string>{"Queued", "Resolving stream", "Download failed"}));
}

TEST(DownloadManager, StateFileKeysAndLayout) {
  DownloadTaskEntry e;
  e.task_id = "dl-1-00000000";
  e.track.id = "p::t";
  // JSON has no way to write NaN, so it must come out as null, and the file must still parse
  // afterwards.
  e.progress = std::numeric_limits<double>::quiet_NaN();
  e.selected_stream.emplace();
  e.selected_stream->url = "https://h/a";
  e.selected_stream->headers = {{{"A", "b"}}};
  const std::string text = serialize_persisted_tasks({e});
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"task_id\": \"dl-1-00000000\",\n")) << text;
  const std::vector<std::string> keys = {
      "task_id",     "track",     "download_dir", "preferred_quality", "file_name",
      "target_path", "temp_path", "state",        "progress",          "bytes_downloaded",
      "total_bytes", "message",   "last_error",   "retry_attempt",     "selected_stream"};
  std::size_t at = 0;
  // Each search starts where the previous key was found, so this checks the order as well as the
  // presence. The newline and four spaces in the pattern match only the task's own keys, not those
  // nested deeper, such as the url in the selected stream.
  for (const auto& key : keys) {
    const std::size_t found = text.find("\n    \"" + key + "\"", at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  EXPECT_NE(text.find("\"progress\": null"), std::string::npos);
  EXPECT_NE(text.find("\"headers\": [\n"), std::string::npos);
  auto back = parse_persisted_tasks(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ((*back)[0].selected_stream, e.selected_stream);
  EXPECT_EQ((*back)[0].track, e.track);
}

TEST(DownloadManager, RestoreRepairsEachStoredTask) {
  TempDir dir;
  const fs::path none = dir / "absent";
  const fs::path part = dir / "p.part";
  const fs::path target = dir / "t.mp3";
  write_file(part, "1234");
  write_file(target, "song");
  struct Case {
    std::string state;
    fs::path part, target;
    std::optional<DownloadTaskState> result;  // none: dropped
    std::optional<std::string> message;
  };
  // The files on disk outweigh the stored state. A finished target makes even a failed task ready
  // to finalize, and a part file alone turns an interrupted, cancelled or completed one into a
  // paused one. With neither file, completed and cancelled tasks are dropped, interrupted ones
  // fail, and queued or paused ones stay as they were with their message.
  const Case cases[] = {
      {"CompletedPendingAck", none, target, DownloadTaskState::CompletedPendingAck, "m"},
      {"CompletedPendingAck", part, none, DownloadTaskState::Paused, "Paused after restart"},
      {"CompletedPendingAck", none, none, std::nullopt, std::nullopt},
      {"Cancelled", none, none, std::nullopt, std::nullopt},
      {"Cancelled", part, none, DownloadTaskState::Paused, "Paused after restart"},
      {"Downloading", part, none, DownloadTaskState::Paused, "Paused after restart"},
      {"Failed", none, target, DownloadTaskState::CompletedPendingAck, "Ready to finalize"},
      {"Resolving", none, none, DownloadTaskState::Failed, "Partial data was lost after restart"},
      {"WritingMetadata", none, none, DownloadTaskState::Failed,
       "Partial data was lost after restart"},
      {"Queued", none, none, DownloadTaskState::Queued, "m"},
      {"Paused", none, none, DownloadTaskState::Paused, "m"},
  };
  std::string file = "[";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    if (i) file += ",";
    // The unknown "extra_key" must be ignored rather than make the file count as corrupt.
    file += stored_task("id" + std::to_string(i), cases[i].state, cases[i].part, cases[i].target,
                        R"(,"message":"m","extra_key":1)");
  }
  // A repeated id: the first one wins and the second is not counted.
  file += "," + stored_task("id0", "Queued", none, none) + "]";
  write_file(dir / "state/downloads_state.json", file);

  DownloadManager manager = make_manager(dir);
  auto restored = manager.restore_tasks();
  ASSERT_TRUE(restored) << restored.error();
  EventLog log;
  // The restore has already sent its events, so they were held and arrive in the log now, in the
  // order they were sent.
  manager.init_event_stream(log.sink());

  // Counts the tasks found so far and so indexes the restored list, which has no gaps for dropped
  // entries: id4 is expected at position 2, because id2 and id3 are gone.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string id = "id" + std::to_string(i);
    auto snapshot = manager.get_task_snapshot(id);
    ASSERT_EQ(snapshot.has_value(), cases[i].result.has_value()) << i;
    if (!snapshot) continue;
    ASSERT_LT(kept, restored->size());
    EXPECT_EQ((*restored)[kept++].task_id, id) << "file order";
    EXPECT_EQ(snapshot->state, *cases[i].result) << i;
    EXPECT_EQ(snapshot->message, cases[i].message) << i;
    if (cases[i].state == "Resolving") {
      EXPECT_EQ(snapshot->last_error, "Download could not be recovered");
    }
    if (cases[i].state == "Failed") {
      // The stored progress was 0.5; finding the finished target raises it to 1.0.
      EXPECT_EQ(snapshot->progress, 1.0);
    }
  }
  EXPECT_EQ(kept, restored->size());
  const auto events = log.events();
  ASSERT_FALSE(events.empty());
  // The summary comes last. Its 2 matches the dropped entries id2 and id3. Its first number is not
  // the count of survivors, which is nine; three entries, id1, id4 and id5, turn into "Paused
  // after restart".
  EXPECT_EQ(std::get<DownloadManagerEvent::RecoverySummary>(events.back()),
            (DownloadManagerEvent::RecoverySummary{3, 2}));
  // One event for each of the nine kept tasks, then the summary.
  EXPECT_EQ(events.size(), kept + 1);
  EXPECT_TRUE(std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(events[0]));
  // The repaired list is what the state file holds now.
  auto stored = parse_persisted_tasks(read_file(dir / "state/downloads_state.json"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), kept);
}

TEST(DownloadManager, RestoreFailuresLeaveEverythingAsItWas) {
  TempDir dir;
  DownloadManager manager = make_manager(dir);
  EventLog log;
  manager.init_event_stream(log.sink());
  // No file: nothing restored, nothing cleaned.
  auto empty = manager.restore_tasks();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // A restore with nothing to read still sends its summary, so a listener hears that it is over.
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(std::get<DownloadManagerEvent::RecoverySummary>(log.events()[0]),
            (DownloadManagerEvent::RecoverySummary{0, 0}));

  const std::string without_retry = R"([{"task_id":"a","track":{"id":"t","title":"T",)"
                                    R"("artists":[],"thumbnail":{"url":"","layout":"Square"},)"
                                    R"("is_explicit":false},"download_dir":"/d",)"
                                    R"("preferred_quality":"Low","file_name":"","target_path":"",)"
                                    R"("temp_path":"","state":"Queued","progress":0,)"
                                    R"("bytes_downloaded":0}])";
  // Four ways to be corrupt: a required key missing, text cut short, an object in place of the
  // list, and an id of the wrong type.
  for (const std::string& text :
       {without_retry, std::string("[{"), std::string("{}"), std::string(R"([{"task_id": 5}])")}) {
    write_file(dir / "state/downloads_state.json", text);
    auto result = manager.restore_tasks();
    ASSERT_FALSE(result) << text;
    EXPECT_TRUE(result.error().starts_with("Corrupt download manifest: ")) << result.error();
  }
  write_file(dir / "state/downloads_state.json", without_retry);
  // The error names the missing key.
  EXPECT_NE(manager.restore_tasks().error().find("retry_attempt"), std::string::npos);
  // A failed restore adds no task and sends no event, not even a summary; the one logged event is
  // from the empty restore above.
  EXPECT_TRUE(manager.get_task_snapshots().empty());
  EXPECT_EQ(log.events().size(), 1u);

  // Optional keys may be left out.
  write_file(dir / "state/downloads_state.json",
             "[" + stored_task("b", "Failed", dir / "x", dir / "y") + "]");
  // The same manager can restore after earlier failures.
  auto loaded = manager.restore_tasks();
  ASSERT_TRUE(loaded) << loaded.error();
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_EQ((*loaded)[0].total_bytes, std::nullopt);
  EXPECT_EQ((*loaded)[0].message, std::nullopt);
  EXPECT_EQ((*loaded)[0].last_error, std::nullopt);
}

TEST(DownloadManager, OperationsOnRestoredTasks) {
  TempDir dir;
  write_file(dir / "old.part", "1234");
  write_file(dir / "done.mp3", "song");
  write_file(dir / "state/downloads_state.json",
             "[" + stored_task("paused", "Paused", dir / "old.part", dir / "none") + "," +
                 stored_task("done", "CompletedPendingAck", dir / "none", dir / "done.mp3") + "]");
  DownloadManager manager = make_manager(dir);
  ASSERT_TRUE(manager.restore_tasks());
  EventLog log;
  manager.init_event_stream(log.sink());

  // A completed task is known but cannot be resumed; the calls after it are refused because the id
  // is unknown. None of them may change a task.
  EXPECT_FALSE(manager.resume_task("done"));
  EXPECT_FALSE(manager.pause_task("nope"));
  EXPECT_FALSE(manager.resume_task("nope"));
  EXPECT_FALSE(manager.cancel_task("nope", true));
  EXPECT_FALSE(manager.acknowledge_persisted("nope"));
  EXPECT_EQ(manager.get_task_snapshot("done")->state, DownloadTaskState::CompletedPendingAck);

  // A paused task without a worker goes at once, with its files.
  EXPECT_TRUE(manager.cancel_task("paused", true));
  EXPECT_FALSE(fs::exists(dir / "old.part"));
  EXPECT_FALSE(manager.get_task_snapshot("paused"));
  EXPECT_EQ(std::get<DownloadManagerEvent::TaskRemoved>(log.events().back()).task_id, "paused");

  // Acknowledging removes the task from the list and the state file but leaves the finished song,
  // unlike the cancellation above, which deletes the part file.
  EXPECT_TRUE(manager.acknowledge_persisted("done"));
  EXPECT_TRUE(fs::exists(dir / "done.mp3"));
  EXPECT_TRUE(manager.get_task_snapshots().empty());
  auto stored = parse_persisted_tasks(read_file(dir / "state/downloads_state.json"));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(stored->empty());
}

TEST(DownloadManager, AFailedWriteKeepsThePreviousStateFile) {
  TempDir dir;
  write_file(dir / "state/downloads_state.json",
             "[" + stored_task("a", "Queued", dir / "x", dir / "y") + "]");
  DownloadManager manager = make_manager(dir);
  ASSERT_TRUE(manager.restore_tasks());
  // Read after the restore, not taken from the handwritten text, because restoring rewrites the
  // file in the manager's own layout.
  const std::string before = read_file(dir / "state/downloads_state.json");
  // The temporary file cannot be written: the change is lost, the file stays whole.
  fs::create_directories(dir / "state/downloads_state.tmp");
  EXPECT_TRUE(manager.acknowledge_persisted("a"));
  EXPECT_EQ(read_file(dir / "state/downloads_state.json"), before);
  fs::remove(dir / "state/downloads_state.tmp");
  // With the obstacle gone, the next write saves the whole current list, so the lost change is
  // made good.
  manager.persist_tasks();
  EXPECT_EQ(read_file(dir / "state/downloads_state.json"), "[]");
  // A restart finds the last complete list.
  DownloadManager again = make_manager(dir);
  auto restored = again.restore_tasks();
  ASSERT_TRUE(restored);
  EXPECT_TRUE(restored->empty());
}

TEST(DownloadManager, ProgressUpdates) {
  TempDir dir;
  write_file(dir / "state/downloads_state.json",
             "[" + stored_task("a", "Queued", dir / "x", dir / "y") + "]");
  DownloadManager manager = make_manager(dir);
  ASSERT_TRUE(manager.restore_tasks());
  EventLog log;
  manager.init_event_stream(log.sink());
  // Parses the file afresh on each call, so it shows what was stored and not what the manager
  // holds in memory.
  const auto stored_progress = [&] {
    return (*parse_persisted_tasks(read_file(dir / "state/downloads_state.json")))[0].progress;
  };

  // 50 of 200 bytes gives 0.25 in memory, while the file keeps the 0.5 it was restored with.
  manager.update_task_progress(
      "a", {DownloadTaskState::Downloading, 50, 200, "Downloading", std::nullopt});
  EXPECT_EQ(manager.get_task_snapshot("a")->progress, 0.25);
  EXPECT_EQ(stored_progress(), 0.5) << "ticks are not stored";
  // 300 of 200 bytes would be 1.5 and is capped at 1.0. Unlike a downloading tick, this update is
  // written to the file.
  manager.update_task_progress("a", {DownloadTaskState::Paused, 300, 200, "Paused", "e"});
  EXPECT_EQ(manager.get_task_snapshot("a")->progress, 1.0);
  EXPECT_EQ(manager.get_task_snapshot("a")->last_error, "e");
  EXPECT_EQ(stored_progress(), 1.0);
  // A total of zero gives a progress of 0.0 instead of a division by zero.
  manager.update_task_progress("a", {DownloadTaskState::Paused, 5, 0, "Paused", std::nullopt});
  EXPECT_EQ(manager.get_task_snapshot("a")->progress, 0.0);
  EXPECT_EQ(manager.get_task_snapshot("a")->last_error, "e") << "kept without a new one";
  const std::size_t before = log.events().size();
  // With no total there is nothing to divide by, yet completion still sets the progress to 1.0.
  manager.update_task_progress(
      "a", {DownloadTaskState::CompletedPendingAck, 5, std::nullopt, "D", std::nullopt});
  EXPECT_EQ(manager.get_task_snapshot("a")->progress, 1.0);
  EXPECT_EQ(log.events().size(), before) << "the worker announces completion itself";
}

}  // namespace
}  // namespace corvane::native::downloader

// The download functions through the dispatch, as the app calls them.

#include <gtest/gtest.h>

#include <cstring>

#include "native/api/bridge/dispatch.h"
#include "native/api/bridge/generated/codec.h"
#include "tests/support/posted_inbox.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

using corvane::testing::Inbox;

// The writer is bound to the buffer, so the buffer has to be declared, and thus built, first.
struct Args {
  wire::ByteVector buffer;
  Writer w{buffer};
};

// Each call and each stream takes a fresh port, so answers can't be mistaken for one another in
// the shared inbox.
std::int64_t next_port = 5000;

// Works as the app does: the arguments are copied into a buffer from the bridge's allocator,
// handed to the dispatch, and the answer is awaited on the call's own port. The buffer isn't
// touched again here once it has been handed over.
Bytes call(std::int32_t id, const Args& args) {
  const std::int64_t port = next_port++;
  auto* p = allocate_buffer(static_cast<std::int32_t>(args.buffer.bytes.size()));
  // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
  if (!args.buffer.bytes.empty()) {
    std::memcpy(p, args.buffer.bytes.data(), args.buffer.bytes.size());
  }
  const auto size = static_cast<std::int32_t>(args.buffer.bytes.size());
  dispatch_primary(id, port, p, size, size);
  return Inbox::instance().wait(port);
}

// Builds the full expected answer, success mark included, so tests can compare whole byte strings.
Bytes bool_answer(bool value) {
  Answer a;
  a.success();
  a.writer().write_bool(value);
  return a.take();
}

class DownloadBridge : public ::testing::Test {
 protected:
  // Posted messages land in the inbox, where wait(port) picks them up.
  void SetUp() override { set_post_function(&Inbox::post); }

  // Creates a manager through `id`; answers its key.
  std::uint64_t create(std::int32_t id, std::uint64_t plugins) {
    Args a;
    a.w.write_u64(plugins);
    a.w.write_text((dir_ / "state").string());
    a.w.write_text((dir_ / "temp").string());
    a.w.write_u32(1);
    const Bytes answer = call(id, a);
    Reader r(answer.data(), answer.size());
    // The answer starts with one byte, 0 for success, and the new manager's key follows.
    EXPECT_EQ(r.read_u8(), 0) << "success";
    return r.read_u64();
  }

  // A call with the manager as its first argument; the app hands one count over with it.
  Args with_manager(std::uint64_t key) {
    // The call uses up one count, so one is added first. Without it, the first call would spend
    // the test's own hold on the manager.
    download_manager_table().retain(key);
    Args a;
    a.w.write_u64(key);
    return a;
  }

  testing::TempDir dir_;
};

TEST_F(DownloadBridge, CreatingThroughTheAppNameLeavesThePluginManager) {
  const auto plugins = plugin_manager_table().register_object(plugin::PluginManager("p"));
  // Registering gives one count and this adds a second. Creating through 44 uses one up, so
  // exactly one is left below.
  plugin_manager_table().retain(plugins);
  const auto manager = create(44, plugins);
  EXPECT_EQ(plugin_manager_table().count(plugins), 1);
  EXPECT_EQ(download_manager_table().count(manager), 1);
  // Both ids must give the same answer for an unknown task: success with false, not an error.
  for (std::int32_t id : {7, 70}) {
    Args pause = with_manager(manager);
    pause.w.write_text("dl-unknown");
    EXPECT_EQ(call(id, pause), bool_answer(false)) << id;
  }
  EXPECT_EQ(download_manager_table().count(manager), 1) << "every borrowed count came back";
  download_manager_table().release(manager);
  plugin_manager_table().release(plugins);
}

TEST_F(DownloadBridge, TasksAndTheirEventsCrossTheBridge) {
  const auto plugins = plugin_manager_table().register_object(plugin::PluginManager("p"));
  const auto manager = create(6, plugins);
  // Unlike 44, id 6 takes the plugin manager out of the table, and -1 means the key is no longer
  // there. That is why this test never releases it.
  EXPECT_EQ(plugin_manager_table().count(plugins), -1) << "taken over";

  // The stream is attached before the task is enqueued, so the first update can't be missed.
  const std::int64_t stream = next_port++;
  Args attach = with_manager(manager);
  attach.w.write_port(stream);
  Answer empty;
  empty.success();
  EXPECT_EQ(call(62, attach), empty.take());

  // The track has no address and the plugin manager is empty, so the task fails by itself without
  // any network access.
  downloader::EnqueueDownloadRequest request;
  request.track.id = "plain";
  request.track.title = "No address";
  request.download_dir = (dir_ / "music").string();
  request.preferred_quality = "high";
  Args enqueue = with_manager(manager);
  encode(enqueue.w, request);
  const Bytes answer = call(52, enqueue);
  Reader r(answer.data(), answer.size());
  ASSERT_EQ(r.read_u8(), 0);
  const std::string task_id(r.read_text());

  // Queued, resolving, failed: three updates of the one task on the stream.
  std::vector<downloader::DownloadTaskSnapshot> updates;
  for (std::size_t n = 0; n < 3; ++n) {
    const Bytes item = Inbox::instance().wait(stream);
    Reader ir(item.data(), item.size());
    // Each stream item has its own leading success byte before the encoded event.
    ASSERT_EQ(ir.read_u8(), 0);
    downloader::DownloadManagerEvent event;
    decode(ir, event);
    ASSERT_TRUE(std::holds_alternative<downloader::DownloadManagerEvent::TaskUpdated>(event));
    updates.push_back(std::get<downloader::DownloadManagerEvent::TaskUpdated>(event).value);
  }
  EXPECT_EQ(updates[0].task_id, task_id);
  EXPECT_EQ(updates[0].state, downloader::DownloadTaskState::Queued);
  EXPECT_EQ(updates[2].state, downloader::DownloadTaskState::Failed);
  EXPECT_EQ(updates[2].last_error, "No stream source available for 'No address'");

  Args snapshots = with_manager(manager);
  const Bytes list = call(54, snapshots);
  Reader lr(list.data(), list.size());
  ASSERT_EQ(lr.read_u8(), 0);
  // The failed task is still listed.
  EXPECT_EQ(lr.read_i32(), 1);

  Args ack = with_manager(manager);
  ack.w.write_text(task_id);
  EXPECT_EQ(call(41, ack), bool_answer(true));
  download_manager_table().release(manager);
  // The task's last hold on the manager goes when its worker finishes; the manager's end closes
  // the stream, so nothing of it is still running once the test ends.
  const Bytes closed{static_cast<std::uint8_t>(wire::AnswerAction::CloseStream)};
  Bytes item;
  // Other events may come before the closing byte, so up to ten items are read; the limit keeps a
  // stream that never closes from looping forever.
  for (int n = 0; n < 10 && item != closed; ++n) item = Inbox::instance().wait(stream);
  EXPECT_EQ(item, closed);
}

TEST_F(DownloadBridge, FileNameLookupAnswersAPair) {
  Args a;
  // The name comes from the query: "track.mp3", not "get", the last part of the path.
  a.w.write_text("https://example.test/get?file=track.mp3");
  Answer expected;
  expected.success();
  expected.writer().write_text("track.mp3");
  expected.writer().write_bool(true);
  EXPECT_EQ(call(55, a), expected.take());
}

}  // namespace
}  // namespace corvane::native::bridge

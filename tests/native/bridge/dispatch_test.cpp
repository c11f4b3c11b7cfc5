#include "native/api/bridge/dispatch.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <atomic>

#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "native/api/bridge/generated/codec.h"
#include "native/api/runtime/runtime.h"
#include "native/discord_rpc/worker.h"
#include "tests/support/posted_inbox.h"
#include "tests/support/temp_dir.h"

namespace corvane::native::bridge {
namespace {

using Bytes = std::vector<std::uint8_t>;

using corvane::testing::Inbox;

// Arguments in a buffer of the library's own allocator, as the app sends them.
struct Args {
  Args() = default;
  wire::ByteVector buffer;
  Writer w{buffer};
  std::uint8_t* copy() const {
    auto* p = allocate_buffer(static_cast<std::int32_t>(buffer.bytes.size()));
    if (!buffer.bytes.empty()) std::memcpy(p, buffer.bytes.data(), buffer.bytes.size());
    return p;
  }
  std::int32_t size() const { return static_cast<std::int32_t>(buffer.bytes.size()); }
};

Bytes call_sync(std::int32_t id, const Args& args, int delta = 0) {
  const auto answer = dispatch_sync(id, args.copy(), args.size(), args.size() + delta);
  Bytes out(answer.ptr, answer.ptr + answer.len);
  free_sync_answer(answer);
  return out;
}

std::int64_t next_port = 1000;

Bytes call_async(std::int32_t id, const Args& args) {
  const std::int64_t port = next_port++;
  dispatch_primary(id, port, args.copy(), args.size(), args.size());
  return Inbox::instance().wait(port);
}

Bytes text_answer(std::string_view text) {
  Answer a;
  a.success();
  a.writer().write_text(text);
  return a.take();
}

class BridgeDispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_post_function(&Inbox::post);
  }
};

TEST_F(BridgeDispatch, UnservedIdsAndWrongLengthsEndTheProcess) {
  for (int id : {0, 38, 39, 40, 89, -1, 60}) {
    EXPECT_DEATH(call_sync(id, Args()), "entered unreachable code") << id;
  }
  for (int id : {0, 38, 39, 40, 89, -1, 42}) {
    EXPECT_DEATH(dispatch_primary(id, 1, nullptr, 0, 0), "entered unreachable code") << id;
  }
  Args args;
  args.w.write_text("x");
  EXPECT_DEATH(call_sync(59, args, +1), "exactly the bytes");
  EXPECT_DEATH(call_sync(59, args, -1), "exactly the bytes");
}

TEST_F(BridgeDispatch, PluginTypeArgumentsAreChecked) {
  for (std::int32_t index = 0; index < 5; ++index) {
    Args args;
    args.w.write_i32(index);
    EXPECT_EQ(call_async(75, args), Bytes{0}) << index;
    EXPECT_EQ(call_async(77, args), Bytes{0}) << index;
  }
  Args bad;
  bad.w.write_i32(5);
  EXPECT_DEATH(call_async(75, bad),
               "internal error: entered unreachable code: Invalid variant for PluginType: 5");
}

TEST_F(BridgeDispatch, PluginTypeFromNameAndInitApp) {
  Args known;
  known.w.write_text("content-resolver");
  EXPECT_EQ(call_async(76, known), (Bytes{0, 1, 0, 0, 0, 0}));
  Args unknown;
  unknown.w.write_text("Content-Resolver");
  EXPECT_EQ(call_async(76, unknown), (Bytes{0, 0}));
  EXPECT_EQ(call_async(61, Args()), Bytes{0});
  EXPECT_EQ(call_async(61, Args()), Bytes{0});
}

TEST_F(BridgeDispatch, PluginInfoAccessorsShareOneObjectAcrossHandles) {
  plugin::PluginInfo info;
  info.name = "old";
  info.plugin_type = plugin::PluginType::ChartProvider;
  const auto key = plugin_info_table().register_object(info);
  plugin_info_table().retain(key);  // a second app handle to the same object

  Args set;
  plugin_info_table().retain(key);  // the count a call argument carries
  set.w.write_u64(key);
  set.w.write_text("new");
  EXPECT_EQ(call_sync(15, set), Bytes{0});

  Args get;
  plugin_info_table().retain(key);
  get.w.write_u64(key);
  EXPECT_EQ(call_sync(11, get), text_answer("new"));
  plugin_info_table().retain(key);
  EXPECT_EQ(call_sync(13, get), (Bytes{0, 1, 0, 0, 0}));
  // Every call gave back the count it carried.
  EXPECT_EQ(plugin_info_table().count(key), 2);
  plugin_info_table().release(key);
  plugin_info_table().release(key);
}

TEST_F(BridgeDispatch, FunctionsWithoutTheirOperationAnswerWithoutFailing) {
  // A scan of a folder that is not there finds nothing.
  Args scan;
  scan.w.write_count(1);
  scan.w.write_text("/nonexistent");
  scan.w.write_text("/tmp");
  Answer none;
  none.success();
  none.writer().write_count(0);
  EXPECT_EQ(call_async(82, scan), none.take());
  // A file that is not there is an error naming the stage, the path and the cause.
  Args read;
  read.w.write_text("/nonexistent.mp3");
  read.w.write_text("/tmp");
  Answer missing;
  missing.error();
  missing.writer().write_text("Cannot open '/nonexistent.mp3': No such file or directory");
  EXPECT_EQ(call_async(78, read), missing.take());
  // "abcd" and "abce": three of four units in common in order, in part and sorted (75 each),
  // and no word in common: 0.35 * 0.75 + 0.2 * 0.75 + 0.25 * 0.75.
  Args similarity;
  similarity.w.write_text("abcd");
  similarity.w.write_text("abce");
  const Bytes answer = call_sync(87, similarity);
  ASSERT_EQ(answer.size(), 9u);
  EXPECT_EQ(answer[0], 0);
  double value = 0;
  std::memcpy(&value, answer.data() + 1, sizeof value);
  EXPECT_NEAR(value, 0.6, 1e-12);
}

TEST_F(BridgeDispatch, ScanPackedPluginsListsOnlyCvxEntries) {
  testing::TempDir dir;
  for (const char* name : {"a.cvx", "b.CVX", "c.txt", ".cvx"}) testing::write_file(dir / name, "x");
  Args args;
  args.w.write_text(dir.path().string());
  Answer expected;
  expected.success();
  expected.writer().write_count(1);
  expected.writer().write_text((dir / "a.cvx").string());
  EXPECT_EQ(call_async(83, args), expected.take());

  Args missing;
  missing.w.write_text((dir / "nope").string());
  Answer error;
  error.error();
  error.writer().write_text("Failed to scan directory: Failed to read directory '" +
                            (dir / "nope").string() + "'");
  EXPECT_EQ(call_async(83, missing), error.take());
}

TEST_F(BridgeDispatch, AStreamSinkClosesItsStreamWhenItsLastHolderLetsGo) {
  {
    auto sink = std::make_shared<StreamSink>(77);
    auto other = sink;
  }
  EXPECT_EQ(Inbox::instance().wait(77), Bytes{2});
  // A sink text with a sign decodes. The presence stream starts with the status of the
  // moment (idle: no user, message or code) and ends when a newer stream replaces it.
  const Bytes idle{0, 0, 0, 0, 0, 0, 0, 0};
  Args args;
  args.w.write_text("+78");
  EXPECT_EQ(call_async(49, args), Bytes{0});
  EXPECT_EQ(Inbox::instance().wait(78), idle);
  Args newer;
  newer.w.write_text("+79");
  EXPECT_EQ(call_async(49, newer), Bytes{0});
  EXPECT_EQ(Inbox::instance().wait(79), idle);
  EXPECT_EQ(Inbox::instance().wait(78), Bytes{2});
  // The process's one status receiver goes with the test, which would otherwise leave the
  // next one (the same ports) a close it did not ask for.
  discord_rpc::presence_status_stream(nullptr);
  EXPECT_EQ(Inbox::instance().wait(79), Bytes{2});
}

TEST_F(BridgeDispatch, TakingOverAManagerConsumesItsKey) {
  const auto key = plugin_manager_table().register_object(plugin::PluginManager("/plugins"));
  testing::TempDir dir;
  const auto args = [&] {
    Args a;
    a.w.write_u64(key);
    a.w.write_text((dir / "state").string());
    a.w.write_text((dir / "temp").string());
    a.w.write_u32(2);
    return a;
  };
  plugin_manager_table().retain(key);  // the app copied its handle: the object is shared
  EXPECT_DEATH(call_async(6, args()), "shared");
  plugin_manager_table().release(key);
  const Bytes answer = call_async(6, args());
  EXPECT_EQ(answer.at(0), 0);  // taken over into the new download manager
  EXPECT_EQ(plugin_manager_table().count(key), -1);
  Reader r(answer.data(), answer.size());
  r.read_u8();
  download_manager_table().release(r.read_u64());
}

TEST_F(BridgeDispatch, ABlockingLockOnARuntimeWorkerEndsTheProcess) {
  plugin::PluginInfo info;
  const auto key = plugin_info_table().register_object(info);
  EXPECT_DEATH(
      {
        std::promise<void> done;
        asio::post(runtime::force_bridge_runtime().io_context(), [&] {
          Args get;
          get.w.write_u64(key);
          call_sync(11, get);
          done.set_value();
        });
        done.get_future().wait();
      },
      "cannot block");
  plugin_info_table().release(key);
}

// Getters and a setter on one object from several threads at once: the setter takes the
// object's lock exclusively, so every getter sees a whole name.
TEST(BridgeDispatchConcurrency, NowCallsOnOneObjectFromManyThreads) {
  plugin::PluginInfo info;
  info.name = "aaaa";
  const auto key = plugin_info_table().register_object(info);
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        plugin_info_table().retain(key);
        Args args;
        args.w.write_u64(key);
        if (t == 0) {
          args.w.write_text(i % 2 ? "aaaa" : "bbbb");
          call_sync(15, args);
        } else {
          const Bytes got = call_sync(11, args);
          if (got != text_answer("aaaa") && got != text_answer("bbbb")) torn = true;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(plugin_info_table().count(key), 1);
  plugin_info_table().release(key);
}

}  // namespace
}  // namespace corvane::native::bridge

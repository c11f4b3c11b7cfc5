// Many tasks and the app's calls at the same time; also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "native/api/downloader/download_manager.h"
#include "tests/native/downloader/download_fixtures.h"
#include "tests/support/gate.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::native::downloader {
namespace {

namespace fs = std::filesystem;
using corvane::testing::CannedResponse;
using corvane::testing::Gate;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using testing::direct_track;
using testing::ManagerFixture;

// The body names its request target and isn't audio, so downloads succeed while tagging them
// fails.
CannedResponse song(const RecordedRequest& r) {
  CannedResponse c;
  c.body = "song of " + r.target;
  return c;
}

TEST(DownloadManagerConcurrency, PermitsLimitTheRunningDownloads) {
  Gate gate;
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    // Each request stops here until the gate opens, so a running transfer keeps its permit for as
    // long as the test needs.
    gate.pass();
    return song(r);
  });
  ManagerFixture f(2);
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i) {
    ids.push_back(
        f.manager.enqueue_task({direct_track("plain-" + std::to_string(i), "T" + std::to_string(i),
                                             server.url("/s" + std::to_string(i) + ".webm")),
                                f.downloads(), ""}));
  }
  // Two transfers hold both permits while the server holds its answer back.
  gate.wait_for_arrivals(1);
  std::vector<std::string> started;
  for (const auto& id : ids) {
    // A waiting task has just its first message, so a second one means the worker got past the
    // permit.
    if (f.log.messages_of(id).size() > 1) started.push_back(id);
  }
  // The list is rebuilt in each round, so no task is counted twice. It can't grow past two while
  // the gate is closed, because no permit comes back.
  while (started.size() < 2) {
    std::this_thread::yield();
    started.clear();
    for (const auto& id : ids) {
      if (f.log.messages_of(id).size() > 1) started.push_back(id);
    }
  }
  EXPECT_EQ(f.manager.limiter().available(), 0u);
  std::string waiting;
  for (const auto& id : ids) {
    if (std::find(started.begin(), started.end(), id) == started.end()) waiting = id;
  }
  ASSERT_FALSE(waiting.empty());
  EXPECT_EQ(f.manager.get_task_snapshot(waiting)->state, DownloadTaskState::Queued);
  // A cancel while the worker waits for its permit ends the task as cancelled.
  EXPECT_TRUE(f.manager.cancel_task(waiting, false));
  // The gate opens after the cancel. The other way round, a finished transfer could free a permit
  // and the waiting task might start before it was cancelled.
  gate.open();
  auto cancelled = f.log.wait_for_state(waiting, DownloadTaskState::Cancelled);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->last_error, std::nullopt);
  for (const auto& id : started) {
    ASSERT_TRUE(f.log.wait_for_completion(id));
  }
}

// A resume that arrives while the paused task's worker is still ending: that worker is the one
// to start the task again, since the resume found it still active.
TEST(DownloadManagerConcurrency, AResumeWhileTheWorkerEndsStartsTheTask) {
  Gate gate;
  std::atomic<int> requests{0};
  LoopbackHttpServer server([&](const RecordedRequest& r) {
    // Only the first request is held. The one made after the resume sees a count of 1 and is
    // answered at once.
    if (requests++ == 0) gate.pass();
    return song(r);
  });
  ManagerFixture f(1);
  std::thread resumer;
  testing::EventLog log;
  auto forward = log.sink();
  f.manager.init_event_stream([&](const DownloadManagerEvent& e) {
    forward(e);
    const DownloadTaskSnapshot* s = testing::EventLog::snapshot_of(e);
    if (!s || s->state != DownloadTaskState::Paused) return;
    // Still inside the transfer: the worker is active until this returns and it ends.
    resumer = std::thread([&, id = s->task_id] { f.manager.resume_task(id); });
    // Returning earlier would let the worker end before the resume came, and the case under test
    // would not occur.
    while (f.manager.get_task_snapshot(s->task_id)->state != DownloadTaskState::Queued) {
      std::this_thread::yield();
    }
  });
  const std::string task_id = f.manager.enqueue_task(
      {direct_track("plain-q", "Q", server.url("/q.mp3")), f.downloads(), ""});
  gate.wait_for_arrivals(1);
  // The pause comes while the first answer is held back, so it meets a transfer that is really
  // running.
  f.manager.pause_task(task_id);
  gate.open();
  ASSERT_TRUE(log.wait_for([&](const DownloadManagerEvent& e) {
    return std::holds_alternative<DownloadManagerEvent::TaskCompletedPendingAck>(e);
  }));
  // The task can complete only after the resume, so the thread has been started by now and can be
  // joined.
  resumer.join();
  // One request was cut off by the pause and one was made by the resumed task; a third would mean
  // the task was started twice.
  EXPECT_EQ(requests.load(), 2);
  // `log` and `resumer` are destroyed before the manager, so the callback that refers to them is
  // replaced first.
  f.manager.init_event_stream([](const DownloadManagerEvent&) {});
}

TEST(DownloadManagerConcurrency, TasksAndCallsInterleave) {
  LoopbackHttpServer server(song);
  ManagerFixture f(3);
  std::vector<std::string> ids;
  for (int i = 0; i < 10; ++i) {
    ids.push_back(
        f.manager.enqueue_task({direct_track("plain-" + std::to_string(i), "T" + std::to_string(i),
                                             server.url("/s" + std::to_string(i) + ".mp3")),
                                f.downloads(), ""}));
  }
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&, t] {
      // The fixed seeds 0, 1 and 2 give each thread the same choices in each run; just the
      // interleaving differs.
      std::mt19937 random(static_cast<unsigned>(t));
      while (!stop) {
        const std::string& id = ids[random() % ids.size()];
        switch (random() % 4) {
          case 0:
            f.manager.pause_task(id);
            break;
          case 1:
            f.manager.resume_task(id);
            break;
          case 2:
            (void)f.manager.get_task_snapshots();
            break;
          default:
            f.manager.persist_tasks();
            break;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop = true;
  // The callers are joined before the tasks are settled, since a late pause could stop a task
  // again.
  for (auto& t : callers) t.join();

  // Whatever was paused is resumed until every task has its file.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Each round counts finished tasks afresh and resumes those that are paused or failed. Once is
  // not enough: a task asked to pause may reach that state only after a round has passed it.
  for (;;) {
    std::size_t done = 0;
    for (const auto& s : f.manager.get_task_snapshots()) {
      if (s.state == DownloadTaskState::CompletedPendingAck) {
        ++done;
      } else if (s.state == DownloadTaskState::Paused || s.state == DownloadTaskState::Failed) {
        f.manager.resume_task(s.task_id);
      }
    }
    if (done == ids.size()) break;
    // The deadline is checked after the count, so a round that finds all ten finished passes even
    // if it is late.
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "tasks did not finish";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (const auto& s : f.manager.get_task_snapshots()) {
    EXPECT_TRUE(fs::exists(s.target_path)) << s.task_id;
    // The failed tagging is reported in the message, yet the file stays and the task still counts
    // as completed.
    EXPECT_EQ(s.message, "Downloaded (metadata tagging failed)") << "not audio";
  }
  auto stored =
      parse_persisted_tasks(corvane::testing::read_file(f.dir / "state/downloads_state.json"));
  ASSERT_TRUE(stored) << stored.error();
  // The saved file must parse and hold all ten tasks, although three threads were saving while
  // states changed.
  EXPECT_EQ(stored->size(), ids.size());
  for (const auto& id : ids) EXPECT_TRUE(f.manager.acknowledge_persisted(id));
}

}  // namespace
}  // namespace corvane::native::downloader

/*
 * Takes the native download service from its uninitialised state through a finished download to
 * its disposal. Requests go through the service's awaited calls, while progress comes back
 * separately on its event controller, where EventLog stores it for waitUntil to poll. A finished
 * task stays in the snapshots until acknowledgePersisted is called, and the removal event is
 * awaited after that.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/services/download/native_download_service.h"
#include "app/services/plugin/plugin_exceptions.h"
#include "tests/app/downloads/downloads_test_support.h"

namespace corvane::app::downloads::testing {
namespace {

// Collects what the service's event stream sends.
struct EventLog {
  // The callbacks capture this, so the log must stay where it was built. The subscription is
  // declared last: the event list and error count exist before a callback can run, and they
  // outlive the subscription on destruction.
  explicit EventLog(DownloadEventController& events)
      : subscription(
            events.listen([this](const bridge::DownloadManagerEvent& e) { events_.push_back(e); },
                          [this](std::exception_ptr) { ++errors; })) {}
  // Returns the first event with the tag or, given a task id, the first completion or removal
  // event of that task. The pointer refers into events_, so a later event that makes the vector
  // grow leaves it dangling.
  const bridge::DownloadManagerEvent* find(int tag, const QString& taskId = {}) const {
    for (const auto& e : events_) {
      if (e.tag() != tag) continue;
      if (taskId.isEmpty()) return &e;
      if (e.is<bridge::DownloadManagerEvent_TaskCompletedPendingAck>() &&
          e.as<bridge::DownloadManagerEvent_TaskCompletedPendingAck>().field0().taskId() == taskId)
        return &e;
      if (e.is<bridge::DownloadManagerEvent_TaskRemoved>() &&
          e.as<bridge::DownloadManagerEvent_TaskRemoved>().taskId() == taskId)
        return &e;
    }
    return nullptr;
  }
  std::vector<bridge::DownloadManagerEvent> events_;
  int errors = 0;
  Subscription subscription;
};

// These must equal the tags of the completion and removal events: find compares the tag before the
// type, so a wrong number makes it return null and the wait fails.
constexpr int kCompleted = 1;
constexpr int kRemoved = 2;

class NativeDownloadServiceTest : public DownloadTest {
 protected:
  void initialize(NativeDownloadService& s) {
    await(s.initialize(plugins->manager(), stateDir(), stagingDir()));
  }
  // The fixture keeps its own reference, so a test can still ask the controller for its state
  // after dispose.
  std::shared_ptr<DownloadEventController> controller = std::make_shared<DownloadEventController>();
  NativeDownloadService service{controller};
};

TEST_F(NativeDownloadServiceTest, EveryTaskOperationNeedsTheManager) {
  // Each call is wrapped in a coroutine, so its error comes out of await(operation()) in the loop
  // below. The lambdas must outlive their coroutines, which use the captures; this vector keeps
  // them.
  const std::vector<std::pair<const char*, std::function<QCoro::Task<>()>>> operations = {
      {"restoreTasks",
       [&]() -> QCoro::Task<> {
         auto t = service.restoreTasks();
         co_await t;
       }},
      {"enqueue",
       [&]() -> QCoro::Task<> {
         auto t = service.enqueue(
             bridge::EnqueueDownloadRequest(makeTrack("content::x", "x"), "/tmp", "Medium"));
         co_await t;
       }},
      {"pause",
       [&]() -> QCoro::Task<> {
         auto t = service.pause("t");
         co_await t;
       }},
      {"resume",
       [&]() -> QCoro::Task<> {
         auto t = service.resume("t");
         co_await t;
       }},
      {"cancel",
       [&]() -> QCoro::Task<> {
         auto t = service.cancel("t");
         co_await t;
       }},
      {"getSnapshots",
       [&]() -> QCoro::Task<> {
         auto t = service.getSnapshots();
         co_await t;
       }},
      {"acknowledgePersisted",
       [&]() -> QCoro::Task<> {
         auto t = service.acknowledgePersisted("t");
         co_await t;
       }},
  };
  for (const auto& [name, operation] : operations) {
    try {
      await(operation());
      ADD_FAILURE() << name << " ran without a manager";
    } catch (const plugins::StateError& e) {
      EXPECT_STREQ(e.what(), "NativeDownloadService not initialized. Call initialize() first.")
          << name;
    }
  }
  EXPECT_FALSE(service.hasManager());
  EXPECT_FALSE(QFile::exists(stateDir())) << "nothing was created on the way";
}

TEST_F(NativeDownloadServiceTest, ConcurrentInitializeCallsShareOneManager) {
  auto first = service.initialize(plugins->manager(), stateDir(), stagingDir());
  // Called before the first result is awaited, so the second request does not wait for the first
  // to be collected.
  auto second = service.initialize(plugins->manager(), stateDir(), stagingDir());
  await(std::move(first));
  ASSERT_TRUE(service.hasManager());
  await(std::move(second));
  EXPECT_TRUE(service.hasEventSubscription());
  EXPECT_TRUE(await(service.getSnapshots()).isEmpty());
}

TEST_F(NativeDownloadServiceTest, DownloadsAndForgetsATaskOnceAcknowledged) {
  EventLog log(service.events());
  initialize(service);
  QDir().mkpath(q(dir / "music"));
  const auto track = serverTrack("/a", "First");
  const QString id =
      await(service.enqueue(bridge::EnqueueDownloadRequest(track, q(dir / "music"), "Medium")));
  ASSERT_TRUE(waitUntil([&] { return log.find(kCompleted, id) != nullptr; }));
  // The reference points into the log's vector, so it is used up before the next await, during
  // which further events may arrive.
  const auto& done =
      log.find(kCompleted, id)->as<bridge::DownloadManagerEvent_TaskCompletedPendingAck>().field0();
  EXPECT_EQ(done.track().id(), track.id());
  EXPECT_EQ(corvane::testing::read_file(done.targetPath().toStdString()), body);
  // It waits for the app until acknowledged.
  ASSERT_EQ(await(service.getSnapshots()).size(), 1);
  EXPECT_TRUE(await(service.acknowledgePersisted(id)));
  ASSERT_TRUE(waitUntil([&] { return log.find(kRemoved, id) != nullptr; }));
  EXPECT_TRUE(await(service.getSnapshots()).isEmpty());
  EXPECT_FALSE(await(service.pause(id))) << "a forgotten task is not found";
  EXPECT_EQ(log.errors, 0);
}

TEST_F(NativeDownloadServiceTest, AMissingEventSubscriptionIsAttachedAgainWithoutANewManager) {
  initialize(service);
  service._dropEventSubscription();
  // The completion below reaches this log only if the second initialize connected the service to
  // the native events again.
  EventLog log(service.events());
  initialize(service);
  EXPECT_TRUE(service.hasEventSubscription());
  QDir().mkpath(q(dir / "music"));
  const QString id = await(service.enqueue(
      bridge::EnqueueDownloadRequest(serverTrack("/b", "Second"), q(dir / "music"), "Medium")));
  EXPECT_TRUE(waitUntil([&] { return log.find(kCompleted, id) != nullptr; }));
}

TEST_F(NativeDownloadServiceTest, DisposeEndsEverything) {
  initialize(service);
  service.dispose();
  EXPECT_FALSE(service.hasManager());
  EXPECT_TRUE(controller->isClosed());
  // Listening on a closed controller yields an inactive subscription instead of an error.
  EXPECT_FALSE(service.events().listen([](const bridge::DownloadManagerEvent&) {}).isActive());
  EXPECT_THROW(await(service.getSnapshots()), plugins::StateError);
}

TEST_F(NativeDownloadServiceTest, AServiceGoneWhileItsManagerIsMadeKeepsNothingOfIt) {
  // Disposed while the native side still makes the manager: the answer is dropped.
  auto creating = service.initialize(plugins->manager(), stateDir(), stagingDir());
  service.dispose();
  await(std::move(creating));
  EXPECT_FALSE(service.hasManager());
  EXPECT_FALSE(service.hasEventSubscription());

  // Destroyed meanwhile (the app closing right after its start): nothing writes into it.
  auto other = std::make_unique<NativeDownloadService>(std::make_shared<DownloadEventController>());
  auto pending = other->initialize(plugins->manager(), stateDir(), stagingDir());
  // The task outlives the service it was started on, so awaiting it below shows that it can finish
  // without that object.
  other.reset();
  await(std::move(pending));
}

}  // namespace
}  // namespace corvane::app::downloads::testing

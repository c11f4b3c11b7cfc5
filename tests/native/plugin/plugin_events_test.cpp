/*
 * Checks the channel that passes plug-in manager events to one attached sink and holds them while
 * none is attached. Waiting events fall into two groups: storage changes are kept until a newer
 * one replaces them, and the others are bounded with the oldest dropped first. Attaching delivers
 * what waited, then a ManagerInitialized event, and later events go straight to the sink. The last
 * test runs emit and attach on two threads to check that this handover keeps the order.
 */
#include "native/api/plugin/plugin_events.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/native/plugin/test_adapters.h"

namespace corvane::native::plugin {
// Declared in the events' own namespace, outside the unnamed one, so that GoogleTest finds it by
// argument-dependent lookup and prints readable events when a comparison fails.
void PrintTo(const PluginManagerEvent& event, std::ostream* os);

namespace {

using E = PluginManagerEventCases;
using Events = std::vector<PluginManagerEvent>;
using testing::EventLog;

// Makes an event of the group that may be dropped. The number in it shows which events survived
// and in what order.
PluginManagerEvent loading(int i) { return E::PluginLoading{std::to_string(i)}; }

// No sink is attached, so all events wait. Of 1030 events the first six are dropped, which leaves
// numbers 6 to 1029, 1024 in all.
TEST(PluginEventChannel, KeepsTheNewestOtherEventsUpToTheLimit) {
  PluginEventChannel channel;
  for (int i = 0; i < 1030; ++i) channel.emit(loading(i));
  Events expected;
  for (int i = 6; i < 1030; ++i) expected.push_back(loading(i));
  EXPECT_EQ(channel.waiting(), expected);
}

TEST(PluginEventChannel, NeverDropsStorageChangesAndKeepsOnlyTheOnesThatStillMatter) {
  struct Case {
    std::string name;
    Events sent;
    Events waiting;
  };
  const PluginManagerEvent loaded = E::PluginLoaded{"p", PluginType::ContentResolver};
  // A replaced event leaves its old place and the new one goes to the end, so in the first case
  // the loaded event moves to the front. In the last case the first clear removes the set of a and
  // the delete of b, the second clear removes the first one, and the set after it stays. Events of
  // q are untouched throughout.
  for (const Case& c : std::vector<Case>{
           {"a later set of the key replaces the earlier",
            {E::StorageSet{"p", "k", "1"}, loaded, E::StorageSet{"p", "k", "2"}},
            {loaded, E::StorageSet{"p", "k", "2"}}},
           {"other keys and plug-ins stay",
            {E::StorageSet{"p", "k", "1"}, E::StorageSet{"q", "k", "1"},
             E::StorageSet{"p", "j", "1"}},
            {E::StorageSet{"p", "k", "1"}, E::StorageSet{"q", "k", "1"},
             E::StorageSet{"p", "j", "1"}}},
           {"a delete replaces the set before it",
            {E::StorageSet{"p", "k", "1"}, E::StorageDeleted{"p", "k"}},
            {E::StorageDeleted{"p", "k"}}},
           {"a set after a delete replaces it",
            {E::StorageDeleted{"p", "k"}, E::StorageSet{"p", "k", "3"}},
            {E::StorageSet{"p", "k", "3"}}},
           {"a clear replaces everything of its plug-in before it",
            {E::StorageSet{"p", "a", "1"}, E::StorageDeleted{"p", "b"}, E::StorageCleared{"p"},
             E::StorageSet{"q", "a", "1"}, E::StorageCleared{"p"}, E::StorageSet{"p", "a", "2"}},
            {E::StorageSet{"q", "a", "1"}, E::StorageCleared{"p"}, E::StorageSet{"p", "a", "2"}}},
       }) {
    PluginEventChannel channel;
    for (const auto& e : c.sent) channel.emit(e);
    EXPECT_EQ(channel.waiting(), c.waiting) << c.name;
  }

  // A full list sheds other events, never the storage changes.
  PluginEventChannel channel;
  channel.emit(E::StorageSet{"p", "first", "1"});
  for (int i = 0; i < 2000; ++i) channel.emit(loading(i));
  channel.emit(E::StorageCleared{"q"});
  channel.emit(loading(2000));
  Events waiting = channel.waiting();
  // Storage changes do not count towards the limit, so the list holds the full number of other
  // events plus two. Of the 2001 loading events the newest 1024 remain, which makes 977 the
  // oldest: 2001 - 1024 = 977.
  ASSERT_EQ(waiting.size(), PluginEventChannel::kMaxWaitingEvents + 2);
  EXPECT_EQ(waiting.front(), PluginManagerEvent(E::StorageSet{"p", "first", "1"}));
  EXPECT_EQ(waiting[1], loading(977));
  EXPECT_EQ(waiting[waiting.size() - 2], PluginManagerEvent(E::StorageCleared{"q"}));
  EXPECT_EQ(waiting.back(), loading(2000));
}

// The announcement comes after the replay, so a sink that sees ManagerInitialized already has what
// had waited. Attaching a second sink replaces the first, which then receives nothing more.
TEST(PluginEventChannel, AttachingReplaysInOrderThenAnnouncesItself) {
  PluginEventChannel channel;
  channel.emit(loading(1));
  channel.emit(E::StorageSet{"p", "k", "v"});
  channel.emit(loading(2));
  EventLog first;
  channel.attach(first.sink());
  EXPECT_EQ(first.take(), (Events{loading(1), E::StorageSet{"p", "k", "v"}, loading(2),
                                  E::ManagerInitialized{}}));
  channel.emit(loading(3));
  EXPECT_EQ(first.take(), (Events{loading(3)}));

  EventLog second;
  channel.attach(second.sink());
  channel.emit(loading(4));
  EXPECT_EQ(second.take(), (Events{E::ManagerInitialized{}, loading(4)}));
  EXPECT_TRUE(first.take().empty());
  EXPECT_TRUE(channel.waiting().empty());
}

// The events are emitted while nothing is attached, so they wait. The second detach then drops the
// loading event and keeps both storage changes for a later sink.
TEST(PluginEventChannel, DetachingDropsWaitingEventsButNotStorageChanges) {
  PluginEventChannel channel;
  EventLog log;
  channel.attach(log.sink());
  channel.detach();
  channel.emit(loading(1));
  channel.emit(E::StorageSet{"p", "k", "v"});
  channel.emit(E::StorageCleared{"q"});
  channel.detach();
  EXPECT_TRUE(log.take() == Events{E::ManagerInitialized{}});
  EXPECT_EQ(channel.waiting(), (Events{E::StorageSet{"p", "k", "v"}, E::StorageCleared{"q"}}));
}

// Attaching happens at some moment while the other thread is sending, so an event may arrive by
// replay or directly. Each has its own key, so none replaces another, and storage changes are not
// bounded. All 20000 must therefore arrive, in the order they were sent.
TEST(PluginEventChannelConcurrency, AnAttachNeverLetsNewerEventsOvertakeOrStrandOlderOnes) {
  PluginEventChannel channel;
  constexpr int kEvents = 20000;
  std::thread sender([&] {
    for (int i = 0; i < kEvents; ++i) channel.emit(E::StorageSet{"p", std::to_string(i), "v"});
  });
  EventLog log;
  channel.attach(log.sink());
  sender.join();
  Events got = log.take();
  // The place of this event depends on when the attach happened, so it is taken out before the
  // order is checked.
  std::erase_if(got,
                [](const auto& e) { return std::holds_alternative<E::ManagerInitialized>(e); });
  ASSERT_EQ(got.size(), static_cast<std::size_t>(kEvents));
  for (int i = 0; i < kEvents; ++i) {
    EXPECT_EQ(std::get<E::StorageSet>(got[i]).key, std::to_string(i));
  }
  EXPECT_TRUE(channel.waiting().empty());
}

}  // namespace
}  // namespace corvane::native::plugin

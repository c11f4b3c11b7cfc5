/*
 * Delivers plug-in events to the attached sink, or holds them until one is attached. Emitting,
 * attaching and detaching each take the channel's mutex, and the queueing step relies on its
 * caller holding it. The count of waiting non-storage events must match the queue's contents,
 * because the size limit is enforced from it.
 */
#include "native/api/plugin/plugin_events.h"

#include <algorithm>
#include <utility>

namespace corvane::native::plugin {
namespace {

using Cases = PluginManagerEventCases;

// Whether the waiting storage event `old` no longer matters once `next` is queued.
bool superseded(const PluginManagerEvent& old, const PluginManagerEvent& next) {
  auto key_of =
      [](const PluginManagerEvent& e) -> std::pair<const std::string*, const std::string*> {
    if (auto* s = std::get_if<Cases::StorageSet>(&e)) return {&s->plugin_id, &s->key};
    if (auto* d = std::get_if<Cases::StorageDeleted>(&e)) return {&d->plugin_id, &d->key};
    // A clear has no key, so it yields nulls here and a later set never removes it: clear p, then
    // set p/a, both stay, in that order.
    return {nullptr, nullptr};
  };
  auto plugin_of = [&](const PluginManagerEvent& e) -> const std::string* {
    if (auto* c = std::get_if<Cases::StorageCleared>(&e)) return &c->plugin_id;
    return key_of(e).first;
  };
  if (auto* cleared = std::get_if<Cases::StorageCleared>(&next)) {
    const std::string* plugin = plugin_of(old);
    return plugin && *plugin == cleared->plugin_id;
  }
  auto [next_plugin, next_key] = key_of(next);
  auto [old_plugin, old_key] = key_of(old);
  // The null checks come first because the names are dereferenced after them; a non-null plug-in
  // comes with a non-null key.
  return next_plugin && old_plugin && *next_plugin == *old_plugin && *next_key == *old_key;
}

}  // namespace

bool is_storage_event(const PluginManagerEvent& event) {
  return std::holds_alternative<Cases::StorageSet>(event) ||
         std::holds_alternative<Cases::StorageDeleted>(event) ||
         std::holds_alternative<Cases::StorageCleared>(event);
}

void PluginEventChannel::emit(PluginManagerEvent event) {
  std::lock_guard lock(mutex_);
  if (sink_) {
    sink_(event);
    return;
  }
  queue(std::move(event));
}

void PluginEventChannel::queue(PluginManagerEvent event) {
  if (is_storage_event(event)) {
    // With set p/a=1 and delete p/b waiting, a new set p/a=2 leaves delete p/b, then set p/a=2.
    std::erase_if(waiting_, [&](const PluginManagerEvent& old) {
      return is_storage_event(old) && superseded(old, event);
    });
  } else if (waiting_others_ >= kMaxWaitingEvents) {
    // The count is at least kMaxWaitingEvents here, so a non-storage event is found and erase
    // never receives end().
    auto oldest = std::ranges::find_if_not(waiting_, is_storage_event);
    waiting_.erase(oldest);
    --waiting_others_;
  }
  if (!is_storage_event(event)) ++waiting_others_;
  waiting_.push_back(std::move(event));
}

void PluginEventChannel::attach(PluginEventSink sink) {
  PluginEventSink before;
  {
    std::lock_guard lock(mutex_);
    before = std::exchange(sink_, std::move(sink));
    // The queue is emptied first because queue() changes waiting_ while the loop runs; the count
    // restarts at zero as queue() counts again.
    std::deque<PluginManagerEvent> replay = std::exchange(waiting_, {});
    waiting_others_ = 0;
    for (auto& event : replay) {
      if (sink_) {
        sink_(event);
      } else {
        // An empty sink puts the events back to wait in the same order.
        queue(std::move(event));
      }
    }
    if (sink_) {
      sink_(Cases::ManagerInitialized{});
    } else {
      queue(Cases::ManagerInitialized{});
    }
  }
  // The old sink goes without the lock held: releasing it may end the app's stream.
}

void PluginEventChannel::detach() {
  // Declared before the lock, so it is destroyed after the mutex is released.
  PluginEventSink before;
  std::lock_guard lock(mutex_);
  std::erase_if(waiting_, [](const PluginManagerEvent& e) { return !is_storage_event(e); });
  waiting_others_ = 0;
  before = std::exchange(sink_, nullptr);
}

std::vector<PluginManagerEvent> PluginEventChannel::waiting() const {
  std::lock_guard lock(mutex_);
  return {waiting_.begin(), waiting_.end()};
}

}  // namespace corvane::native::plugin

#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "native/api/plugin/plugin_info.h"
#include "native/api/plugin/plugin_type.h"

// What the plug-in manager tells the app, on one long-lived stream. The alternative index of
// an event is its wire tag.
namespace corvane::native::plugin {

struct PluginManagerEventCases {
  struct PluginLoading {
    std::string id;
    bool operator==(const PluginLoading&) const = default;
  };
  struct PluginLoaded {
    std::string id;
    PluginType plugin_type;
    bool operator==(const PluginLoaded&) const = default;
  };
  struct PluginLoadFailed {
    std::string id;
    std::string error;
    bool operator==(const PluginLoadFailed&) const = default;
  };
  struct PluginUnloading {
    std::string id;
    bool operator==(const PluginUnloading&) const = default;
  };
  struct PluginUnloaded {
    std::string id;
    bool operator==(const PluginUnloaded&) const = default;
  };
  struct PluginUnloadFailed {
    std::string id;
    std::string error;
    bool operator==(const PluginUnloadFailed&) const = default;
  };
  // Tags 6 to 11 and 17 belong to the stream's vocabulary; the native library never sends them.
  struct PluginInstalling {
    std::string id;
    bool operator==(const PluginInstalling&) const = default;
  };
  struct PluginInstalled {
    std::string id;
    bool operator==(const PluginInstalled&) const = default;
  };
  struct PluginInstallFailed {
    std::string id;
    std::string error;
    bool operator==(const PluginInstallFailed&) const = default;
  };
  struct PluginDeleting {
    std::string id;
    bool operator==(const PluginDeleting&) const = default;
  };
  struct PluginDeleted {
    std::string id;
    bool operator==(const PluginDeleted&) const = default;
  };
  struct PluginDeleteFailed {
    std::string id;
    std::string error;
    bool operator==(const PluginDeleteFailed&) const = default;
  };
  struct PluginListRefreshed {
    std::vector<PluginInfo> plugins;
    bool operator==(const PluginListRefreshed&) const = default;
  };
  struct StorageSet {
    std::string plugin_id;
    std::string key;
    std::string value;
    bool operator==(const StorageSet&) const = default;
  };
  struct StorageDeleted {
    std::string plugin_id;
    std::string key;
    bool operator==(const StorageDeleted&) const = default;
  };
  struct StorageCleared {
    std::string plugin_id;
    bool operator==(const StorageCleared&) const = default;
  };
  struct ManagerInitialized {
    bool operator==(const ManagerInitialized&) const = default;
  };
  struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
  };
};

struct PluginManagerEvent
    : PluginManagerEventCases,
      std::variant<
          PluginManagerEventCases::PluginLoading, PluginManagerEventCases::PluginLoaded,
          PluginManagerEventCases::PluginLoadFailed, PluginManagerEventCases::PluginUnloading,
          PluginManagerEventCases::PluginUnloaded, PluginManagerEventCases::PluginUnloadFailed,
          PluginManagerEventCases::PluginInstalling, PluginManagerEventCases::PluginInstalled,
          PluginManagerEventCases::PluginInstallFailed, PluginManagerEventCases::PluginDeleting,
          PluginManagerEventCases::PluginDeleted, PluginManagerEventCases::PluginDeleteFailed,
          PluginManagerEventCases::PluginListRefreshed, PluginManagerEventCases::StorageSet,
          PluginManagerEventCases::StorageDeleted, PluginManagerEventCases::StorageCleared,
          PluginManagerEventCases::ManagerInitialized, PluginManagerEventCases::Error> {
  using Base = variant;
  using Base::Base;
  bool operator==(const PluginManagerEvent& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

// StorageSet, StorageDeleted and StorageCleared: the changes the app persists.
bool is_storage_event(const PluginManagerEvent& event);

// The receiver of the app's event stream. It is called with the channel locked, so it must
// not call back into the manager; a failed post is its own business.
using PluginEventSink = std::function<void(const PluginManagerEvent&)>;

// The event sink slot and the events waiting for a sink, behind one short lock, so that an
// event is either posted or queued and an attach replays the queue before anything newer.
//
// While no sink is attached, events wait in arrival order. Storage events are never dropped,
// because the app's lasting copy of plug-in storage is built from them; instead a storage event
// removes the waiting ones it makes pointless (a later set or delete of the same key replaces an
// earlier one; a clear replaces everything waiting for that plug-in's storage), so replaying the
// queue leaves the app's table as replaying every change would, and the storage events waiting
// never outnumber the stored keys. Of the other events at most kMaxWaitingEvents wait; beyond
// that the oldest of them is dropped.
class PluginEventChannel {
 public:
  static constexpr std::size_t kMaxWaitingEvents = 1024;

  void emit(PluginManagerEvent event);
  // Replaces the sink (the one before receives nothing more), replays the waiting events in
  // order and then sends ManagerInitialized.
  void attach(PluginEventSink sink);
  // Detaches the sink and drops the waiting events, except the storage changes.
  void detach();

  std::vector<PluginManagerEvent> waiting() const;

 private:
  void queue(PluginManagerEvent event);

  mutable std::mutex mutex_;
  PluginEventSink sink_;
  std::deque<PluginManagerEvent> waiting_;
  std::size_t waiting_others_ = 0;
};

}  // namespace corvane::native::plugin

#pragma once

#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

// Plug-in key/value storage in the native library: one map per manager, keyed by plug-in id
// and key. The app keeps the lasting copy, from the manager's storage events.
namespace corvane::native::plugin {

class StorageMap {
 public:
  // Inserts or replaces.
  void set(const std::string& plugin_id, const std::string& key, std::string value);
  std::optional<std::string> get(const std::string& plugin_id, const std::string& key) const;
  // Whether a value was there.
  bool remove(const std::string& plugin_id, const std::string& key);
  // Removes every value of that plug-in (exact id); the others stay.
  void clear(const std::string& plugin_id);

 private:
  mutable std::shared_mutex mutex_;
  std::map<std::pair<std::string, std::string>, std::string> values_;
};

// The process-wide slot through which the plug-ins' storage host functions reach the storage
// of the manager created last, while that manager lives.
struct StorageHooks {
  std::function<bool(const std::string& plugin_id, const std::string& key, std::string value)> set;
  std::function<std::optional<std::string>(const std::string& plugin_id, const std::string& key)>
      get;
  std::function<bool(const std::string& plugin_id, const std::string& key)> remove;
};

// Replaces whatever the slot held.
void register_storage_hooks(StorageHooks hooks);

// For the host functions, with the calling plug-in's id. Without a manager (none made yet, or
// the last one made is gone) set and remove answer false and get answers none.
bool storage_hook_set(const std::string& plugin_id, const std::string& key, std::string value);
std::optional<std::string> storage_hook_get(const std::string& plugin_id, const std::string& key);
bool storage_hook_delete(const std::string& plugin_id, const std::string& key);

}  // namespace corvane::native::plugin

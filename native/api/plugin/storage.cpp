#include "native/api/plugin/storage.h"

#include <memory>
#include <mutex>

namespace corvane::native::plugin {
namespace {

std::shared_mutex hooks_mutex;
std::shared_ptr<const StorageHooks> hooks;

std::shared_ptr<const StorageHooks> current_hooks() {
  std::shared_lock lock(hooks_mutex);
  return hooks;
}

}  // namespace

void StorageMap::set(const std::string& plugin_id, const std::string& key, std::string value) {
  std::unique_lock lock(mutex_);
  values_.insert_or_assign({plugin_id, key}, std::move(value));
}

std::optional<std::string> StorageMap::get(const std::string& plugin_id,
                                           const std::string& key) const {
  std::shared_lock lock(mutex_);
  auto it = values_.find({plugin_id, key});
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool StorageMap::remove(const std::string& plugin_id, const std::string& key) {
  std::unique_lock lock(mutex_);
  return values_.erase({plugin_id, key}) > 0;
}

void StorageMap::clear(const std::string& plugin_id) {
  std::unique_lock lock(mutex_);
  auto first = values_.lower_bound({plugin_id, std::string()});
  auto last = first;
  while (last != values_.end() && last->first.first == plugin_id) ++last;
  values_.erase(first, last);
}

void register_storage_hooks(StorageHooks new_hooks) {
  auto replacement = std::make_shared<const StorageHooks>(std::move(new_hooks));
  std::shared_ptr<const StorageHooks> before;
  std::unique_lock lock(hooks_mutex);
  before = std::exchange(hooks, std::move(replacement));
}

bool storage_hook_set(const std::string& plugin_id, const std::string& key, std::string value) {
  auto h = current_hooks();
  return h && h->set && h->set(plugin_id, key, std::move(value));
}

std::optional<std::string> storage_hook_get(const std::string& plugin_id, const std::string& key) {
  auto h = current_hooks();
  if (!h || !h->get) return std::nullopt;
  return h->get(plugin_id, key);
}

bool storage_hook_delete(const std::string& plugin_id, const std::string& key) {
  auto h = current_hooks();
  return h && h->remove && h->remove(plugin_id, key);
}

}  // namespace corvane::native::plugin

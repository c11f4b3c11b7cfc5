#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "native/api/plugin/plugin.h"
#include "native/api/plugin/registrar.h"
#include "tests/support/gate.h"

// Plug-in adapters made by tests: each answers with whatever behaviour the test gave its id.
namespace corvane::native::plugin::testing {

using Behaviour = std::function<PluginManager::RequestResult(const std::string& id, PluginRequest)>;

inline PluginResponse ack() { return PluginResponse(PluginResponseCases::Ack{}); }

inline PluginRequest content_request(std::string track = "t1") {
  return PluginRequest(PluginRequestCases::ContentResolver{
      ContentResolverCommand(ContentResolverCommandCases::GetTrackDetails{std::move(track)})});
}

inline PluginRequest lyrics_request() {
  return PluginRequest(PluginRequestCases::LyricsProvider{
      LyricsProviderCommand(LyricsProviderCommandCases::GetLyricsById{"l1"})});
}

class TestAdapter : public PluginAdapter {
 public:
  TestAdapter(std::string id, PluginType type, Behaviour behaviour)
      : id_(std::move(id)), type_(type), behaviour_(std::move(behaviour)) {}
  const std::string& id() const override { return id_; }
  PluginType plugin_type() const override { return type_; }
  std::expected<PluginResponse, PluginError> handle(PluginRequest request) override {
    return behaviour_ ? behaviour_(id_, std::move(request)) : ack();
  }

 private:
  std::string id_;
  PluginType type_;
  Behaviour behaviour_;
};

// A loader registry whose loaders make TestAdapters. Loads record the path they were given;
// an id listed in `failures` fails to load with that error.
class TestLoaders {
 public:
  TestLoaders() {
    for (PluginType type : kAllPluginTypes) {
      (void)registry.register_loader(
          type,
          [this, type](std::string id, std::string path,
                       EngineRef) -> std::expected<std::unique_ptr<PluginAdapter>, PluginError> {
            std::lock_guard lock(mutex);
            loads.push_back(path);
            if (auto it = failures.find(id); it != failures.end()) {
              return std::unexpected(it->second);
            }
            Behaviour b = behaviours.contains(id) ? behaviours[id] : Behaviour();
            return std::make_unique<TestAdapter>(id, type, std::move(b));
          });
    }
  }

  void behave(const std::string& id, Behaviour behaviour) {
    std::lock_guard lock(mutex);
    behaviours[id] = std::move(behaviour);
  }

  LoaderRegistry registry;
  std::mutex mutex;
  std::map<std::string, Behaviour> behaviours;
  std::map<std::string, PluginError> failures;
  std::vector<std::string> loads;
};

// Collects the events a sink receives.
class EventLog {
 public:
  PluginEventSink sink() {
    return [this](const PluginManagerEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
    };
  }
  std::vector<PluginManagerEvent> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<PluginManagerEvent> events_;
};

using corvane::testing::Gate;

}  // namespace corvane::native::plugin::testing

#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "native/api/plugin/plugin_error.h"
#include "native/api/plugin/plugin_request.h"
#include "native/api/plugin/plugin_response.h"
#include "native/api/plugin/plugin_type.h"

namespace corvane::native::wasm {
class Engine;
}

namespace corvane::native::plugin {

// A loaded plug-in: one implementation per plug-in kind. The manager uses an adapter from one
// thread at a time, so an implementation needs no locking of its own.
class PluginAdapter {
 public:
  virtual ~PluginAdapter() = default;

  // The id the loader was given.
  virtual const std::string& id() const = 0;
  // The implementation's fixed kind.
  virtual PluginType plugin_type() const = 0;
  // Runs one request of the adapter's kind on the calling thread, which may block and carries
  // the runtime (so that host HTTP calls work). A failure is a PluginError, never an exception
  // the caller has to expect.
  virtual std::expected<PluginResponse, PluginError> handle(PluginRequest request) = 0;
};

// The interpreter engine shared by every plug-in of the process.
using EngineRef = std::shared_ptr<const wasm::Engine>;

// Makes the adapter of one kind from a plug-in id and the path of its "plugin.wasm". Blocking
// (reads and compiles the module).
using PluginLoader = std::function<std::expected<std::unique_ptr<PluginAdapter>, PluginError>(
    std::string plugin_id, std::string wasm_path, EngineRef engine)>;

}  // namespace corvane::native::plugin

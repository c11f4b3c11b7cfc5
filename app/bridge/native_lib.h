#pragma once

// The app side's entry to the native library: finding and opening it, checking that both
// sides were built from the same bridge interface, handing it the posting function, and the
// native start-up call. Every bridge function and handle reaches the library through
// `NativeLib::instance()`, which refuses until start-up has succeeded.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/bridge/bridge_call.h"

namespace corvane::app::bridge {

class NativeLibrary;
class NativeLibApi;
class NativeLibApiImpl;

// The six count exports of the handle types, each looked up on first need.
class NativeLibWire {
 public:
  using CountFn = void (*)(std::uintptr_t);
  explicit NativeLibWire(NativeExports& exports) : exports_(exports) {}

  // `stem` names the type in the export names: retain_<stem>, release_<stem>.
  CountFn retainExport(const char* stem) { return bind(std::string("retain_") + stem); }
  CountFn releaseExport(const char* stem) { return bind(std::string("release_") + stem); }

 private:
  CountFn bind(const std::string& name);
  NativeExports& exports_;
  std::mutex mutex_;
  std::unordered_map<std::string, CountFn> entries_;
};

// The platform part of the API: the raw address of each type's count-lowering export, which
// the handles call when their last owner lets go.
class NativeLibApiImplPlatform {
 public:
  explicit NativeLibApiImplPlatform(NativeLibWire& wire) : wire_(wire) {}
  NativeLibWire::CountFn releaseAddress(const char* stem) { return wire_.releaseExport(stem); }

 protected:
  NativeLibWire& wire_;
};

class NativeLib {
 public:
  // The folder looked in first; without it, and only for a program run from a build folder,
  // the development build's output folder under the current folder.
  static constexpr const char* kFolderVariable = "CORVANE_NATIVE_DIR";
  static constexpr const char* kDevelopmentFolder = "build/bin";
  static constexpr const char* kLibraryFileName = "libcorvane_native.so";

  static NativeLib& instance();

  // Opens and checks the library and runs the native start-up call; fails with the load
  // error, a lookup error, or a state error (started twice, another interface).
  QCoro::Task<void> init();
  // Runs `initApp`; the last step of `init`.
  QCoro::Task<void> executeInitializers();

  bool isInitialized() const { return state_ != nullptr; }
  // The API; before start-up a state error saying that start-up must be awaited first.
  NativeLibApiImpl& api();
  NativeLibWire& wire();
  NativeExports& exports();
  // Where the library was opened from, for messages.
  QString description() const;

 private:
  NativeLib();
  ~NativeLib();
  struct State;
  void requireState() const;
  std::unique_ptr<State> state_;
  std::unique_ptr<QObject> context_;
};

}  // namespace corvane::app::bridge

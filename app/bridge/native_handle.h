#pragma once

// Native objects the app holds by reference. A handle object owns exactly one counted
// reference to its native object and gives it back, once, when it is destroyed; the app shares
// a handle object through std::shared_ptr, so that happens when its last owner lets go.

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

#include "app/bridge/bridge_call.h"

namespace corvane::app::bridge {

// The per-type data of one handle type, made on the first decoding or encoding of a handle of
// that type: its count exports, looked up in the library (the lowering one when the data is
// made, the raising one at the first encoding).
class HandleType {
 public:
  // `name` is the type's name ("PluginManager"), `exportStem` the stem of its count exports
  // ("plugin_manager" for retain_plugin_manager and release_plugin_manager).
  HandleType(const char* name, const char* exportStem);

  const char* name() const { return name_; }
  // Fails with the not-initialised error before start-up, and with the lookup error when the
  // library lacks the export.
  void ensure();
  void raise(quint64 key);
  void lower(quint64 key);

 private:
  using CountFn = void (*)(std::uintptr_t);
  const char* name_;
  const char* stem_;
  std::atomic<CountFn> lower_{nullptr};
  CountFn raise_ = nullptr;
};

class NativeHandle {
 public:
  NativeHandle(const NativeHandle&) = delete;
  NativeHandle& operator=(const NativeHandle&) = delete;
  virtual ~NativeHandle();

  quint64 nativeKey() const { return key_; }
  // The size of the native object this handle keeps alive, as the native side reports it.
  qint32 sizeHint() const { return sizeHint_; }
  // Only the tests read this: their probes count the live native objects by type.
  const char* typeName() const { return type_.name(); }
  QString toString() const;

  // Adds the count that a call argument carries to the native side; the native side gives it
  // back when the call no longer needs the object.
  void raiseForCall() const { type_.raise(key_); }

 protected:
  NativeHandle(HandleType& type, quint64 key, qint32 sizeHint);

 private:
  HandleType& type_;
  quint64 key_;
  qint32 sizeHint_;
};

// Writes a handle argument: its count is raised for the call, then its key is written.
void encodeHandleArgument(const NativeHandle* handle, Serializer& s);

}  // namespace corvane::app::bridge

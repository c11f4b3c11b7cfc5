#include "app/bridge/native_handle.h"

#include <string>

#include "app/bridge/native_lib.h"

namespace corvane::app::bridge {

HandleType::HandleType(const char* name, const char* exportStem) : name_(name), stem_(exportStem) {}

void HandleType::ensure() {
  if (lower_.load(std::memory_order_acquire)) return;
  NativeLibWire& wire = NativeLib::instance().wire();
  lower_.store(wire.releaseExport(stem_), std::memory_order_release);
}

void HandleType::raise(quint64 key) {
  ensure();
  if (!raise_) raise_ = NativeLib::instance().wire().retainExport(stem_);
  raise_(static_cast<std::uintptr_t>(key));
}

void HandleType::lower(quint64 key) {
  // Set before the first handle of this type existed; callable from any thread.
  lower_.load(std::memory_order_acquire)(static_cast<std::uintptr_t>(key));
}

NativeHandle::NativeHandle(HandleType& type, quint64 key, qint32 sizeHint)
    : type_(type), key_(key), sizeHint_(sizeHint) {
  type_.ensure();
}

NativeHandle::~NativeHandle() { type_.lower(key_); }

QString NativeHandle::toString() const {
  return QStringLiteral("%1Impl(key: %2)").arg(QString::fromLatin1(type_.name())).arg(key_);
}

void encodeHandleArgument(const NativeHandle* handle, Serializer& s) {
  if (!handle) throw BridgeStateError(QStringLiteral("A native handle argument is missing"));
  handle->raiseForCall();
  s.write_u64(handle->nativeKey());
}

}  // namespace corvane::app::bridge

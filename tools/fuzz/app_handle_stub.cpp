// The native handles of the app's bridge types, for fuzz targets that link those types without
// the native library: the values they read never hold a handle, so nothing here is reached.
#include "app/bridge/native_handle.h"

namespace corvane::app::bridge {

NativeHandle::~NativeHandle() = default;
QString NativeHandle::toString() const { return {}; }

}  // namespace corvane::app::bridge

// The exports through which the app reaches the library: the two dispatch entry points and the
// bridge runtime's own (argument buffers, answer release, posting, shutdown). The interface
// hash and the handle count exports are generated with the dispatch.

#include <cstdint>

#include "bridge/wire.h"
#include "native/api/bridge/dispatch.h"
#include "native/api/bridge/native_wire.h"
#include "native/api/bridge/posting.h"
#include "native/utils/export.h"

using namespace corvane::native::bridge;  // NOLINT(google-build-using-namespace)
namespace wire = corvane::wire;

CORVANE_NATIVE_EXPORT void pde_ffi_dispatcher_primary(std::int32_t id, std::int64_t port,
                                                      std::uint8_t* ptr, std::int32_t capacity,
                                                      std::int32_t used) {
  dispatch_primary(id, port, ptr, capacity, used);
}

CORVANE_NATIVE_EXPORT wire::SyncAnswer pde_ffi_dispatcher_sync(std::int32_t id, std::uint8_t* ptr,
                                                               std::int32_t capacity,
                                                               std::int32_t used) {
  return dispatch_sync(id, ptr, capacity, used);
}

CORVANE_NATIVE_EXPORT std::uint8_t* vec_u8_new(std::int32_t capacity) {
  return allocate_buffer(capacity);
}

CORVANE_NATIVE_EXPORT std::uint8_t* vec_u8_resize(std::uint8_t* ptr, std::int32_t old_capacity,
                                                  std::int32_t capacity) {
  return resize_buffer(ptr, old_capacity, capacity);
}

CORVANE_NATIVE_EXPORT void free_wire_sync_sse(wire::SyncAnswer answer) { free_sync_answer(answer); }

CORVANE_NATIVE_EXPORT void store_post_cobject(wire::PostFn post) { set_post_function(post); }

namespace {

// The app's runtime is going away: nothing may be posted to it any more.
void shutdown(void*) { set_post_function(nullptr); }

}  // namespace

CORVANE_NATIVE_EXPORT wire::ShutdownFn create_shutdown_callback() { return &shutdown; }

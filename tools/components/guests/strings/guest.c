// Strings in whatever encoding the component declares: the guest never looks inside them, it
// hands pointer and length on, so the same code serves UTF-8, UTF-16 and latin1+UTF-16.
#include "guest.h"

IMPORT("test:strings/host", "text") void host_text(const void* ptr, uint32_t len, string_t* ret);

static string_t ret;

EXPORT("test:strings/api#text") string_t* text(const void* ptr, uint32_t len) {
  host_text(ptr, len, &ret);
  return &ret;
}

EXPORT("test:strings/api#echo") string_t* echo(const void* ptr, uint32_t len) {
  ret.ptr = ptr;
  ret.len = len;
  return &ret;
}

EXPORT("cabi_post_test:strings/api#text") void post_text(void* p) { arena_reset(); }
EXPORT("cabi_post_test:strings/api#echo") void post_echo(void* p) { arena_reset(); }

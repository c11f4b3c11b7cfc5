// A guest that misbehaves on request, to show that the host notices every fault.
#include "guest.h"

// Offers a host one export per kind of fault: traps, malformed results, a failing allocation and
// calls back into the host, next to a few well-behaved exports. Strings, lists and the option are
// returned as pointers to static areas, so a result holds only until the next call that fills the
// same area.
#define HOST(name) IMPORT("test:faults/host", name)
#define API(name) EXPORT("test:faults/api#" name)

HOST("fail") void host_fail(const char* ptr, uint32_t len, string_t* ret);
HOST("reenter") uint32_t host_reenter(void);

static uint32_t counter;
static string_t ret_string;
static list_t ret_list;
static struct {
  uint8_t is_some;
  uint32_t value;
} ret_option;

// The value differs from the zero a static starts with, so get_counter shows whether this ran.
EXPORT("_initialize") void initialize(void) { counter = 42; }

API("counter") uint32_t get_counter(void) { return counter; }

API("unreachable") uint32_t unreachable(void) { __builtin_trap(); }

API("out-of-bounds") string_t* out_of_bounds(void) {
  // 64 bytes from here run past the end of the 32-bit address space.
  ret_string.ptr = (const char*)(uintptr_t)0xfffffff0u;
  ret_string.len = 64;
  return &ret_string;
}

API("misaligned") list_t* misaligned(void) {
  ret_list.ptr = (void*)(uintptr_t)(arena_base() + 1);
  ret_list.len = 2;
  return &ret_list;
}

// 0xc3 opens a two-byte sequence, but 0x28 is no continuation byte.
static const char invalid_utf8[] = {'o', 'k', (char)0xc3, (char)0x28};

API("bad-utf8") string_t* bad_utf8(void) {
  ret_string.ptr = invalid_utf8;
  ret_string.len = sizeof invalid_utf8;
  return &ret_string;
}

// A surrogate is not a Unicode scalar value.
API("bad-char") uint32_t bad_char(void) { return 0xD800; }

API("bad-case") void* bad_case(void) {
  // An option's discriminant is only 0 or 1.
  ret_option.is_some = 7;
  ret_option.value = 1;
  return &ret_option;
}

API("huge-list") list_t* huge_list(void) {
  ret_list.ptr = (void*)(uintptr_t)arena_base();
  ret_list.len = 1u << 30;
  return &ret_list;
}

// Hits just the next allocation, as cabi_realloc clears the flag itself.
API("break-realloc") void break_realloc(void) { realloc_broken = 1; }

API("text-length") uint32_t text_length(const char* ptr, uint32_t len) { return len; }

API("saturate") int32_t saturate(double f) { return __builtin_wasm_trunc_saturate_s_i32_f64(f); }

API("sign-extend") int32_t sign_extend(uint32_t x) { return (int8_t)x; }

API("call-fail") string_t* call_fail(const char* ptr, uint32_t len) {
  host_fail(ptr, len, &ret_string);
  return &ret_string;
}

API("call-reenter") uint32_t call_reenter(void) { return host_reenter(); }

IMPORT("$root", "note") void note(const char* ptr, uint32_t len);

EXPORT("ping") uint32_t ping(void) {
  note("ping", 4);
  return 7;
}

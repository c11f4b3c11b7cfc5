// Relays every value type through the host and back: each export passes its arguments to the
// host import of the same name and returns what the host answered.
#include "guest.h"

// Adjacent string literals join, so POST("text") exports "cabi_post_test:values/api#text". The
// part after the prefix must equal the API name exactly, or the host will not pair the two.
#define HOST(name) IMPORT("test:values/host", name)
#define API(name) EXPORT("test:values/api#" name)
#define POST(name) EXPORT("cabi_post_test:values/api#" name)

// Fields are stored at their natural width and alignment. The float j ends at 36, so k moves up to
// 40, and l ends at 52, which is padded to 56 for the 8-byte members.
typedef struct {
  uint8_t a;
  int8_t b;
  uint8_t c;
  int16_t d;
  uint16_t e;
  int32_t f;
  uint32_t g;
  int64_t h;
  uint64_t i;
  float j;
  double k;
  uint32_t l;
} prims_t;
_Static_assert(__builtin_offsetof(prims_t, d) == 4 && __builtin_offsetof(prims_t, h) == 16 &&
                   __builtin_offsetof(prims_t, k) == 40 && __builtin_offsetof(prims_t, l) == 48 &&
                   sizeof(prims_t) == 56,
               "tuple of the twelve primitives");

// Each list element takes 40 bytes. The flag of rating is at 24 and its value at 28, and score
// follows at 32.
typedef struct {
  string_t id;
  string_t title;
  list_t tags;
  struct {
    uint8_t is_some;
    uint32_t value;
  } rating;
  double score;
} item_t;
_Static_assert(__builtin_offsetof(item_t, rating) == 24 && __builtin_offsetof(item_t, score) == 32 &&
                   sizeof(item_t) == 40,
               "record item");

typedef struct {
  uint8_t tag;
  union {
    float circle;
    struct {
      int32_t x, y;
    } rect;
  } value;
} shape_t;
_Static_assert(__builtin_offsetof(shape_t, value) == 4 && sizeof(shape_t) == 12, "variant shape");

// Two flags keep none, some(none) and some(some(text)) apart. They lie at 0 and 4, with the string
// at 8.
typedef struct {
  uint8_t is_some;
  struct {
    uint8_t is_some;
    string_t value;
  } value;
} option_option_string_t;
_Static_assert(sizeof(option_option_string_t) == 16, "option<option<string>>");

// The uint64_t arm forces the payload to offset 8 for both arms, so an err string starts there too
// and not at 4.
typedef struct {
  uint8_t is_err;
  union {
    uint64_t ok;
    string_t err;
  } value;
} result_u64_string_t;
_Static_assert(__builtin_offsetof(result_u64_string_t, value) == 8 &&
                   sizeof(result_u64_string_t) == 16,
               "result<u64, string>");

typedef struct {
  uint8_t a;
  string_t b;
} u8_string_t;

// The variant fills 0 to 12, c and p share the next word, and r needs an 8-byte boundary, which o
// ending at 32 provides. The trailing w at 60 uses up the last bytes without padding.
typedef struct {
  shape_t s;
  uint8_t c;
  uint8_t p;
  option_option_string_t o;
  result_u64_string_t r;
  u8_string_t t;
  uint32_t w;
} mixed_t;
_Static_assert(__builtin_offsetof(mixed_t, c) == 12 && __builtin_offsetof(mixed_t, p) == 13 &&
                   __builtin_offsetof(mixed_t, o) == 16 && __builtin_offsetof(mixed_t, r) == 32 &&
                   __builtin_offsetof(mixed_t, t) == 48 && __builtin_offsetof(mixed_t, w) == 60 &&
                   sizeof(mixed_t) == 64,
               "the tuple mixed returns");

typedef struct {
  uint8_t is_err;
  string_t value;
} result_string_t;

typedef struct {
  uint8_t a;
  result_string_t b;
  result_string_t c;
} results_t;
_Static_assert(__builtin_offsetof(results_t, b) == 4 && __builtin_offsetof(results_t, c) == 16 &&
                   sizeof(results_t) == 28,
               "the tuple results returns");

typedef struct {
  string_t s[9];
} nine_strings_t;

// As flat arguments the 8-bit and 16-bit values arrive widened to int32_t, while the answer in
// prims_t holds them narrow.
HOST("prims")
void host_prims(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                int64_t h, int64_t i, float j, double k, int32_t l, prims_t* ret);
HOST("text") void host_text(const char* ptr, uint32_t len, string_t* ret);
HOST("bytes") void host_bytes(const uint8_t* ptr, uint32_t len, list_t* ret);
HOST("items") void host_items(const item_t* ptr, uint32_t len, list_t* ret);
// Variant arms share flat slots: s_a carries either the bits of the circle float or the rect's x,
// and r_value is 64 bits wide to hold the u64 or a string pointer. These are 16 flat values, the
// most the canonical ABI passes directly.
HOST("mixed")
void host_mixed(int32_t s_tag, int32_t s_a, int32_t s_b, int32_t c, int32_t p, int32_t o_tag,
                int32_t o_inner_tag, int32_t o_ptr, int32_t o_len, int32_t r_tag, int64_t r_value,
                int32_t r_len, int32_t t_a, int32_t t_ptr, int32_t t_len, int32_t w, mixed_t* ret);
HOST("results")
void host_results(int32_t a, int32_t b_tag, int32_t b_ptr, int32_t b_len, int32_t c_tag,
                  int32_t c_ptr, int32_t c_len, results_t* ret);
// Nine strings would need 18 flat values, above the limit of 16, so the arguments travel as one
// pointer to a record in memory.
HOST("many") void host_many(const nine_strings_t* args, nine_strings_t* ret);
HOST("nothing") void host_nothing(void);

// Results too large for a single return value are handed back by address, so they need storage
// that outlives the call. All exports share this one, and the next relayed call overwrites it, so
// the host must read a result before calling again.
static union {
  prims_t prims;
  string_t text;
  list_t list;
  mixed_t mixed;
  results_t results;
  nine_strings_t many;
} ret;

API("prims")
prims_t* prims(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
               int64_t h, int64_t i, float j, double k, int32_t l) {
  host_prims(a, b, c, d, e, f, g, h, i, j, k, l, &ret.prims);
  return &ret.prims;
}

API("text") string_t* text(const char* ptr, uint32_t len) {
  host_text(ptr, len, &ret.text);
  return &ret.text;
}

API("bytes") list_t* bytes(const uint8_t* ptr, uint32_t len) {
  host_bytes(ptr, len, &ret.list);
  return &ret.list;
}

// len counts items, not bytes. The records and the strings they point to are passed on in place,
// without a copy.
API("items") list_t* items(const item_t* ptr, uint32_t len) {
  host_items(ptr, len, &ret.list);
  return &ret.list;
}

API("mixed")
mixed_t* mixed(int32_t s_tag, int32_t s_a, int32_t s_b, int32_t c, int32_t p, int32_t o_tag,
               int32_t o_inner_tag, int32_t o_ptr, int32_t o_len, int32_t r_tag, int64_t r_value,
               int32_t r_len, int32_t t_a, int32_t t_ptr, int32_t t_len, int32_t w) {
  host_mixed(s_tag, s_a, s_b, c, p, o_tag, o_inner_tag, o_ptr, o_len, r_tag, r_value, r_len, t_a,
             t_ptr, t_len, w, &ret.mixed);
  return &ret.mixed;
}

API("results")
results_t* results(int32_t a, int32_t b_tag, int32_t b_ptr, int32_t b_len, int32_t c_tag,
                   int32_t c_ptr, int32_t c_len) {
  host_results(a, b_tag, b_ptr, b_len, c_tag, c_ptr, c_len, &ret.results);
  return &ret.results;
}

API("many") nine_strings_t* many(const nine_strings_t* args) {
  host_many(args, &ret.many);
  return &ret.many;
}

API("nothing") void nothing(void) { host_nothing(); }

// Widening x before the addition keeps the sum from overflowing: 2147483647 + 1 gives 2147483648.
API("sum") int64_t sum(int32_t x, int32_t y) { return (int64_t)x + y; }

API("count-items") uint32_t count_items(const item_t* items, uint32_t len) {
  uint32_t rated = 0;
  // The flag is 0 or 1, so adding it counts the items that have a rating, including a rating of 0.
  // An empty list gives 0 without touching the pointer.
  for (uint32_t n = 0; n < len; ++n) rated += items[n].rating.is_some;
  return rated;
}

// Resetting waits for these calls because strings and lists in a result must stay readable until
// the host has lifted them. The pointer argument goes unused, as the reset is not tied to one
// result.
POST("prims") void post_prims(void* p) { arena_reset(); }
POST("text") void post_text(void* p) { arena_reset(); }
POST("bytes") void post_bytes(void* p) { arena_reset(); }
POST("items") void post_items(void* p) { arena_reset(); }
POST("mixed") void post_mixed(void* p) { arena_reset(); }
POST("results") void post_results(void* p) { arena_reset(); }
POST("many") void post_many(void* p) { arena_reset(); }

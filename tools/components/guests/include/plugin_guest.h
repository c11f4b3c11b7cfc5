// Shared pieces of the C test plug-ins: freestanding libc bits, a bump heap behind
// cabi_realloc, canonical-ABI value layouts and a small script runner that drives the host
// imports. Include it once per guest; define UTILS (the world's host interface name) first to
// get the host imports and, where the world offers them, HAS_STORAGE_DELETE / HAS_LOG.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Gives a guest without libc what it needs to take part in canonical-ABI calls: memory routines,
// an allocator, value layouts and text helpers. All dynamic memory comes from one static block
// that only grows until reset_heap rewinds it, so texts and host results are passed round as
// pointer and length without being freed singly. When UTILS is defined, run_script splits a script
// into lines, calls the matching host import for each and gathers the answers in one text. That
// text lives in the same block and has to be read before the reset.
#define EXPORT(name) __attribute__((export_name(name)))

// Defined here because the compiler may emit calls to memcpy and memset for plain struct copies
// and initialisers, and no library supplies them.
void* memcpy(void* dst, const void* src, size_t n) {
  unsigned char* d = dst;
  const unsigned char* s = src;
  while (n--) *d++ = *s++;
  return dst;
}

void* memset(void* dst, int c, size_t n) {
  unsigned char* d = dst;
  while (n--) *d++ = (unsigned char)c;
  return dst;
}

// ---- heap: everything a call allocates is dropped by the post-return of that call ----------
static unsigned char heap[1 << 20];
static uint32_t heap_top;

// Rounds the offset up to the alignment, which has to be a power of two: at offset 5 with
// alignment 4, (5 + 3) & ~3 gives 8. A full heap traps instead of returning null, so callers don't
// test the result.
static void* alloc(uint32_t size, uint32_t align) {
  uint32_t at = (heap_top + align - 1) & ~(align - 1);
  if (at + size > sizeof heap) __builtin_trap();
  heap_top = at + size;
  return heap + at;
}

EXPORT("cabi_realloc")
void* cabi_realloc(void* old, uint32_t old_size, uint32_t align, uint32_t new_size) {
  // A request for no bytes still takes one, so it gets an address no other block shares.
  void* p = alloc(new_size ? new_size : 1, align);
  // The old block is not reused; its space comes back only with reset_heap.
  if (old) memcpy(p, old, old_size < new_size ? old_size : new_size);
  return p;
}

// Invalidates every pointer handed out since the last reset, results included, so it may run only
// once the host has read them.
static void reset_heap(void) { heap_top = 0; }

// ---- canonical-ABI layouts (wasm32: pointers and lengths are 32-bit) ------------------------
typedef struct {
  const char* ptr;
  uint32_t len;
} str_t;
_Static_assert(sizeof(str_t) == 8, "string");

typedef struct {
  uint8_t some;
  str_t val;
} opt_str_t;
typedef struct {
  uint8_t some;
  uint32_t val;
} opt_u32_t;
typedef struct {
  uint8_t some;
  uint64_t val;
} opt_u64_t;
// The flag is padded to the payload's alignment: 4 + 8 = 12 for a string, 4 + 4 = 8 for 32 bits
// and 8 + 8 = 16 for 64 bits.
_Static_assert(sizeof(opt_str_t) == 12 && sizeof(opt_u32_t) == 8 && sizeof(opt_u64_t) == 16,
               "options");

typedef struct {
  str_t* ptr;
  uint32_t len;
} list_str_t;

// Takes string literals only: sizeof counts the array with its terminator, so S("abc") has length
// 3, whereas a pointer would give the pointer's size.
#define S(lit) ((str_t){(lit), sizeof(lit) - 1})
#define SOME_S(lit) ((opt_str_t){1, S(lit)})
#define NONE_S ((opt_str_t){0, {0, 0}})
#define SOME_U32(v) ((opt_u32_t){1, (v)})
#define SOME_U64(v) ((opt_u64_t){1, (v)})

static uint32_t c_len(const char* s) {
  uint32_t n = 0;
  while (s[n]) ++n;
  return n;
}

static int str_eq(str_t a, const char* b) {
  uint32_t n = c_len(b);
  if (a.len != n) return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (a.ptr[i] != b[i]) return 0;
  return 1;
}

static int str_starts(str_t a, const char* prefix) {
  uint32_t n = c_len(prefix);
  if (a.len < n) return 0;
  for (uint32_t i = 0; i < n; ++i)
    if (a.ptr[i] != prefix[i]) return 0;
  return 1;
}

// Shares the bytes of the original. The offset must not exceed the length, or the unsigned
// subtraction wraps; callers test the prefix first.
static str_t str_tail(str_t a, uint32_t from) { return (str_t){a.ptr + from, a.len - from}; }

// ---- text building ------------------------------------------------------------------------
typedef struct {
  char* ptr;
  uint32_t len;
  uint32_t cap;
} text_t;

// Grows by doubling, starting at 64: with capacity 64, length 60 and 100 more bytes, 128 is still
// below 160, so the capacity becomes 256. A text_t set to zero is a valid empty text.
static void text_add(text_t* t, const char* p, uint32_t n) {
  if (t->len + n > t->cap) {
    uint32_t cap = (t->cap ? t->cap * 2 : 64);
    while (cap < t->len + n) cap *= 2;
    // Passes the used length as the old size, so only written bytes are copied; the first time the
    // pointer is null and nothing is.
    t->ptr = cabi_realloc(t->ptr, t->len, 1, cap);
    t->cap = cap;
  }
  memcpy(t->ptr + t->len, p, n);
  t->len += n;
}
static void text_c(text_t* t, const char* s) { text_add(t, s, c_len(s)); }
static void text_s(text_t* t, str_t s) { text_add(t, s.ptr, s.len); }
static void text_u64(text_t* t, uint64_t v) {
  // Enough for the largest 64-bit value, which has 20 decimal digits.
  char digits[20];
  int n = 0;
  // Runs at least once so that 0 prints as "0". The digits come out lowest first and are added in
  // reverse.
  do {
    digits[n++] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) text_add(t, &digits[--n], 1);
}
// Writes 16 digits with leading zeros, highest first: 255 becomes 00000000000000ff.
static void text_hex(text_t* t, uint64_t v) {
  for (int i = 15; i >= 0; --i) text_add(t, &"0123456789abcdef"[(v >> (i * 4)) & 15], 1);
}
static str_t text_str(const text_t* t) { return (str_t){t->ptr, t->len}; }

// Concatenates a literal prefix and a text.
static str_t str_cat(const char* prefix, str_t s) {
  text_t t = {0};
  text_c(&t, prefix);
  text_s(&t, s);
  return text_str(&t);
}

// ---- host imports -------------------------------------------------------------------------
#ifdef UTILS
#define IMPORT(name) __attribute__((import_module(UTILS), import_name(name)))

typedef struct {
  str_t name;
  str_t value;
} header_t;
typedef struct {
  header_t* ptr;
  uint32_t len;
} list_header_t;
typedef struct {
  uint8_t* ptr;
  uint32_t len;
} list_u8_t;

typedef struct {
  uint16_t status;
  list_header_t headers;
  list_u8_t body;
} http_response_t;
typedef struct {
  uint8_t is_err;
  union {
    http_response_t ok;
    str_t err;
  } val;
} http_result_t;
// The flag takes 4 bytes with padding and the response 20: the status padded to 4, then two pairs
// of 8.
_Static_assert(sizeof(http_result_t) == 24, "result<http-response, string>");

IMPORT("http-request")
void host_http_request(const char* url, uint32_t url_len, uint32_t method, uint32_t headers_some,
                       const header_t* headers, uint32_t headers_len, uint32_t body_some,
                       const uint8_t* body, uint32_t body_len, uint32_t timeout_some,
                       uint32_t timeout, http_result_t* out);
IMPORT("random-number") uint64_t host_random_number(void);
IMPORT("current-unix-timestamp") uint64_t host_current_unix_timestamp(void);
IMPORT("storage-set")
uint32_t host_storage_set(const char* key, uint32_t key_len, const char* value, uint32_t value_len);
IMPORT("storage-get") void host_storage_get(const char* key, uint32_t key_len, opt_str_t* out);
#ifdef HAS_STORAGE_DELETE
IMPORT("storage-delete") uint32_t host_storage_delete(const char* key, uint32_t key_len);
#endif
#ifdef HAS_LOG
IMPORT("log") void host_log(const char* message, uint32_t message_len);
#endif

// GET of a URL; the body as text, or "error: " and the host's text.
static str_t http_get_body(str_t url, uint16_t* status) {
  http_result_t r;
  host_http_request(url.ptr, url.len, 0, 0, 0, 0, 0, 0, 0, 0, 0, &r);
  // The union holds either the response or the error text, so the flag has to be tested before
  // either is read. An error is reported as status 0.
  if (r.is_err) {
    *status = 0;
    return str_cat("error: ", r.val.err);
  }
  *status = r.val.ok.status;
  // Not a copy: the text is the host's result as it lies in guest memory, and lasts until the heap
  // is reset.
  return (str_t){(const char*)r.val.ok.body.ptr, r.val.ok.body.len};
}

// ---- the script runner --------------------------------------------------------------------
// One command per line, words split at blanks, "~" standing for the empty text:
//   set KEY VALUE | get KEY | del KEY | rand | time | log TEXT | badhttp | count | trap
//   http METHOD-INDEX URL [t=SECONDS] [h=NAME:VALUE]... [b=BODY]
// Each command appends one line of output. "count" answers how often it ran in this instance
// (so a test can tell a fresh instance), "trap" executes `unreachable`.
static str_t word_at(str_t line, uint32_t* pos) {
  while (*pos < line.len && line.ptr[*pos] == ' ') ++*pos;
  uint32_t start = *pos;
  while (*pos < line.len && line.ptr[*pos] != ' ') ++*pos;
  // A view into the line, with the position left just behind it. At the end of the line the word
  // is empty, which callers can't tell from "~".
  str_t w = {line.ptr + start, *pos - start};
  if (w.len == 1 && w.ptr[0] == '~') w.len = 0;
  return w;
}

// Expects decimal digits only; an empty word gives 0.
static uint32_t parse_u32(str_t s) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < s.len; ++i) v = v * 10 + (uint32_t)(s.ptr[i] - '0');
  return v;
}

static void run_http(text_t* out, str_t line, uint32_t pos) {
  uint32_t method = parse_u32(word_at(line, &pos));
  str_t url = word_at(line, &pos);
  // Room for eight entries, so a command may carry at most eight h= words.
  header_t* headers = alloc(sizeof(header_t) * 8, 4);
  uint32_t header_count = 0, has_headers = 0, has_body = 0, has_timeout = 0, timeout = 0;
  str_t body = {0, 0};
  // Stops at the first empty word, be it the end of the line or a "~". A bare "b=" is two
  // characters long and goes on, giving a body that is present but empty.
  for (str_t w = word_at(line, &pos); w.len; w = word_at(line, &pos)) {
    if (str_starts(w, "t=")) {
      has_timeout = 1;
      timeout = parse_u32(str_tail(w, 2));
    } else if (str_starts(w, "h=")) {
      has_headers = 1;
      // Splits at the first colon, so "h=x-a:1:2" gives the name "x-a" and the value "1:2".
      str_t nv = str_tail(w, 2);
      uint32_t colon = 0;
      while (colon < nv.len && nv.ptr[colon] != ':') ++colon;
      headers[header_count].name = (str_t){nv.ptr, colon};
      headers[header_count].value = (str_t){nv.ptr + colon + 1, nv.len - colon - 1};
      ++header_count;
    } else if (str_starts(w, "H")) {
      has_headers = 1;  // an empty header list, as opposed to none
    } else if (str_starts(w, "b=")) {
      has_body = 1;
      body = str_tail(w, 2);
    }
  }
  http_result_t r;
  host_http_request(url.ptr, url.len, method, has_headers, headers, header_count, has_body,
                    (const uint8_t*)body.ptr, body.len, has_timeout, timeout, &r);
  if (r.is_err) {
    text_c(out, "http=err ");
    text_s(out, r.val.err);
    return;
  }
  text_c(out, "http=");
  text_u64(out, r.val.ok.status);
  for (uint32_t i = 0; i < r.val.ok.headers.len; ++i) {
    header_t h = r.val.ok.headers.ptr[i];
    // The comparison is case-sensitive, so a header named "X-A" is left out of the output too.
    if (!str_starts(h.name, "x-")) continue;
    text_c(out, " ");
    text_s(out, h.name);
    text_c(out, ":");
    text_s(out, h.value);
  }
  text_c(out, " body=");
  text_add(out, (const char*)r.val.ok.body.ptr, r.val.ok.body.len);
}

// Lies outside the heap, so reset_heap leaves it alone and it counts on across calls.
static uint64_t script_counter;

static str_t run_script(str_t script) {
  text_t out = {0};
  uint32_t start = 0;
  // With <= the text after the last line end is a line as well, even if empty: an empty script
  // answers "unknown" once, and "rand\n" answers the random number and then "unknown".
  while (start <= script.len) {
    uint32_t end = start;
    while (end < script.len && script.ptr[end] != '\n') ++end;
    str_t line = {script.ptr + start, end - start};
    uint32_t pos = 0;
    str_t cmd = word_at(line, &pos);
    // Every command writes something, so a non-empty output means an earlier line has answered and
    // needs a separator.
    if (out.len) text_c(&out, "\n");
    if (str_eq(cmd, "set")) {
      // Declarators are evaluated from left to right, so the key is read before the value.
      str_t k = word_at(line, &pos), v = word_at(line, &pos);
      text_c(&out, host_storage_set(k.ptr, k.len, v.ptr, v.len) ? "set=true" : "set=false");
    } else if (str_eq(cmd, "get")) {
      str_t k = word_at(line, &pos);
      opt_str_t v;
      host_storage_get(k.ptr, k.len, &v);
      if (v.some) {
        text_c(&out, "get=some(");
        text_s(&out, v.val);
        text_c(&out, ")");
      } else {
        text_c(&out, "get=none");
      }
#ifdef HAS_STORAGE_DELETE
    } else if (str_eq(cmd, "del")) {
      str_t k = word_at(line, &pos);
      text_c(&out, host_storage_delete(k.ptr, k.len) ? "del=true" : "del=false");
#endif
#ifdef HAS_LOG
    } else if (str_eq(cmd, "log")) {
      str_t m = word_at(line, &pos);
      host_log(m.ptr, m.len);
      text_c(&out, "log");
#endif
    } else if (str_eq(cmd, "rand")) {
      text_c(&out, "rand=");
      text_hex(&out, host_random_number());
    } else if (str_eq(cmd, "time")) {
      text_c(&out, "time=");
      text_u64(&out, host_current_unix_timestamp());
    } else if (str_eq(cmd, "http")) {
      run_http(&out, line, pos);
    } else if (str_eq(cmd, "count")) {
      text_c(&out, "count=");
      text_u64(&out, ++script_counter);
    } else if (str_eq(cmd, "trap")) {
      __builtin_trap();
    } else if (str_eq(cmd, "badhttp")) {
      http_result_t r;
      // Passes a fixed method index of 7; the text below appears only if the host returns from
      // this call instead of trapping.
      host_http_request("x", 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, &r);
      text_c(&out, "badhttp returned");
    } else {
      text_c(&out, "unknown");
    }
    start = end + 1;
  }
  return text_str(&out);
}
#endif  // UTILS

// Test content importer.
//   can-handle-url:      true for addresses under "https://import.test/".
//   get-collection-info: "fail" answers err, "script:..." runs host imports (output as the
//                        title); otherwise the address is the title, an album when it holds
//                        "album".
//   get-tracks:          "empty" gives no tracks, otherwise two.
#define UTILS "component:content-importer/utils"
#include "plugin_guest.h"

#define API "component:content-importer/importer#"

typedef struct {
  str_t title;
  uint8_t kind;
  opt_str_t description;
  opt_str_t owner;
  opt_str_t thumbnail_url;
  opt_u32_t track_count;
} collection_t;
// Two flags keep "not stated" (some = 0) apart from a stated false (some = 1, val = 0).
typedef struct {
  uint8_t some;
  uint8_t val;
} opt_bool_t;
typedef struct {
  str_t title;
  list_str_t artists;
  opt_str_t thumbnail_url;
  opt_str_t album_title;
  opt_u64_t duration_ms;
  opt_bool_t is_explicit;
  opt_str_t url;
  opt_str_t source_id;
} import_track_t;
typedef struct {
  uint8_t is_err;
  union {
    collection_t ok;
    str_t err;
  } val;
} result_collection_t;
typedef struct {
  uint8_t is_err;
  union {
    struct {
      import_track_t* ptr;
      uint32_t len;
    } ok;
    str_t err;
  } val;
} result_tracks_t;

_Static_assert(sizeof(opt_bool_t) == 2, "option<bool>");
// The fields up to is_explicit end at byte 58, url starts at 60 and source_id ends at 84; the
// 8-byte alignment of the duration rounds that up to 88.
_Static_assert(sizeof(import_track_t) == 88, "import-track");

#define NEW(T, n) ((T*)cabi_realloc(0, 0, _Alignof(T), sizeof(T) * (n)))

// Tries part at each offset where it still fits. For "my album" and "album" these are 0 to 3, with
// the match at 3. A part longer than s gives 0, and an empty part matches at once.
static int contains(str_t s, const char* part) {
  uint32_t n = c_len(part);
  for (uint32_t i = 0; i + n <= s.len; ++i)
    if (str_starts(str_tail(s, i), part)) return 1;
  return 0;
}

EXPORT(API "can-handle-url")
uint32_t can_handle_url(const char* p, uint32_t n) {
  // The answer is worked out before the reset, as the address bytes may lie in the heap being
  // dropped. A plain number leaves nothing for the host to read later, so this export resets here
  // and has no cabi_post function.
  uint32_t answer = str_starts((str_t){p, n}, "https://import.test/");
  reset_heap();
  return answer;
}

EXPORT(API "get-collection-info")
result_collection_t* get_collection_info(const char* p, uint32_t n) {
  str_t url = {p, n};
  result_collection_t* r = NEW(result_collection_t, 1);
  // Leaves is_err at 0 and owner absent, since neither is set on the ok path.
  memset(r, 0, sizeof *r);
  if (str_eq(url, "fail")) {
    r->is_err = 1;
    r->val.err = S("private playlist");
    return r;
  }
  r->val.ok.title = str_starts(url, "script:") ? run_script(str_tail(url, 7)) : url;
  // Looks at the whole input, script prefix included, so "script:album" also gets kind 1.
  r->val.ok.kind = contains(url, "album") ? 1 : 0;
  r->val.ok.description = SOME_S("imported");
  r->val.ok.thumbnail_url = SOME_S("cover.jpg");
  r->val.ok.track_count = SOME_U32(2);
  return r;
}

EXPORT(API "get-tracks")
result_tracks_t* get_tracks(const char* p, uint32_t n) {
  result_tracks_t* r = NEW(result_tracks_t, 1);
  memset(r, 0, sizeof *r);
  // The zeroed result already reads as ok with no tracks.
  if (str_eq((str_t){p, n}, "empty")) return r;
  import_track_t* t = NEW(import_track_t, 2);
  // The first track sets its title alone, so this zeroing is what gives it an empty artist list
  // and absent options.
  memset(t, 0, sizeof(import_track_t) * 2);
  t[0].title = S("Bare");
  str_t* artists = NEW(str_t, 2);
  artists[0] = S("A");
  artists[1] = S("B");
  t[1].title = S("Full");
  t[1].artists = (list_str_t){artists, 2};
  t[1].thumbnail_url = SOME_S("t.jpg");
  t[1].album_title = SOME_S("Album");
  t[1].duration_ms = SOME_U64(123456);
  // Present and true.
  t[1].is_explicit = (opt_bool_t){1, 1};
  t[1].url = SOME_S("https://import.test/t/1");
  t[1].source_id = SOME_S("src-1");
  r->val.ok.ptr = t;
  r->val.ok.len = 2;
  return r;
}

// The title may point into the argument or script output, so the heap is kept until the host has
// finished reading.
EXPORT("cabi_post_" API "get-collection-info") void post_get_collection_info(void* r) {
  reset_heap();
}
EXPORT("cabi_post_" API "get-tracks") void post_get_tracks(void* r) { reset_heap(); }

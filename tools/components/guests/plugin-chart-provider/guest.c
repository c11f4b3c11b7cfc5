// Test chart provider.
//   get-charts:        charts with a plain, a scoped and an empty id.
//   get-chart-details: "fail" answers err "rate limited", "empty" an empty chart, "script:..."
//                      runs host imports (output in the track title); any other id gives one
//                      entry of each kind, the artist entry named after the id it was given.
#define UTILS "component:chart-provider/utils"
#include "plugin_guest.h"

#define API "component:chart-provider/chart-api#"

// Field order and widths form the layout the host reads: 8 bytes for the address, then two 12-byte
// optional strings, 32 in all.
typedef struct {
  str_t url;
  opt_str_t url_low;
  opt_str_t url_high;
} chart_artwork_t;
typedef struct {
  uint8_t some;
  chart_artwork_t val;
} opt_chart_artwork_t;

typedef struct {
  str_t id;
  str_t title;
  opt_str_t description;
  opt_chart_artwork_t thumbnail;
} chart_summary_t;

typedef struct {
  str_t id;
  str_t title;
  str_t artists;
  opt_str_t album;
  opt_chart_artwork_t thumbnail;
  opt_u64_t duration_ms;
  uint8_t is_explicit;
} chart_track_t;

typedef struct {
  str_t id;
  str_t title;
  list_str_t artists;
  opt_chart_artwork_t thumbnail;
  opt_u32_t year;
} chart_album_t;

typedef struct {
  str_t id;
  str_t name;
  opt_chart_artwork_t thumbnail;
} chart_artist_t;

enum { ENTRY_TRACK, ENTRY_ALBUM, ENTRY_ARTIST };
typedef struct {
  uint8_t tag;
  union {
    chart_track_t track;
    chart_album_t album;
    chart_artist_t artist;
  } val;
} chart_entry_t;

enum { UP, DOWN, SAME, NEW_ENTRY, RE_ENTRY, UNKNOWN };
typedef struct {
  chart_entry_t item;
  uint32_t rank;
  uint8_t trend;
  opt_u32_t change;
  opt_u32_t peak_rank;
  opt_u32_t weeks_on_chart;
} chart_item_t;

// is_err picks the live union member: 0 means val.ok, 1 means val.err.
typedef struct {
  uint8_t is_err;
  union {
    struct {
      chart_summary_t* ptr;
      uint32_t len;
    } ok;
    str_t err;
  } val;
} result_charts_t;

typedef struct {
  uint8_t is_err;
  union {
    struct {
      chart_item_t* ptr;
      uint32_t len;
    } ok;
    str_t err;
  } val;
} result_items_t;

_Static_assert(sizeof(chart_artwork_t) == 32, "chart-artwork");
// The track payload holds a 64-bit duration, so the union aligns to 8 and seven padding bytes
// follow the tag.
_Static_assert(__builtin_offsetof(chart_entry_t, val) == 8, "chart-entry payload");

// A null old pointer with size 0 asks cabi_realloc for a fresh block. Nothing here counts on that
// block being zeroed.
#define NEW(T, n) ((T*)cabi_realloc(0, 0, _Alignof(T), sizeof(T) * (n)))

// Stores the pointer without copying, so the text behind url must outlive the answer; the callers
// pass literals.
static opt_chart_artwork_t artwork(const char* url) {
  return (opt_chart_artwork_t){1, {{url, c_len(url)}, SOME_S("low.jpg"), NONE_S}};
}

// No memset is needed, because every element is assigned whole and is_err, ptr and len are all
// set. A thumbnail of {0} has some = 0, meaning absent.
EXPORT(API "get-charts")
result_charts_t* get_charts(void) {
  result_charts_t* r = NEW(result_charts_t, 1);
  chart_summary_t* c = NEW(chart_summary_t, 3);
  c[0] = (chart_summary_t){S("top50"), S("Top 50"), SOME_S("weekly"), artwork("top50.jpg")};
  c[1] = (chart_summary_t){S("other::hot"), S("Hot"), NONE_S, {0}};
  c[2] = (chart_summary_t){S(""), S("Nameless"), NONE_S, {0}};
  r->is_err = 0;
  r->val.ok.ptr = c;
  r->val.ok.len = 3;
  return r;
}

EXPORT(API "get-chart-details")
result_items_t* get_chart_details(const char* p, uint32_t n) {
  str_t id = {p, n};
  result_items_t* r = NEW(result_items_t, 1);
  // Zeroing makes r an ok result with an empty list, which is what the "empty" id returns as it
  // stands.
  memset(r, 0, sizeof *r);
  if (str_eq(id, "fail")) {
    r->is_err = 1;
    r->val.err = S("rate limited");
    return r;
  }
  if (str_eq(id, "empty")) return r;
  chart_item_t* items = NEW(chart_item_t, 3);
  // Options not assigned below stay absent because of this, such as change on the track or every
  // optional value on the artist item.
  memset(items, 0, sizeof(chart_item_t) * 3);
  chart_track_t* t = &items[0].item.val.track;
  items[0].item.tag = ENTRY_TRACK;
  t->id = S("t1");
  t->title = str_starts(id, "script:") ? run_script(str_tail(id, 7)) : S("Song");
  // Unlike an album's list, a track's artists are one string. Splitting this one at commas gives "
  // A ", "B", "" and " C ", so it covers padding and an empty name.
  t->artists = S(" A ,B,, C ");
  t->album = SOME_S("Hits");
  t->duration_ms = SOME_U64(200000);
  t->is_explicit = 1;
  items[0].rank = 1;
  items[0].trend = NEW_ENTRY;
  // A present 0, which differs from the absent peak_rank of the other two items.
  items[0].peak_rank = SOME_U32(0);

  // Allocated rather than local, since the returned album points at this array after the function
  // has ended.
  str_t* names = NEW(str_t, 2);
  names[0] = S("X");
  names[1] = S(" Y ");
  items[1].item.tag = ENTRY_ALBUM;
  items[1].item.val.album =
      (chart_album_t){S("al1"), S("Album"), {names, 2}, artwork("al.jpg"), SOME_U32(1999)};
  items[1].rank = 2;
  items[1].trend = RE_ENTRY;
  items[1].change = SOME_U32(3);
  items[1].weeks_on_chart = SOME_U32(12);

  items[2].item.tag = ENTRY_ARTIST;
  // The name reuses the argument's bytes, so they must stay intact until the host has read the
  // result.
  items[2].item.val.artist = (chart_artist_t){S("x::ar1"), id, {0}};
  items[2].rank = 3;
  items[2].trend = UNKNOWN;
  r->val.ok.ptr = items;
  r->val.ok.len = 3;
  return r;
}

// Runs after the host has read the answer; resetting any earlier would drop memory the result
// still points to. The argument goes unused because the whole heap is reset at once.
EXPORT("cabi_post_" API "get-charts") void post_get_charts(void* r) { reset_heap(); }
EXPORT("cabi_post_" API "get-chart-details") void post_get_chart_details(void* r) { reset_heap(); }

// Test lyrics provider.
//   get-lyrics:       title "none" answers ok(none), "fail" err "not found"; otherwise lyrics
//                     whose plain text echoes the metadata it was given ("title|artist|album|
//                     duration", absent values as "-"), with timed lines.
//   search:           "script:..." runs host imports (output in the first match's title),
//                     "empty" gives no matches, anything else two matches.
//   get-lyrics-by-id: instrumental lyrics whose plain text is the id.
#define UTILS "component:lyrics-provider/utils"
#define HAS_STORAGE_DELETE
#include "plugin_guest.h"

#define API "component:lyrics-provider/lyrics-api#"

enum { SYNC_NONE, SYNC_LINE, SYNC_SYLLABLE };

typedef struct {
  uint32_t offset_ms;
  str_t text;
} token_t;
typedef struct {
  uint32_t start_ms;
  opt_u32_t duration_ms;
  str_t content;
  // The flag sits apart from the list, so a line can have no tokens at all or a present list of
  // length 0.
  struct {
    uint8_t some;
    struct {
      token_t* ptr;
      uint32_t len;
    } val;
  } tokens;
} line_t;
typedef struct {
  opt_str_t plain;
  opt_str_t lrc;
  struct {
    uint8_t some;
    struct {
      line_t* ptr;
      uint32_t len;
    } val;
  } lines;
  uint8_t is_instrumental;
  uint8_t sync_type;
} lyrics_t;
typedef struct {
  opt_str_t source;
  opt_str_t author;
  opt_str_t language;
  opt_str_t copyright;
  uint8_t is_verified;
} metadata_t;
typedef struct {
  lyrics_t lyrics;
  metadata_t metadata;
} pair_t;
typedef struct {
  str_t id;
  str_t title;
  str_t artist;
  opt_str_t album;
  opt_u64_t duration_ms;
  uint8_t sync_type;
} match_t;

// Three outcomes share this layout: is_err = 1 with err, is_err = 0 with some = 0 for "no lyrics",
// and is_err = 0 with some = 1 for a filled pair.
typedef struct {
  uint8_t is_err;
  union {
    struct {
      uint8_t some;
      pair_t val;
    } ok;
    str_t err;
  } val;
} result_opt_pair_t;
typedef struct {
  uint8_t is_err;
  union {
    pair_t ok;
    str_t err;
  } val;
} result_pair_t;
typedef struct {
  uint8_t is_err;
  union {
    struct {
      match_t* ptr;
      uint32_t len;
    } ok;
    str_t err;
  } val;
} result_matches_t;

// 4 bytes of start, 8 of optional duration, 8 of content and 12 of optional tokens make 32.
_Static_assert(sizeof(line_t) == 32, "lyrics-line");
// Three strings and the album end at byte 36, the duration takes 40 to 56, and sync_type at 56 is
// padded to 64 for 8-byte alignment.
_Static_assert(sizeof(match_t) == 64, "lyrics-match");

#define NEW(T, n) ((T*)cabi_realloc(0, 0, _Alignof(T), sizeof(T) * (n)))

static metadata_t metadata(void) {
  return (metadata_t){SOME_S("fixture"), NONE_S, SOME_S("en"), NONE_S, 1};
}

// The optional album and duration arrive flattened, each as a flag followed by its value. The
// value is used only when its flag is nonzero.
EXPORT(API "get-lyrics")
result_opt_pair_t* get_lyrics(const char* tp, uint32_t tn, const char* ap, uint32_t an,
                              uint32_t album_some, const char* lp, uint32_t ln,
                              uint32_t duration_some, uint64_t duration) {
  str_t title = {tp, tn};
  result_opt_pair_t* r = NEW(result_opt_pair_t, 1);
  memset(r, 0, sizeof *r);
  if (str_eq(title, "fail")) {
    r->is_err = 1;
    r->val.err = S("not found");
    return r;
  }
  // The memset left both is_err and some at 0, which is ok(none).
  if (str_eq(title, "none")) return r;
  // Title "T", artist "A", no album and a duration of 1500 give "T|A|-|1500". Separators inside
  // the values are not escaped, so a title holding "|" makes the echo ambiguous.
  text_t echo = {0};
  text_s(&echo, title);
  text_c(&echo, "|");
  text_s(&echo, (str_t){ap, an});
  text_c(&echo, "|");
  if (album_some)
    text_s(&echo, (str_t){lp, ln});
  else
    text_c(&echo, "-");
  text_c(&echo, "|");
  if (duration_some)
    text_u64(&echo, duration);
  else
    text_c(&echo, "-");

  token_t* tokens = NEW(token_t, 2);
  tokens[0] = (token_t){0, S("la")};
  // Both offsets fall within the 500 ms of the line that carries these tokens.
  tokens[1] = (token_t){250, S("la")};
  line_t* lines = NEW(line_t, 3);
  // Keeps the duration of the last two lines absent, and the tokens of the second.
  memset(lines, 0, sizeof(line_t) * 3);
  lines[0].start_ms = 1000;
  lines[0].duration_ms = SOME_U32(500);
  lines[0].content = S("la la");
  lines[0].tokens.some = 1;
  lines[0].tokens.val.ptr = tokens;
  lines[0].tokens.val.len = 2;
  lines[1].start_ms = 2000;
  lines[1].content = S("no tokens");
  lines[2].start_ms = 3000;
  lines[2].content = S("empty tokens");
  // With ptr and len still zero, this is a present but empty list, unlike the absent one on the
  // line before.
  lines[2].tokens.some = 1;

  r->val.ok.some = 1;
  lyrics_t* l = &r->val.ok.val.lyrics;
  l->plain = (opt_str_t){1, text_str(&echo)};
  l->lrc = SOME_S("[00:01.00]la la");
  l->lines.some = 1;
  l->lines.val.ptr = lines;
  l->lines.val.len = 3;
  // Syllable sync is declared for the lyrics as a whole, although only the first line has token
  // timings.
  l->sync_type = SYNC_SYLLABLE;
  r->val.ok.val.metadata = metadata();
  return r;
}

EXPORT(API "search")
result_matches_t* search(const char* p, uint32_t n) {
  str_t query = {p, n};
  result_matches_t* r = NEW(result_matches_t, 1);
  memset(r, 0, sizeof *r);
  if (str_eq(query, "empty")) return r;
  match_t* m = NEW(match_t, 2);
  memset(m, 0, sizeof(match_t) * 2);
  // The title starts out as the query itself, pointing at the argument's bytes; the {0} leaves the
  // duration absent.
  m[0] = (match_t){S("m1"), query, S("Artist"), NONE_S, {0}, SYNC_LINE};
  // Replaces the echoed title with the script's output. The 7 skips "script:", so "script:abc"
  // runs "abc".
  if (str_starts(query, "script:")) m[0].title = run_script(str_tail(query, 7));
  m[1] = (match_t){S("src::m2"),    S("Second"),      S("Other"),
                   SOME_S("Album"), SOME_U64(180000), SYNC_NONE};
  r->val.ok.ptr = m;
  r->val.ok.len = 2;
  return r;
}

// There is no option layer and no error path here: any id, even an empty one, gives ok. The lrc
// text and timed lines stay absent through the memset.
EXPORT(API "get-lyrics-by-id")
result_pair_t* get_lyrics_by_id(const char* p, uint32_t n) {
  result_pair_t* r = NEW(result_pair_t, 1);
  memset(r, 0, sizeof *r);
  r->val.ok.lyrics.plain = (opt_str_t){1, {p, n}};
  r->val.ok.lyrics.is_instrumental = 1;
  r->val.ok.lyrics.sync_type = SYNC_NONE;
  r->val.ok.metadata = metadata();
  return r;
}

// The result, its lines, tokens and echoed text are released together, so none of them may be kept
// across calls.
EXPORT("cabi_post_" API "get-lyrics") void post_get_lyrics(void* r) { reset_heap(); }
EXPORT("cabi_post_" API "search") void post_search(void* r) { reset_heap(); }
EXPORT("cabi_post_" API "get-lyrics-by-id") void post_get_lyrics_by_id(void* r) { reset_heap(); }

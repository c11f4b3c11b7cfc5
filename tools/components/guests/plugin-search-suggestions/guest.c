// Test search-suggestion provider. Both functions echo the request they were given in their
// first suggestion: "<query>|limit=<n or none>|entities=<0 or 1>|allowed=<none or some>".
//   get-suggestions: "fail" answers err, "script:..." runs host imports (the output is the
//                    only suggestion); otherwise a mix of query and entity suggestions.
#define UTILS "component:search-suggestion-provider/utils"
#define HAS_STORAGE_DELETE
#define HAS_LOG
#include "plugin_guest.h"

#define API "component:search-suggestion-provider/suggestion-api#"

enum { TRACK, ALBUM, ARTIST, PLAYLIST, GENRE, UNKNOWN };

// The host reads this record straight from guest memory, so field order and widths must match the
// interface. With 4-byte pointers, subtitle starts at 16, kind at 28 and thumbnail at 32 with its
// url at 36, which brings the end to 56.
typedef struct {
  str_t id;
  str_t title;
  opt_str_t subtitle;
  uint8_t kind;
  struct {
    uint8_t some;
    struct {
      str_t url;
      opt_str_t url_low;
    } val;
  } thumbnail;
} entity_t;
// Tag 0 selects query and tag 1 selects entity, so a zeroed element already reads as a query
// suggestion.
typedef struct {
  uint8_t tag;
  union {
    str_t query;
    entity_t entity;
  } val;
} suggestion_t;
typedef struct {
  uint8_t is_err;
  union {
    struct {
      suggestion_t* ptr;
      uint32_t len;
    } ok;
    str_t err;
  } val;
} result_suggestions_t;

_Static_assert(sizeof(entity_t) == 56, "entity-suggestion");

// A null old block of size 0 turns the realloc into a plain allocation, aligned for T.
#define NEW(T, n) ((T*)cabi_realloc(0, 0, _Alignof(T), sizeof(T) * (n)))

// Query "a" with limit 5, no entities and no allowed list gives
// "a|limit=5|entities=0|allowed=none". The limit is looked at only when limit_some is set, because
// the value beside an absent option carries no meaning.
static str_t echo(str_t query, uint32_t limit_some, uint32_t limit, uint32_t include,
                  uint32_t allowed_some) {
  text_t t = {0};
  text_s(&t, query);
  text_c(&t, "|limit=");
  if (limit_some)
    text_u64(&t, limit);
  else
    text_c(&t, "none");
  text_c(&t, include ? "|entities=1" : "|entities=0");
  text_c(&t, allowed_some ? "|allowed=some" : "|allowed=none");
  return text_str(&t);
}

EXPORT(API "get-suggestions")
result_suggestions_t* get_suggestions(const char* qp, uint32_t qn, uint32_t limit_some,
                                      uint32_t limit, uint32_t include, uint32_t allowed_some,
                                      const void* ap, uint32_t an) {
  str_t query = {qp, qn};
  result_suggestions_t* r = NEW(result_suggestions_t, 1);
  // Clearing the result leaves is_err at 0, so the paths below fill in only the ok list.
  memset(r, 0, sizeof *r);
  if (str_eq(query, "fail")) {
    r->is_err = 1;
    r->val.err = S("suggestions unavailable");
    return r;
  }
  suggestion_t* s = NEW(suggestion_t, 4);
  memset(s, 0, sizeof(suggestion_t) * 4);
  r->val.ok.ptr = s;
  if (str_starts(query, "script:")) {
    // The 7 skips the length of "script:". Four elements are allocated, but a length of 1 keeps
    // the host from reading the others.
    s[0].val.query = run_script(str_tail(query, 7));
    r->val.ok.len = 1;
    return r;
  }
  s[0].val.query = echo(query, limit_some, limit, include, allowed_some);
  s[1].tag = 1;
  s[1].val.entity = (entity_t){S("e1"), S("Jazz"), NONE_S, GENRE, {0}};
  s[2].tag = 1;
  s[2].val.entity = (entity_t){S("e2"), S("Artist"), SOME_S("artist"), ARTIST, {0}};
  s[2].val.entity.thumbnail.some = 1;
  s[2].val.entity.thumbnail.val.url = S("e2.jpg");
  s[2].val.entity.thumbnail.val.url_low = SOME_S("e2-low.jpg");
  s[3].val.query = S("second");
  // Elements 0 and 3 kept tag 0 from the memset, so the order is query, entity, entity, query. The
  // limit is only echoed and does not shorten the list.
  r->val.ok.len = 4;
  return r;
}

EXPORT(API "get-default-suggestions")
result_suggestions_t* get_default_suggestions(uint32_t limit_some, uint32_t limit, uint32_t include,
                                              uint32_t allowed_some, const void* ap, uint32_t an) {
  result_suggestions_t* r = NEW(result_suggestions_t, 1);
  memset(r, 0, sizeof *r);
  suggestion_t* s = NEW(suggestion_t, 1);
  // This block is not cleared first, so the tag has to be set by hand.
  s[0].tag = 0;
  s[0].val.query = echo(S("default"), limit_some, limit, include, allowed_some);
  r->val.ok.ptr = s;
  r->val.ok.len = 1;
  return r;
}

// The host calls this once it has read the result. The heap cannot be reset inside the export
// itself, since the returned pointers must still be valid then.
EXPORT("cabi_post_" API "get-suggestions") void post_get_suggestions(void* r) { reset_heap(); }
EXPORT("cabi_post_" API "get-default-suggestions") void post_get_default_suggestions(void* r) {
  reset_heap();
}

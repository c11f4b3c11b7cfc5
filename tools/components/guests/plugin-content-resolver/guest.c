// Test content resolver. It answers every function from a small fixed catalogue whose ids
// mix plain, scoped and empty ids; inputs come back inside the answer so a test can see what
// reached the plug-in:
//   get-streams:       an id starting with "http" is the address of the one stream answered.
//   get-track-details: "fail" answers err; "trap" executes `unreachable`, "bad-utf8" answers a
//                      title that is not UTF-8, "bad-pointer" one outside memory; "script:..."
//                      runs host imports and returns the output as the title; any other id is
//                      echoed as the track id.
// An instance refuses to start (traps while instantiated) while its storage holds
// "refuse-start", so a test can make instantiating fail after the plug-in has loaded.
//   search:            a query starting with "http" is fetched and each body line becomes a
//                      track, or an album when the id is "album:<id>"; the filter index and
//                      the page token come back in the next token. While the storage holds
//                      "search-url", any other query is fetched from that address with the
//                      query percent-encoded after "?q=". A line is "id title", a track's
//                      optionally followed by a tab, artist names separated by commas, a tab
//                      and the duration in milliseconds.
//   get-album-details: an id starting with "http" is fetched and each body line "id title"
//                      becomes one of the album's tracks (by "Artist One"); a line "next <token>"
//                      gives the next-page token instead.
//   more-album-tracks: a page token starting with "http" is fetched the same way, so a test
//                      serves the pages (and counts the calls); any other token is echoed.
//                      Fetched, a status other than 200 answers err with the body.
#define UTILS "component:content-resolver/utils"
#include "plugin_guest.h"

#define DS "component:content-resolver/data-source#"
#define DISC "component:content-resolver/discovery#"

enum { SQUARE, PORTRAIT, LANDSCAPE, BANNER, CIRCULAR };
enum { LOW, MEDIUM, HIGH, LOSSLESS };

typedef struct {
  str_t url;
  opt_str_t url_low;
  opt_str_t url_high;
  uint8_t layout;
} artwork_t;
typedef struct {
  uint8_t some;
  artwork_t val;
} opt_artwork_t;

typedef struct {
  str_t id;
  str_t name;
  opt_artwork_t thumbnail;
  opt_str_t subtitle;
  opt_str_t url;
} artist_t;
typedef struct {
  artist_t* ptr;
  uint32_t len;
} list_artist_t;

typedef struct {
  str_t id;
  str_t title;
  list_artist_t artists;
  opt_artwork_t thumbnail;
  opt_str_t subtitle;
  opt_u32_t year;
  opt_str_t url;
} album_t;
typedef struct {
  uint8_t some;
  album_t val;
} opt_album_t;
typedef struct {
  album_t* ptr;
  uint32_t len;
} list_album_t;

typedef struct {
  str_t id;
  str_t title;
  opt_str_t owner;
  artwork_t thumbnail;
  opt_str_t url;
} playlist_t;

typedef struct {
  opt_str_t plain;
  opt_str_t synced;
  opt_str_t copyright;
} lyrics_t;
typedef struct {
  uint8_t some;
  lyrics_t val;
} opt_lyrics_t;

typedef struct {
  str_t id;
  str_t title;
  list_artist_t artists;
  opt_album_t album;
  opt_u64_t duration_ms;
  artwork_t thumbnail;
  opt_str_t url;
  uint8_t is_explicit;
  opt_lyrics_t lyrics;
} track_t;
typedef struct {
  track_t* ptr;
  uint32_t len;
} list_track_t;

enum { ITEM_TRACK, ITEM_ALBUM, ITEM_ARTIST, ITEM_PLAYLIST };
typedef struct {
  uint8_t tag;
  union {
    track_t track;
    album_t album;
    artist_t artist;
    playlist_t playlist;
  } val;
} media_item_t;
typedef struct {
  media_item_t* ptr;
  uint32_t len;
} list_media_item_t;

typedef struct {
  list_track_t items;
  opt_str_t next_page_token;
} paged_tracks_t;
typedef struct {
  list_album_t items;
  opt_str_t next_page_token;
} paged_albums_t;
typedef struct {
  list_media_item_t items;
  opt_str_t next_page_token;
} paged_media_items_t;

typedef struct {
  album_t summary;
  paged_tracks_t tracks;
  opt_str_t description;
} album_details_t;
typedef struct {
  artist_t summary;
  list_track_t top_tracks;
  paged_albums_t albums;
  list_artist_t related_artists;
  opt_str_t description;
} artist_details_t;
typedef struct {
  playlist_t summary;
  paged_tracks_t tracks;
  opt_str_t description;
} playlist_details_t;

typedef struct {
  str_t url;
  uint8_t quality;
  str_t format;
  struct {
    uint8_t some;
    list_header_t val;
  } headers;
  opt_u64_t expires_at;
} stream_source_t;
typedef struct {
  stream_source_t* ptr;
  uint32_t len;
} list_stream_t;

typedef struct {
  str_t id;
  str_t title;
  opt_str_t subtitle;
  uint8_t card_type;
  list_media_item_t items;
  opt_str_t more_link;
} section_t;
typedef struct {
  section_t* ptr;
  uint32_t len;
} list_section_t;

#define RESULT(name, T) \
  typedef struct {      \
    uint8_t is_err;     \
    union {             \
      T ok;             \
      str_t err;        \
    } val;              \
  } name

RESULT(result_track_t, track_t);
RESULT(result_album_details_t, album_details_t);
RESULT(result_artist_details_t, artist_details_t);
RESULT(result_playlist_details_t, playlist_details_t);
RESULT(result_streams_t, list_stream_t);
RESULT(result_paged_media_items_t, paged_media_items_t);
RESULT(result_paged_tracks_t, paged_tracks_t);
RESULT(result_paged_albums_t, paged_albums_t);
RESULT(result_sections_t, list_section_t);
RESULT(result_media_items_t, list_media_item_t);

_Static_assert(sizeof(artwork_t) == 36, "artwork");
_Static_assert(sizeof(track_t) % 8 == 0 && _Alignof(track_t) == 8, "track");
_Static_assert(__builtin_offsetof(media_item_t, val) == 8, "media-item payload");
_Static_assert(sizeof(stream_source_t) == 48, "stream-source");

#define NEW(T, n) ((T*)alloc(sizeof(T) * (n), _Alignof(T)))

// ---- the catalogue ------------------------------------------------------------------------
static artwork_t art(str_t url, uint8_t layout) {
  return (artwork_t){url, SOME_S("low.jpg"), NONE_S, layout};
}

static artist_t artist(str_t id, str_t name) { return (artist_t){id, name, {0}, NONE_S, NONE_S}; }

static list_artist_t two_artists(void) {
  artist_t* a = NEW(artist_t, 2);
  a[0] = artist(S("ar1"), S("Artist One"));
  a[0].thumbnail = (opt_artwork_t){1, art(S("ar1.jpg"), CIRCULAR)};
  a[0].subtitle = SOME_S("artist subtitle");
  a[0].url = SOME_S("https://example.test/ar1");
  a[1] = artist(S("other::ar2"), S("Artist Two"));
  return (list_artist_t){a, 2};
}

static album_t album(str_t id) {
  artist_t* a = NEW(artist_t, 1);
  a[0] = artist(S(""), S("Album Artist"));
  return (album_t){id,
                   S("Album Title"),
                   {a, 1},
                   {1, art(S("al.jpg"), SQUARE)},
                   NONE_S,
                   SOME_U32(2024),
                   SOME_S("https://example.test/al")};
}

static track_t track(str_t id, str_t title) {
  track_t t = {0};
  t.id = id;
  t.title = title;
  t.artists = two_artists();
  t.album = (opt_album_t){1, album(S("al1"))};
  t.duration_ms = SOME_U64(215000);
  t.thumbnail = art(S("tr.jpg"), PORTRAIT);
  t.url = SOME_S("https://example.test/tr");
  t.is_explicit = 1;
  t.lyrics = (opt_lyrics_t){1, {SOME_S("la la"), NONE_S, SOME_S("(c) lyrics")}};
  return t;
}

// A bare track: no album, no lyrics, no optional values at all.
static track_t bare_track(str_t id, str_t title) {
  track_t t = {0};
  t.id = id;
  t.title = title;
  t.thumbnail = (artwork_t){S(""), NONE_S, NONE_S, LANDSCAPE};
  return t;
}

static playlist_t playlist(str_t id) {
  return (playlist_t){id, S("Playlist Title"), SOME_S("owner"), art(S("pl.jpg"), BANNER), NONE_S};
}

static list_media_item_t one_of_each(void) {
  media_item_t* m = NEW(media_item_t, 4);
  m[0].tag = ITEM_TRACK;
  m[0].val.track = bare_track(S("t9"), S("Track Nine"));
  m[1].tag = ITEM_ALBUM;
  m[1].val.album = album(S("al2"));
  m[2].tag = ITEM_ARTIST;
  m[2].val.artist = artist(S("ar3"), S("Artist Three"));
  m[3].tag = ITEM_PLAYLIST;
  m[3].val.playlist = playlist(S("pl1"));
  return (list_media_item_t){m, 4};
}

static list_track_t tracks2(void) {
  track_t* t = NEW(track_t, 2);
  t[0] = bare_track(S("t1"), S("Track One"));
  t[1] = bare_track(S("x::t2"), S("Track Two"));
  return (list_track_t){t, 2};
}

static paged_tracks_t paged_tracks(str_t token) { return (paged_tracks_t){tracks2(), {1, token}}; }

// Splits a served body into lines "id title"; answers how many (at most `max`) it found.
static uint32_t body_lines(str_t body, str_t* ids, str_t* titles, uint32_t max) {
  uint32_t count = 0;
  uint32_t start = 0;
  while (start < body.len && count < max) {
    uint32_t end = start;
    while (end < body.len && body.ptr[end] != '\n') ++end;
    uint32_t space = start;
    while (space < end && body.ptr[space] != ' ') ++space;
    if (end > start) {
      ids[count] = (str_t){body.ptr + start, space - start};
      titles[count] = (str_t){body.ptr + space + (space < end), end - space - (space < end)};
      ++count;
    }
    start = end + 1;
  }
  return count;
}

static void* ok_result(uint32_t size, uint32_t align) {
  uint8_t* r = alloc(size, align);
  memset(r, 0, size);
  return r;
}

EXPORT("_initialize") void initialize(void) {
  opt_str_t refuse;
  host_storage_get("refuse-start", 12, &refuse);
  if (refuse.some) __builtin_trap();
}

static const char not_utf8[] = {'b', 'a', 'd', (char)0xc3, (char)0x28};

// ---- data-source --------------------------------------------------------------------------
EXPORT(DS "get-track-details")
result_track_t* get_track_details(const char* p, uint32_t n) {
  str_t id = {p, n};
  result_track_t* r = ok_result(sizeof *r, _Alignof(result_track_t));
  if (str_eq(id, "fail")) {
    r->is_err = 1;
    r->val.err = S("no such track");
  } else if (str_eq(id, "trap")) {
    __builtin_trap();
  } else if (str_eq(id, "bad-utf8")) {
    r->val.ok = bare_track(id, (str_t){not_utf8, sizeof not_utf8});
  } else if (str_eq(id, "bad-pointer")) {
    r->val.ok = bare_track(id, (str_t){(const char*)(uintptr_t)0xfffffff0u, 64});
  } else if (str_starts(id, "script:")) {
    r->val.ok = bare_track(S("script"), run_script(str_tail(id, 7)));
  } else {
    r->val.ok = track(id, S("Track Title"));
  }
  return r;
}

// A page of an album's tracks fetched from `address`; false, with the body in `error`, unless
// the status is 200.
static int fetch_album_page(str_t address, paged_tracks_t* page, str_t* error) {
  uint16_t status;
  str_t body = http_get_body(address, &status);
  if (status != 200) {
    *error = body;
    return 0;
  }
  str_t ids[64], titles[64];
  uint32_t count = body_lines(body, ids, titles, 64);
  track_t* t = NEW(track_t, count ? count : 1);
  uint32_t tracks = 0;
  page->next_page_token = NONE_S;
  for (uint32_t i = 0; i < count; ++i) {
    if (str_eq(ids[i], "next")) {
      page->next_page_token = (opt_str_t){1, titles[i]};
      continue;
    }
    t[tracks] = bare_track(ids[i], titles[i]);
    t[tracks].artists = (list_artist_t){NEW(artist_t, 1), 1};
    t[tracks].artists.ptr[0] = artist(S("ar1"), S("Artist One"));
    ++tracks;
  }
  page->items = (list_track_t){t, tracks};
  return 1;
}

EXPORT(DS "get-album-details")
result_album_details_t* get_album_details(const char* p, uint32_t n) {
  result_album_details_t* r = ok_result(sizeof *r, _Alignof(result_album_details_t));
  str_t id = {p, n};
  r->val.ok.summary = album(id);
  r->val.ok.description = SOME_S("album description");
  if (!str_starts(id, "http")) {
    r->val.ok.tracks = paged_tracks(S("album-page-2"));
    return r;
  }
  str_t error;
  if (!fetch_album_page(id, &r->val.ok.tracks, &error)) {
    r->is_err = 1;
    r->val.err = error;
  }
  return r;
}

EXPORT(DS "get-artist-details")
result_artist_details_t* get_artist_details(const char* p, uint32_t n) {
  result_artist_details_t* r = ok_result(sizeof *r, _Alignof(result_artist_details_t));
  r->val.ok.summary = artist((str_t){p, n}, S("Artist Name"));
  r->val.ok.top_tracks = tracks2();
  album_t* albums = NEW(album_t, 1);
  albums[0] = album(S("al3"));
  r->val.ok.albums = (paged_albums_t){{albums, 1}, NONE_S};
  r->val.ok.related_artists = two_artists();
  r->val.ok.description = NONE_S;
  return r;
}

EXPORT(DS "get-playlist-details")
result_playlist_details_t* get_playlist_details(const char* p, uint32_t n) {
  result_playlist_details_t* r = ok_result(sizeof *r, _Alignof(result_playlist_details_t));
  r->val.ok.summary = playlist((str_t){p, n});
  r->val.ok.tracks = (paged_tracks_t){tracks2(), NONE_S};
  r->val.ok.description = SOME_S("playlist description");
  return r;
}

EXPORT(DS "get-streams")
result_streams_t* get_streams(const char* p, uint32_t n) {
  result_streams_t* r = ok_result(sizeof *r, _Alignof(result_streams_t));
  if (str_starts((str_t){p, n}, "http")) {
    // An address as the id: one stream of it, so a test can serve the audio itself.
    stream_source_t* one = NEW(stream_source_t, 1);
    memset(one, 0, sizeof(stream_source_t));
    header_t* h = NEW(header_t, 1);
    h[0] = (header_t){S("X-Id"), (str_t){p, n}};
    one[0].url = (str_t){p, n};
    one[0].quality = HIGH;
    one[0].format = S("audio/mpeg");
    one[0].headers.some = 1;
    one[0].headers.val = (list_header_t){h, 1};
    r->val.ok = (list_stream_t){one, 1};
    return r;
  }
  stream_source_t* s = NEW(stream_source_t, 2);
  memset(s, 0, sizeof(stream_source_t) * 2);
  header_t* h = NEW(header_t, 2);
  h[0] = (header_t){S("Referer"), S("https://example.test/")};
  h[1] = (header_t){S("X-Id"), (str_t){p, n}};
  s[0].url = str_cat("https://cdn.example.test/", (str_t){p, n});
  s[0].quality = LOSSLESS;
  s[0].format = S("flac");
  s[0].headers.some = 1;
  s[0].headers.val = (list_header_t){h, 2};
  s[0].expires_at = SOME_U64(1900000000ull);
  s[1].url = S("https://cdn.example.test/low.mp3");
  s[1].quality = LOW;
  s[1].format = S("mp3");
  r->val.ok = (list_stream_t){s, 2};
  return r;
}

// The base address, "?q=" and the query with everything but letters and digits percent-encoded.
static str_t search_address(str_t base, str_t query) {
  text_t t = {0};
  text_s(&t, base);
  text_c(&t, "?q=");
  for (uint32_t i = 0; i < query.len; ++i) {
    const unsigned char c = (unsigned char)query.ptr[i];
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      text_add(&t, query.ptr + i, 1);
    } else {
      text_c(&t, "%");
      text_add(&t, &"0123456789ABCDEF"[c >> 4], 1);
      text_add(&t, &"0123456789ABCDEF"[c & 15], 1);
    }
  }
  return text_str(&t);
}

// The part of `rest` before the first tab; `rest` moves past it.
static str_t cut_field(str_t* rest) {
  uint32_t i = 0;
  while (i < rest->len && rest->ptr[i] != '\t') ++i;
  str_t field = {rest->ptr, i};
  *rest = i < rest->len ? str_tail(*rest, i + 1) : (str_t){rest->ptr + i, 0};
  return field;
}

// A track of a search answer's line: the title, then optional artists and duration.
static track_t line_track(str_t id, str_t rest) {
  track_t t = bare_track(id, cut_field(&rest));
  str_t names = cut_field(&rest);
  if (names.len) {
    uint32_t n = 1;
    for (uint32_t i = 0; i < names.len; ++i) n += names.ptr[i] == ',';
    artist_t* a = NEW(artist_t, n);
    uint32_t k = 0, from = 0;
    for (uint32_t i = 0; i <= names.len; ++i) {
      if (i == names.len || names.ptr[i] == ',') {
        a[k] = artist(S(""), (str_t){names.ptr + from, i - from});
        ++k;
        from = i + 1;
      }
    }
    t.artists = (list_artist_t){a, n};
  }
  str_t duration = cut_field(&rest);
  if (duration.len) {
    uint64_t ms = 0;
    for (uint32_t i = 0; i < duration.len; ++i) ms = ms * 10 + (uint64_t)(duration.ptr[i] - '0');
    t.duration_ms = SOME_U64(ms);
  }
  return t;
}

EXPORT(DS "search")
result_paged_media_items_t* search(const char* qp, uint32_t qn, uint32_t filter,
                                   uint32_t token_some, const char* tp, uint32_t tn) {
  str_t query = {qp, qn};
  result_paged_media_items_t* r = ok_result(sizeof *r, _Alignof(result_paged_media_items_t));
  text_t next = {0};
  text_c(&next, "filter=");
  text_u64(&next, filter);
  text_c(&next, " token=");
  if (token_some)
    text_s(&next, (str_t){tp, tn});
  else
    text_c(&next, "none");
  r->val.ok.next_page_token = (opt_str_t){1, text_str(&next)};
  str_t address = query;
  if (!str_starts(query, "http")) {
    opt_str_t base;
    host_storage_get("search-url", 10, &base);
    if (!base.some) {
      r->val.ok.items = one_of_each();
      return r;
    }
    address = search_address(base.val, query);
  }
  uint16_t status;
  str_t body = http_get_body(address, &status);
  if (status != 200) {
    r->is_err = 1;
    r->val.err = body;
    return r;
  }
  // One item per line: "id title", as many as the body holds.
  uint32_t lines = 1;
  for (uint32_t i = 0; i < body.len; ++i) lines += body.ptr[i] == '\n';
  str_t* ids = NEW(str_t, lines);
  str_t* titles = NEW(str_t, lines);
  uint32_t count = body_lines(body, ids, titles, lines);
  media_item_t* items = NEW(media_item_t, count ? count : 1);
  for (uint32_t i = 0; i < count; ++i) {
    if (str_starts(ids[i], "album:")) {
      items[i].tag = ITEM_ALBUM;
      items[i].val.album = album(str_tail(ids[i], 6));
      items[i].val.album.title = titles[i];
    } else {
      items[i].tag = ITEM_TRACK;
      items[i].val.track = line_track(ids[i], titles[i]);
    }
  }
  r->val.ok.items = (list_media_item_t){items, count};
  return r;
}

static result_paged_tracks_t* echo_tracks(str_t token) {
  result_paged_tracks_t* r = ok_result(sizeof *r, _Alignof(result_paged_tracks_t));
  r->val.ok = paged_tracks(str_cat("after:", token));
  return r;
}

EXPORT(DS "more-album-tracks")
result_paged_tracks_t* more_album_tracks(const char* ip, uint32_t in, const char* tp, uint32_t tn) {
  str_t token = {tp, tn};
  if (!str_starts(token, "http")) return echo_tracks(token);
  result_paged_tracks_t* r = ok_result(sizeof *r, _Alignof(result_paged_tracks_t));
  str_t error;
  if (!fetch_album_page(token, &r->val.ok, &error)) {
    r->is_err = 1;
    r->val.err = error;
  }
  return r;
}

EXPORT(DS "more-artist-albums")
result_paged_albums_t* more_artist_albums(const char* ip, uint32_t in, const char* tp,
                                          uint32_t tn) {
  result_paged_albums_t* r = ok_result(sizeof *r, _Alignof(result_paged_albums_t));
  album_t* albums = NEW(album_t, 2);
  albums[0] = album((str_t){ip, in});
  albums[1] = album(S("al4"));
  r->val.ok = (paged_albums_t){{albums, 2}, {1, str_cat("after:", (str_t){tp, tn})}};
  return r;
}

EXPORT(DS "more-playlist-tracks")
result_paged_tracks_t* more_playlist_tracks(const char* ip, uint32_t in, const char* tp,
                                            uint32_t tn) {
  return echo_tracks((str_t){tp, tn});
}

EXPORT(DS "get-radio-tracks")
result_paged_tracks_t* get_radio_tracks(const char* ip, uint32_t in, uint32_t token_some,
                                        const char* tp, uint32_t tn) {
  if (!token_some) {
    result_paged_tracks_t* r = ok_result(sizeof *r, _Alignof(result_paged_tracks_t));
    r->val.ok = (paged_tracks_t){tracks2(), NONE_S};
    return r;
  }
  return echo_tracks((str_t){tp, tn});
}

// ---- discovery ----------------------------------------------------------------------------
EXPORT(DISC "get-home-sections")
result_sections_t* get_home_sections(void) {
  result_sections_t* r = ok_result(sizeof *r, _Alignof(result_sections_t));
  section_t* s = NEW(section_t, 2);
  s[0] = (section_t){S("s1"), S("For you"), SOME_S("picked"), 1, one_of_each(), SOME_S("more-1")};
  s[1] = (section_t){S("s2"), S("Empty"), NONE_S, 2, {0, 0}, NONE_S};
  r->val.ok = (list_section_t){s, 2};
  return r;
}

EXPORT(DISC "load-more")
result_media_items_t* load_more(const char* ip, uint32_t in, const char* mp, uint32_t mn) {
  result_media_items_t* r = ok_result(sizeof *r, _Alignof(result_media_items_t));
  media_item_t* m = NEW(media_item_t, 1);
  m[0].tag = ITEM_ARTIST;
  m[0].val.artist = artist((str_t){mp, mn}, (str_t){ip, in});
  r->val.ok = (list_media_item_t){m, 1};
  return r;
}

// Every export drops what its call allocated once the host has read the answer.
#define POST(name, ident) \
  EXPORT("cabi_post_" name) void ident(void* result) { reset_heap(); }
POST(DS "get-track-details", post_get_track_details)
POST(DS "get-album-details", post_get_album_details)
POST(DS "get-artist-details", post_get_artist_details)
POST(DS "get-playlist-details", post_get_playlist_details)
POST(DS "get-streams", post_get_streams)
POST(DS "search", post_search)
POST(DS "more-album-tracks", post_more_album_tracks)
POST(DS "more-artist-albums", post_more_artist_albums)
POST(DS "more-playlist-tracks", post_more_playlist_tracks)
POST(DS "get-radio-tracks", post_get_radio_tracks)
POST(DISC "get-home-sections", post_get_home_sections)
POST(DISC "load-more", post_load_more)

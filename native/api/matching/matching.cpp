/*
 * Scores how likely two track descriptions, each with title, artists, album and duration, mean the
 * same recording. Each text is decoded to code points, normalized (lower case, punctuation to
 * spaces, single spaces) and kept as a profile holding the forms the measures need: UTF-16 units,
 * words in sorted order, and the distinct words. Pairs of profiles are compared by longest common
 * subsequence, best matching window and shared words, and the results are blended with fixed
 * weights into scores from 0 to 1. A track is analysed into its profiles first and scored
 * afterwards, so one target can be compared with many candidates without being prepared again. No
 * state is kept between calls.
 */
#include "native/api/matching/matching.h"

#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "native/api/runtime/fatal.h"
#include "native/utils/text.h"

namespace corvane::native::matching {
namespace {

// Texts are worked on as code points; word boundaries and "byte order" sorting give the same
// answers on code points as on the UTF-8 bytes.
using Text = std::u32string;

// Bytes that do not decode become U+FFFD instead of failing the call. The loop relies on
// decode_utf8 moving pos forward even when it yields nothing.
Text decode(std::string_view s) {
  Text out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) out += utils::decode_utf8(s, pos).value_or(U'\uFFFD');
  return out;
}

std::string encode(const Text& t) {
  std::string out;
  out.reserve(t.size());
  for (char32_t c : t) utils::append_utf8(out, c);
  return out;
}

// Code points above U+FFFF become a surrogate pair, so they count as two units in lengths and
// ratios. U+1F600 gives v = 0xF600, hence 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
std::u16string to_units(const Text& t) {
  std::u16string out;
  out.reserve(t.size());
  for (char32_t c : t) {
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      const char32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return out;
}

bool in_trim_set(char32_t c) { return utils::is_unicode_white_space(c) || c == 0xFEFF; }

// Not the same set as the one for trimming: U+0085, for example, is not in this one, so it stays
// where it stands inside a text.
bool in_collapse_set(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// The underscore is in here as well as in is_word_char. Whether punctuation is blanked before or
// after the split into words therefore decides if "live_mix" is two words or one.
bool is_ascii_punct(char32_t c) {
  return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
         (c >= 0x7B && c <= 0x7E);
}

// ASCII only: any other character, accented letters included, separates words.
bool is_word_char(char32_t c) {
  return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
         c == U'_';
}

bool is_line_break(char32_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

Text trim(const Text& t) {
  std::size_t begin = 0;
  std::size_t end = t.size();
  while (begin < end && in_trim_set(t[begin])) ++begin;
  while (end > begin && in_trim_set(t[end - 1])) --end;
  return t.substr(begin, end - begin);
}

// The full lower-case mapping of each character on its own: with no neighbours there is no
// context, so a capital sigma always becomes the small sigma.
void append_lower(Text& out, char32_t c) {
  // ASCII needs no library call; this short cut gives the same result for the bulk of common
  // titles.
  if (c < 0x80) {
    out += (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return;
  }
  UChar src[2];
  int32_t src_len = 0;
  U16_APPEND_UNSAFE(src, src_len, static_cast<UChar32>(c));
  // One character may lower to several: U+0130 becomes "i" followed by U+0307. The buffer has room
  // for such expansions.
  UChar dest[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = u_strToLower(dest, 8, src, src_len, "", &status);
  // A character that cannot be mapped is kept as it is, so a text never loses one here.
  if (U_FAILURE(status) || n > 8) {
    out += c;
    return;
  }
  // U16_NEXT_UNSAFE advances i itself, by one unit or by two for a surrogate pair, which is why
  // the loop header has no increment.
  for (int32_t i = 0; i < n;) {
    UChar32 cp;
    U16_NEXT_UNSAFE(dest, i, cp);
    out += static_cast<char32_t>(cp);
  }
}

Text lower(const Text& t) {
  Text out;
  out.reserve(t.size());
  for (char32_t c : t) append_lower(out, c);
  return out;
}

// Replaces one for one, so "AC/DC" keeps its two halves apart. It can leave runs of spaces;
// callers follow it with collapse_and_trim.
void punct_to_space(Text& t) {
  for (char32_t& c : t) {
    if (is_ascii_punct(c)) c = U' ';
  }
}

// The result has no space at either end and no two in a row. profile_of depends on this: it splits
// at each space and would otherwise get empty words.
Text collapse_and_trim(const Text& t) {
  Text out;
  out.reserve(t.size());
  bool in_run = false;
  for (char32_t c : t) {
    if (in_collapse_set(c)) {
      if (!in_run) out += U' ';
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  }
  return trim(out);
}

// A half-open range of indexes into the text that was scanned; it is meaningless once that text
// has been changed before it.
struct Word {
  std::size_t begin;
  std::size_t end;
};

std::vector<Word> words_of(const Text& t) {
  std::vector<Word> out;
  std::size_t i = 0;
  while (i < t.size()) {
    if (!is_word_char(t[i])) {
      ++i;
      continue;
    }
    const std::size_t begin = i;
    while (i < t.size() && is_word_char(t[i])) ++i;
    out.push_back({begin, i});
  }
  return out;
}

bool word_is(const Text& t, Word w, std::u32string_view s) {
  return std::u32string_view(t).substr(w.begin, w.end - w.begin) == s;
}

// "Rock & Roll!" gives "rock and roll". A text made only of ASCII punctuation and white space,
// such as "!!!", gives an empty result, which the comparisons treat as no match.
Text normalize(const Text& raw) {
  const Text trimmed = trim(raw);
  if (trimmed.empty()) return {};
  Text out;
  out.reserve(trimmed.size() + 8);
  for (char32_t c : lower(trimmed)) {
    // Has to happen before punct_to_space, which would turn the ampersand into a plain space and
    // lose the word.
    if (c == U'&') {
      out += U" and ";
    } else {
      out += c;
    }
  }
  punct_to_space(out);
  return collapse_and_trim(out);
}

// Replaces each "(...)" by a space, so that "a(b)c" gives "a c" and not "ac". Nesting is not
// counted: a group ends at the first closing parenthesis, and a second one stays in the text for
// punct_to_space to blank. Square brackets are left alone.
Text remove_parenthesised(const Text& t) {
  Text out;
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t open = t.find(U'(', i);
    if (open == Text::npos) {
      out.append(t, i);
      break;
    }
    out.append(t, i, open - i);
    std::size_t k = open + 1;
    while (k < t.size() && t[k] != U')' && !is_line_break(t[k])) ++k;
    if (k < t.size() && t[k] == U')') {
      out += U' ';
      i = k + 1;
    } else {
      // No closing parenthesis before the end of the line: this one is kept as text, and the
      // search resumes right behind it so that a later complete group is still found.
      out += U'(';
      i = open + 1;
    }
  }
  return out;
}

// Dropped by simplify as whole words wherever they stand. They are compared with lower-cased text,
// so entries must be lower case and made of word characters only.
constexpr std::array<std::u32string_view, 11> kVersionWords = {
    U"remaster", U"remastered", U"version", U"edit",    U"mix",  U"remix",
    U"single",   U"album",      U"deluxe",  U"edition", U"bonus"};

// "Hello (Live) - Remastered 2011 feat. X" loses the parenthesis, then everything from "feat" on,
// then "remastered", and ends as "hello 2011". A title made only of version words, such as
// "Remix", becomes empty. Unlike in normalize, an ampersand just turns into a space.
Text simplify(const Text& raw) {
  const Text trimmed = trim(raw);
  if (trimmed.empty()) return {};
  Text t = lower(remove_parenthesised(trimmed));
  for (const Word w : words_of(t)) {
    if (word_is(t, w, U"feat") || word_is(t, w, U"ft") || word_is(t, w, U"featuring")) {
      // Cutting the text while looping is fine: the loop runs over a separate list of words and
      // stops here, before a stale range could be used.
      t.resize(w.begin);
      break;
    }
  }
  Text kept;
  kept.reserve(t.size());
  // Everything before this index has been copied or dropped. The text between words is copied too,
  // because it may hold letters outside ASCII that words_of does not report.
  std::size_t at = 0;
  for (const Word w : words_of(t)) {
    kept.append(t, at, w.begin - at);
    const bool drop = std::any_of(kVersionWords.begin(), kVersionWords.end(),
                                  [&](std::u32string_view v) { return word_is(t, w, v); });
    if (drop) {
      kept += U' ';
    } else {
      kept.append(t, w.begin, w.end - w.begin);
    }
    at = w.end;
  }
  kept.append(t, at);
  punct_to_space(kept);
  return collapse_and_trim(kept);
}

// ---- edit-distance measures ------------------------------------------------------------------

std::size_t lcs(std::u16string_view a, std::u16string_view b) {
  // The length of the longest common subsequence does not depend on the order of the arguments, so
  // the shorter text can take the inner role: it decides whether one 64-bit word is enough and how
  // long the row of the table is.
  const std::u16string_view s = a.size() <= b.size() ? a : b;
  const std::u16string_view l = a.size() <= b.size() ? b : a;
  if (s.empty()) return 0;
  if (s.size() <= 64) {
    // Bit-parallel: one bit per unit of the shorter text.
    std::array<std::uint64_t, 128> ascii{};
    // Masks for units outside ASCII, searched one by one; there are at most 64 entries because the
    // shorter text has no more units.
    std::vector<std::pair<char16_t, std::uint64_t>> others;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (s[i] < 128) {
        ascii[s[i]] |= bit;
      } else {
        auto it = std::find_if(others.begin(), others.end(),
                               [&](const auto& e) { return e.first == s[i]; });
        if (it == others.end()) {
          others.emplace_back(s[i], bit);
        } else {
          it->second |= bit;
        }
      }
    }
    // A zero bit marks a position of the shorter text where the common subsequence grows by one;
    // at the start there is none.
    std::uint64_t v = ~std::uint64_t{0};
    for (char16_t c : l) {
      std::uint64_t m = 0;
      if (c < 128) {
        m = ascii[c];
      } else {
        for (const auto& e : others) {
          if (e.first == c) {
            m = e.second;
            break;
          }
        }
      }
      const std::uint64_t u = v & m;
      // The sum may wrap around, which is defined for unsigned values and expected here. As u is a
      // subset of v, v - u just clears its bits. With s = "ab" and l = "b", m is 2: the sum wraps
      // to 1, the difference has only bit 1 clear, and so has the result. One zero bit means a
      // length of 1.
      v = (v + u) | (v - u);
    }
    // Shifting a 64-bit value by 64 is undefined, so a text of exactly 64 units needs its own
    // mask.
    const std::uint64_t mask =
        s.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << s.size()) - 1;
    return static_cast<std::size_t>(std::popcount(~v & mask));
  }
  // The table is kept as a single row. Before row[j] is overwritten it still holds the value for
  // the previous unit of l; it is saved in "up" and becomes the diagonal value of the next column.
  std::vector<std::size_t> row(s.size() + 1, 0);
  for (char16_t c : l) {
    std::size_t diag = 0;
    for (std::size_t j = 1; j <= s.size(); ++j) {
      const std::size_t up = row[j];
      row[j] = c == s[j - 1] ? diag + 1 : std::max(row[j], row[j - 1]);
      diag = up;
    }
  }
  return row[s.size()];
}

// Twice the common length over the total length: "abcd" and "abed" share "abd", so 6 / 8 = 0.75.
// Two empty texts have no ratio and give NaN, which callers must handle before converting or
// comparing.
double indel_ratio(std::u16string_view a, std::u16string_view b) {
  const std::size_t total = a.size() + b.size();
  if (total == 0) return std::numeric_limits<double>::quiet_NaN();
  return 2.0 * static_cast<double>(lcs(a, b)) / static_cast<double>(total);
}

int to_percent(double ratio) {
  // Converting NaN to int is undefined, so it is caught first.
  if (std::isnan(ratio)) return 0;
  return static_cast<int>(std::round(100.0 * ratio));
}

enum class Op { insert, remove, replace };

// Both positions refer to the full texts. For an insertion, s is the place in the first text where
// the unit l points at goes in; for a removal, l is the matching place in the second text.
struct EditOp {
  Op type;
  std::size_t s;
  std::size_t l;
};

// The edit operations from s to l, walked back through the Levenshtein matrix of what is left
// after the common prefix and suffix, preferring to keep going in one direction.
std::vector<EditOp> edit_ops(std::u16string_view s, std::u16string_view l) {
  std::size_t p = 0;
  while (p < s.size() && p < l.size() && s[p] == l[p]) ++p;
  // Counted only in what the prefix left over, so the two never overlap: for "aa" and "aaa" the
  // prefix takes 2, the suffix 0, and one inserted unit remains.
  std::size_t suffix = 0;
  while (suffix < s.size() - p && suffix < l.size() - p &&
         s[s.size() - 1 - suffix] == l[l.size() - 1 - suffix]) {
    ++suffix;
  }
  const std::u16string_view a = s.substr(p, s.size() - p - suffix);
  const std::u16string_view b = l.substr(p, l.size() - p - suffix);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t width = m + 1;
  // The full matrix is kept, since the walk back needs every cell. Memory grows with the product
  // of the two trimmed lengths.
  std::vector<std::uint32_t> cell((n + 1) * width);
  const auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& {
    return cell[i * width + j];
  };
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<std::uint32_t>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    at(i, 0) = static_cast<std::uint32_t>(i);
    for (std::size_t j = 1; j <= m; ++j) {
      at(i, j) = std::min({at(i - 1, j) + 1, at(i, j - 1) + 1,
                           at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0u : 1u)});
    }
  }

  enum class Dir { none, inserting, deleting };
  std::vector<EditOp> ops;
  std::size_t i = n;
  std::size_t j = m;
  Dir dir = Dir::none;
  while (i > 0 || j > 0) {
    const std::uint32_t here = at(i, j);
    if (i > 0 && j > 0 && here == at(i - 1, j - 1) && a[i - 1] == b[j - 1]) {
      --i;
      --j;
      dir = Dir::none;
      continue;
    }
    // Continuing a run is tried before a replacement. This order picks one among several equally
    // short paths, and so decides which blocks block_starts reports and which windows partial
    // compares.
    if (dir == Dir::inserting) {
      if (j > 0 && here == at(i, j - 1) + 1) {
        ops.push_back({Op::insert, i + p, j - 1 + p});
        --j;
        continue;
      }
    } else if (dir == Dir::deleting) {
      if (i > 0 && here == at(i - 1, j) + 1) {
        ops.push_back({Op::remove, i - 1 + p, j + p});
        --i;
        continue;
      }
    }
    if (i > 0 && j > 0 && here == at(i - 1, j - 1) + 1) {
      ops.push_back({Op::replace, i - 1 + p, j - 1 + p});
      --i;
      --j;
      dir = Dir::none;
      continue;
    }
    // Starting a run needs no current direction. A shortest path never turns straight from
    // inserting to removing or back, as that pair costs 2 where one replacement costs 1.
    if (dir == Dir::none && j > 0 && here == at(i, j - 1) + 1) {
      ops.push_back({Op::insert, i + p, j - 1 + p});
      --j;
      dir = Dir::inserting;
      continue;
    }
    if (dir == Dir::none && i > 0 && here == at(i - 1, j) + 1) {
      ops.push_back({Op::remove, i - 1 + p, j + p});
      --i;
      dir = Dir::deleting;
      continue;
    }
    // Reached only if the matrix contradicts itself. The call must not return, or the loop would
    // stay on this cell for good.
    runtime::fatal(
        "internal error: entered unreachable code: Levenshtein matrix walk lost its path");
  }
  // The walk started at the ends of the texts, while block_starts reads the operations from front
  // to back.
  std::reverse(ops.begin(), ops.end());
  return ops;
}

// Where the blocks that the edit operations leave untouched begin, in s and in l.
std::vector<std::pair<std::size_t, std::size_t>> block_starts(std::u16string_view s,
                                                              std::u16string_view l) {
  const std::vector<EditOp> ops = edit_ops(s, l);
  std::vector<std::pair<std::size_t, std::size_t>> starts;
  std::size_t sp = 0;
  std::size_t lp = 0;
  std::size_t k = 0;
  while (k < ops.size()) {
    // The operation lies ahead of the current positions, so the units in between are equal in both
    // texts and form a block.
    if (ops[k].s > sp || ops[k].l > lp) {
      starts.emplace_back(sp, lp);
      sp = ops[k].s;
      lp = ops[k].l;
    }
    const Op type = ops[k].type;
    // Consumes a run of adjoining operations of one type. An insertion moves only lp, a removal
    // only sp, a replacement both.
    do {
      if (type != Op::insert) ++sp;
      if (type != Op::remove) ++lp;
      ++k;
    } while (k < ops.size() && ops[k].type == type && ops[k].s == sp && ops[k].l == lp);
  }
  if (sp < s.size() || lp < l.size()) starts.emplace_back(sp, lp);
  // This end pair is always added, so the list is never empty, and partial also tries the window
  // at the very end of the longer text. For "abc" and "xabc" the list is (0, 1), (3, 4).
  starts.emplace_back(s.size(), l.size());
  return starts;
}

// The best percentage of the shorter text against windows of the longer one that are no longer
// than itself. "abc" in "xabc" has a block at (0, 1), so the window starts at 1, reads "abc" and
// gives 100. An empty shorter text makes every window empty and gives 0.
int partial(std::u16string_view a, std::u16string_view b) {
  const std::u16string_view s = a.size() < b.size() ? a : b;
  const std::u16string_view l = a.size() < b.size() ? b : a;
  double best = 0;
  bool any = false;
  for (const auto& [sp, lp] : block_starts(s, l)) {
    // Where the shorter text would begin if this block were lined up, but not before the start of
    // the longer text.
    const std::size_t start = lp > sp ? lp - sp : 0;
    const std::size_t end = std::min(l.size(), start + s.size());
    const double r = indel_ratio(s, l.substr(start, end - start));
    if (std::isnan(r)) continue;
    if (r > 0.995) return 100;
    if (!any || r > best) best = r;
    any = true;
  }
  return any ? to_percent(best) : 0;
}

// ---- prepared forms ---------------------------------------------------------------------------

struct TextProfile {
  Text normalized;
  std::u16string units;
  // The words in code point order joined by spaces, repeats included, so that a different word
  // order does not lower the score.
  std::u16string sorted_units;
  // Sorted and without repeats; similarity walks two such lists side by side and needs both
  // properties.
  std::vector<Text> tokens;
};

TextProfile profile_of(const Text& raw) {
  TextProfile p;
  p.normalized = normalize(raw);
  p.units = to_units(p.normalized);
  std::vector<Text> words;
  if (!p.normalized.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t space = p.normalized.find(U' ', start);
      // For the last word, space is npos and the count becomes huge; substr cuts it at the end of
      // the text.
      words.push_back(p.normalized.substr(start, space - start));
      if (space == Text::npos) break;
      start = space + 1;
    }
  }
  std::sort(words.begin(), words.end());
  Text sorted;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) sorted += U' ';
    sorted += words[i];
  }
  p.sorted_units = to_units(sorted);
  // Only after the sorted text is built: "la la land" keeps both "la" there but has the tokens
  // "la" and "land".
  words.erase(std::unique(words.begin(), words.end()), words.end());
  p.tokens = std::move(words);
  return p;
}

// Blends four measures with weights 0.35, 0.2, 0.25 and 0.2, which add up to 1. An empty text
// scores 0 even against another empty one, so missing data never counts as agreement.
double similarity(const TextProfile& a, const TextProfile& b) {
  if (a.normalized.empty() || b.normalized.empty()) return 0;
  if (a.normalized == b.normalized) return 1;
  const int r1 = to_percent(indel_ratio(a.units, b.units));
  const int r2 = partial(a.units, b.units);
  const int r3 = to_percent(indel_ratio(a.sorted_units, b.sorted_units));
  std::size_t common = 0;
  // A merge over two sorted lists: the smaller word is skipped, and equal words advance both
  // sides.
  for (std::size_t x = 0, y = 0; x < a.tokens.size() && y < b.tokens.size();) {
    if (a.tokens[x] < b.tokens[y]) {
      ++x;
    } else if (b.tokens[y] < a.tokens[x]) {
      ++y;
    } else {
      ++common;
      ++x;
      ++y;
    }
  }
  double overlap = 0;
  if (common > 0) {
    const double x = static_cast<double>(common) / static_cast<double>(a.tokens.size());
    const double y = static_cast<double>(common) / static_cast<double>(b.tokens.size());
    // The harmonic mean of the shares found on each side. "hey jude" against "hey jude live" has
    // shares 1 and 2/3, which gives 0.8.
    overlap = 2 * x * y / (x + y);
  }
  const double score =
      0.35 * (r1 / 100.0) + 0.2 * (r2 / 100.0) + 0.25 * (r3 / 100.0) + 0.2 * overlap;
  return std::clamp(score, 0.0, 1.0);
}

struct ArtistProfile {
  // One profile for each name that is not blank, in the given order; the first one has a bonus of
  // its own in artist_list_similarity.
  std::vector<TextProfile> parts;
  TextProfile combined;
};

ArtistProfile artist_profile_of(const std::vector<std::string>& names) {
  ArtistProfile p;
  Text joined;
  for (const std::string& name : names) {
    const Text trimmed = trim(decode(name));
    if (trimmed.empty()) continue;
    p.parts.push_back(profile_of(trimmed));
    if (!joined.empty()) joined += U' ';
    joined += trimmed;
  }
  p.combined = profile_of(joined);
  return p;
}

double best_against(const TextProfile& one, const std::vector<TextProfile>& others) {
  double best = 0;
  for (const TextProfile& other : others) {
    const double s = similarity(one, other);
    if (!std::isnan(s) && s > best) best = s;
  }
  return best;
}

// Averages the best partner of each name in both directions, so an unmatched extra name lowers the
// side it is on. The weights and the bonus add up to 0.35 + 0.3 + 0.25 + 0.05 = 0.95, which is the
// most that even equal lists reach.
double artist_list_similarity(const ArtistProfile& a, const ArtistProfile& b) {
  if (a.parts.empty() || b.parts.empty()) return 0;
  double forward = 0;
  for (const TextProfile& part : a.parts) forward += best_against(part, b.parts);
  double backward = 0;
  for (const TextProfile& part : b.parts) backward += best_against(part, a.parts);
  const double combined = similarity(a.combined, b.combined);
  const double bonus = similarity(a.parts.front(), b.parts.front()) > 0.85 ? 0.05 : 0.0;
  const double score = 0.35 * forward / static_cast<double>(a.parts.size()) +
                       0.3 * backward / static_cast<double>(b.parts.size()) + 0.25 * combined +
                       bonus;
  return std::clamp(score, 0.0, 1.0);
}

// Version markers, in the order they are listed; a bit per marker.
enum Marker : unsigned {
  live,
  acoustic,
  karaoke,
  instrumental,
  remix,
  remaster,
  clean,
  explicit_,
  demo,
  cover,
  radio,
  extended,
  unplugged,
  stripped,
  marker_count
};

// Returns a bit set, bit 1u << marker for each marker found. The album counts as well as the
// title, so a plain title on an album called "Live" is marked live. Whole words are compared:
// "alive" sets nothing.
unsigned markers_of(const MatchTrack& track) {
  Text text;
  const Text title = trim(decode(track.title));
  if (!title.empty()) text = title;
  if (track.album) {
    const Text album = trim(decode(*track.album));
    if (!album.empty()) {
      if (!text.empty()) text += U' ';
      text += album;
    }
  }
  text = lower(text);
  punct_to_space(text);
  text = collapse_and_trim(text);

  static constexpr std::pair<Marker, std::u32string_view> kWords[] = {
      {live, U"live"},           {acoustic, U"acoustic"},
      {karaoke, U"karaoke"},     {instrumental, U"instrumental"},
      {remix, U"remix"},         {remix, U"mixed"},
      {remix, U"rmx"},           {remaster, U"remaster"},
      {remaster, U"remastered"}, {clean, U"clean"},
      {explicit_, U"explicit"},  {demo, U"demo"},
      {cover, U"cover"},         {extended, U"extended"},
      {unplugged, U"unplugged"}, {stripped, U"stripped"}};
  unsigned found = 0;
  const std::vector<Word> words = words_of(text);
  for (std::size_t k = 0; k < words.size(); ++k) {
    for (const auto& [marker, word] : kWords) {
      if (word_is(text, words[k], word)) found |= 1u << marker;
    }
    // The radio marker needs two words, so it is not in the table. They must be one plain space
    // apart: "radio-edit" qualifies because its hyphen has become a space, while an en dash, which
    // is not ASCII punctuation, keeps the words apart.
    if (k + 1 < words.size() && word_is(text, words[k], U"radio") &&
        (word_is(text, words[k + 1], U"edit") || word_is(text, words[k + 1], U"version")) &&
        words[k + 1].begin == words[k].end + 1 && text[words[k].end] == U' ') {
      found |= 1u << radio;
    }
  }
  return found;
}

struct TrackAnalysis {
  TextProfile title;
  TextProfile simplified;
  ArtistProfile artists;
  // Normalized names, sorted and joined with '|', so the order of the artists does not matter. The
  // separator cannot occur inside a name, because normalizing turns it into a space.
  std::string artist_key;
  unsigned markers = 0;
  std::optional<TextProfile> album;
  std::optional<std::uint64_t> duration_ms;
};

TrackAnalysis analyse(const MatchTrack& track) {
  TrackAnalysis t;
  const Text title = decode(track.title);
  t.title = profile_of(title);
  t.simplified = profile_of(simplify(title));
  t.artists = artist_profile_of(track.artists);
  std::vector<std::string> keys;
  for (const std::string& name : track.artists) {
    std::string key = normalize_text(name);
    if (!key.empty()) keys.push_back(std::move(key));
  }
  std::sort(keys.begin(), keys.end());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) t.artist_key += '|';
    t.artist_key += keys[i];
  }
  t.markers = markers_of(track);
  if (track.album) {
    const Text album = trim(decode(*track.album));
    if (!album.empty()) t.album = profile_of(album);
  }
  t.duration_ms = track.duration_ms;
  return t;
}

// Two empty texts do not count as equal, or titles with nothing left after simplifying would all
// match each other.
bool same_nonempty(const Text& a, const Text& b) { return !a.empty() && a == b; }

// The arguments are not interchangeable: the first is the target, and markers it has but the
// candidate lacks cost more than the reverse.
double score_pair(const TrackAnalysis& t, const TrackAnalysis& c) {
  const double dur = duration_similarity(t.duration_ms, c.duration_ms);
  const bool title_equal = same_nonempty(t.title.normalized, c.title.normalized);
  const bool artist_equal = !t.artist_key.empty() && t.artist_key == c.artist_key;
  // Equal titles and artists settle the pair at 0.92 or more, with markers and album ignored. With
  // an unknown duration, dur is 0.35 and the score 0.948.
  if (title_equal && artist_equal) return std::clamp(0.92 + 0.08 * dur, 0.0, 1.0);
  const double ti = similarity(t.title, c.title);
  const double st = similarity(t.simplified, c.simplified);
  const double ar = artist_list_similarity(t.artists, c.artists);
  double score;
  // Without an album on both sides its weight moves to title and artists; either way the weights
  // add up to 0.95. The bonuses below can lift the sum above 1, hence the final clamp.
  if (t.album && c.album) {
    score = 0.32 * ti + 0.12 * st + 0.28 * ar + 0.1 * similarity(*t.album, *c.album) + 0.13 * dur;
  } else {
    score = 0.36 * ti + 0.14 * st + 0.32 * ar + 0.13 * dur;
  }
  if (title_equal) score += 0.06;
  if (same_nonempty(t.simplified.normalized, c.simplified.normalized)) score += 0.04;
  if (artist_equal) score += 0.05;
  if (t.markers != 0 || c.markers != 0) {
    const int missing = std::popcount(t.markers & ~c.markers);
    const int extra = std::popcount(c.markers & ~t.markers);
    // For a target marked live and acoustic and a candidate marked remix, two are missing and one
    // is extra: 0.16 + 0.04 = 0.2 is taken off. The cap is 0.25.
    score -= std::min(0.25, 0.08 * missing + 0.04 * extra);
  }
  return std::clamp(score, 0.0, 1.0);
}

}  // namespace

std::string normalize_text(std::string_view text) { return encode(normalize(decode(text))); }

std::string simplify_title(std::string_view title) { return encode(simplify(decode(title))); }

double text_similarity(std::string_view a, std::string_view b) {
  return similarity(profile_of(decode(a)), profile_of(decode(b)));
}

double artist_similarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  return artist_list_similarity(artist_profile_of(a), artist_profile_of(b));
}

// An unknown or zero duration gives a fixed 0.35 instead of 0, so missing data does not count as a
// mismatch. Otherwise the absolute and the relative difference add up to 0.5 each: 200000 and
// 204000 ms differ by 4000 (0.275) and by about 0.0196 (0.5), together 0.775.
double duration_similarity(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
  if (!a || !b || *a == 0 || *b == 0) return 0.35;
  // The smaller value is taken from the larger because the unsigned difference would wrap around.
  const double d = static_cast<double>(*a > *b ? *a - *b : *b - *a);
  const double q = d / static_cast<double>(std::max(*a, *b));
  // The limits are inclusive and must ascend, as the first one that holds decides the part.
  const auto step = [](double v, const std::array<double, 5>& limits) {
    static constexpr std::array<double, 5> kParts = {0.5, 0.425, 0.275, 0.125, 0.04};
    for (std::size_t i = 0; i < limits.size(); ++i) {
      if (v <= limits[i]) return kParts[i];
    }
    return 0.0;
  };
  const double absolute = step(d, {1500, 3000, 5000, 10000, 20000});
  const double relative = step(q, {0.02, 0.05, 0.1, 0.2, 0.35});
  return std::min(1.0, absolute + relative);
}

// One score per candidate, in the order of the candidates.
std::vector<double> score_tracks(const MatchTrack& target,
                                 const std::vector<MatchTrack>& candidates) {
  std::vector<double> scores;
  scores.reserve(candidates.size());
  if (candidates.empty()) return scores;
  const TrackAnalysis t = analyse(target);
  for (const MatchTrack& candidate : candidates)
    scores.push_back(score_pair(t, analyse(candidate)));
  return scores;
}

// Needs an equal normalized or simplified title first; durations and markers play no part.
bool is_strong_match(const MatchTrack& a, const MatchTrack& b) {
  const TrackAnalysis x = analyse(a);
  const TrackAnalysis y = analyse(b);
  if (!same_nonempty(x.title.normalized, y.title.normalized) &&
      !same_nonempty(x.simplified.normalized, y.simplified.normalized)) {
    return false;
  }
  // Without artists to compare, the title alone decides.
  if (a.artists.empty() || y.artists.parts.empty()) return true;
  return artist_list_similarity(x.artists, y.artists) >= 0.7;
}

namespace detail {
// These work on the units as given, with no normalizing, so the measures can be called on their
// own.
int percent(const std::u16string& a, const std::u16string& b) {
  return to_percent(indel_ratio(a, b));
}
int partial_percent(const std::u16string& a, const std::u16string& b) { return partial(a, b); }
std::size_t lcs_length(const std::u16string& a, const std::u16string& b) { return lcs(a, b); }
}  // namespace detail

}  // namespace corvane::native::matching

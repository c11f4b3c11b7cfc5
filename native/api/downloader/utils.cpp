/*
 * Decides whether a stream address can still be used and what the downloaded file will be called.
 * Labels and formats are trimmed and lower-cased before they are matched against fixed words. The
 * extension comes from the stream's format or its address, and the name builder joins it to the
 * cleaned title, the cleaned artists and a hash of the track id. The functions share no mutable
 * state, so the only order between them is that an extension is needed before a name can be built.
 */
#include "native/api/downloader/utils.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

#include "native/utils/text.h"

namespace corvane::native::downloader {
namespace {

// Changes only the bytes A to Z, so the result does not depend on the locale and multi-byte UTF-8
// sequences pass through untouched.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_http(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://");
}

// Both views point at string literals, so the table owns no text. `text` must be written in lower
// case, because the lookup compares it with lower-cased input.
struct Alias {
  std::string_view text;
  std::string_view ext;
};

// Entries match the whole text, not a part of it: "audio/mp4" gives "m4a", while a bare "mp4"
// stays "mp4".
constexpr std::array kAliases = {
    Alias{"audio/mpeg", "mp3"},
    Alias{"audio/mp3", "mp3"},
    Alias{"audio/x-mp3", "mp3"},
    Alias{"mpeg", "mp3"},
    Alias{"mp3", "mp3"},
    Alias{"mpga", "mp3"},
    Alias{"audio/mp4", "m4a"},
    Alias{"audio/m4a", "m4a"},
    Alias{"audio/x-m4a", "m4a"},
    Alias{"m4a", "m4a"},
    Alias{"mp4a", "m4a"},
    Alias{"alac", "m4a"},
    Alias{"mp4", "mp4"},
    Alias{"audio/aac", "aac"},
    Alias{"audio/aacp", "aac"},
    Alias{"aac", "aac"},
    Alias{"adts", "aac"},
    Alias{"audio/flac", "flac"},
    Alias{"audio/x-flac", "flac"},
    Alias{"flac", "flac"},
    Alias{"audio/wav", "wav"},
    Alias{"audio/wave", "wav"},
    Alias{"audio/x-wav", "wav"},
    Alias{"wav", "wav"},
    Alias{"wave", "wav"},
    Alias{"audio/aiff", "aiff"},
    Alias{"audio/x-aiff", "aiff"},
    Alias{"aiff", "aiff"},
    Alias{"aif", "aiff"},
    Alias{"aifc", "aiff"},
    Alias{"audio/ogg", "ogg"},
    Alias{"application/ogg", "ogg"},
    Alias{"ogg", "ogg"},
    Alias{"oga", "ogg"},
    Alias{"vorbis", "ogg"},
    Alias{"audio/opus", "opus"},
    Alias{"opus", "opus"},
    Alias{"audio/webm", "webm"},
    Alias{"webm", "webm"},
    Alias{"audio/ape", "ape"},
    Alias{"ape", "ape"},
    Alias{"audio/wavpack", "wv"},
    Alias{"wavpack", "wv"},
    Alias{"wv", "wv"},
    Alias{"audio/musepack", "mpc"},
    Alias{"musepack", "mpc"},
    Alias{"mpc", "mpc"},
    Alias{"audio/speex", "spx"},
    Alias{"speex", "spx"},
    Alias{"spx", "spx"},
};

// Endings looked for in an address, without the dot. A match still goes through the alias table,
// so "oga" ends up as "ogg".
constexpr std::array<std::string_view, 15> kUrlSuffixes = {"m4a",  "mp3",  "ogg", "opus", "webm",
                                                           "mp4",  "flac", "wav", "aac",  "ape",
                                                           "aiff", "wv",   "mpc", "oga",  "spx"};

bool is_forbidden_in_file_name(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c < 0x20 || (c >= 0x7F && c <= 0x9F);
  }
}

// `b` must stay between 1 and 63, since shifting a 64-bit value by 64 is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round, mixing the four state words in place. Steps read what earlier ones wrote, so
// changing a rotation or swapping dependent lines gives other hashes, and with them other download
// file names.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

std::string normalize_quality_label(std::string_view label) {
  const std::string lower = ascii_lower(utils::trim_white_space(label));
  if (lower == "low") return "Low";
  if (lower == "high") return "High";
  return "Medium";
}

std::uint64_t unix_seconds_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would turn into a huge number,
  // making every stream with an expiry look expired.
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// A stream without an expiry passes on its address alone. Otherwise the expiry must lie more than
// 60 seconds ahead: at 1000, an expiry of 1060 is refused and 1061 is accepted.
bool is_stream_usable(const plugin::StreamSource& stream, std::uint64_t now_seconds) {
  const std::string_view url = utils::trim_white_space(stream.url);
  if (url.empty() || !starts_with_http(url)) return false;
  return !stream.expires_at || *stream.expires_at > now_seconds + 60;
}

bool is_stream_usable(const plugin::StreamSource& stream) {
  return is_stream_usable(stream, unix_seconds_now());
}

// A name missing from the table is not refused outright: it comes back lower-cased if it holds
// only letters, digits, plus and minus. "XYZ" gives "xyz", but "audio/xyz" gives none because of
// the slash.
std::optional<std::string> normalize_audio_extension(std::string_view text) {
  std::string_view t = utils::trim_white_space(text);
  while (t.starts_with('.')) t.remove_prefix(1);
  // Drops MIME parameters, so "audio/mp4; codecs=x" becomes "audio/mp4". Without a semicolon
  // `find` answers npos and the whole text is kept.
  t = t.substr(0, t.find(';'));
  std::string value = ascii_lower(utils::trim_white_space(t));
  if (value.empty()) return std::nullopt;
  for (const Alias& alias : kAliases) {
    if (value == alias.text) {
      value = std::string(alias.ext);
      break;
    }
  }
  for (char c : value) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '-';
    if (!ok) return std::nullopt;
  }
  return value;
}

std::string download_file_extension(const std::optional<std::string>& format,
                                    std::string_view url) {
  // A format that normalizes to nothing is passed over, and the address decides instead.
  if (format) {
    if (auto ext = normalize_audio_extension(*format)) return *ext;
  }
  // The query is cut off first, so "/a/Song.MP3?id=7" is searched as "/a/song.mp3".
  const std::string path = ascii_lower(url.substr(0, url.find('?')));
  for (std::string_view suffix : kUrlSuffixes) {
    // The size test keeps the index of the dot from going below zero, and the dot test keeps
    // "/xmp3" from counting as an mp3 file.
    if (path.size() > suffix.size() && path.ends_with(suffix) &&
        path[path.size() - suffix.size() - 1] == '.') {
      return normalize_audio_extension(suffix).value_or(std::string(suffix));
    }
  }
  return "m4a";
}

std::string sanitize_file_name_part(std::string_view text, std::size_t max) {
  std::string replaced;
  replaced.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    // `decode_utf8` has to move `pos` forward even for invalid bytes, or this loop would not end.
    // `start` remembers where the character began, so a permitted one is copied with its original
    // bytes.
    auto c = utils::decode_utf8(text, pos);
    if (!c) {
      // Not UTF-8: keep the file name valid text.
      utils::append_utf8(replaced, U'\uFFFD');
      continue;
    }
    if (is_forbidden_in_file_name(*c)) {
      replaced.push_back('_');
    } else {
      replaced.append(text.substr(start, pos - start));
    }
  }
  std::string_view trimmed = utils::trim_white_space(replaced);
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) {
    trimmed.remove_suffix(1);
  }
  // Reached by empty text and by text of only dots or blanks. A lone "/" has already become "_"
  // and is kept.
  if (trimmed.empty()) return "unknown";
  // Counts decoded characters rather than bytes, so the cut does not split a valid multi-byte
  // sequence: with `max` 3, "añbc" keeps "añb", which is 4 bytes.
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < trimmed.size() && count < max) {
    (void)utils::decode_utf8(trimmed, pos);
    ++count;
  }
  return std::string(trimmed.substr(0, pos));
}

std::uint64_t siphash13(std::string_view data) {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  const std::size_t n = data.size();
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    // Puts the lowest byte first whatever the machine's byte order, and reads single bytes, so the
    // data needs no alignment.
    for (int b = 0; b < 8; ++b) m |= static_cast<std::uint64_t>(p[i + b]) << (8 * b);
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The top byte holds the length modulo 256, and the lower ones take the 0 to 7 bytes left over.
  // For 11 bytes that is 0x0b on top and bytes 8 to 10 below.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  for (std::size_t b = 0; i + b < n; ++b) last |= static_cast<std::uint64_t>(p[i + b]) << (8 * b);
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

std::string build_download_file_name(const plugin::Track& track, std::string_view ext) {
  const std::string title = sanitize_file_name_part(track.title, 70);
  std::string joined;
  for (std::size_t i = 0; i < track.artists.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += track.artists[i].name;
  }
  if (track.artists.empty()) joined = "Unknown Artist";
  // The limit of 50 covers the joined list, not each artist, so the names at the end are the first
  // to be cut.
  const std::string artists = sanitize_file_name_part(joined, 50);
  std::string hashed = track.id;
  // This byte is part of the hashed input, so leaving it out would give the same track another
  // file name. It does not occur in valid UTF-8.
  hashed.push_back(static_cast<char>(0xFF));
  char hash[9];
  // Eight zero-padded hex digits and the terminator fill the 9 bytes exactly; the mask keeps the
  // low 32 bits of the hash.
  std::snprintf(hash, sizeof hash, "%08x",
                static_cast<unsigned>(siphash13(hashed) & 0xFFFFFFFFULL));
  while (ext.starts_with('.')) ext.remove_prefix(1);
  return title + " - " + artists + " [" + hash + "]." + std::string(ext);
}

std::error_code remove_file_if_exists(const std::string& path) {
  std::error_code ec;
  if (path.empty()) return ec;
  // Looks at a symbolic link itself, not its target, so a link pointing nowhere still counts as
  // present and is removed.
  const auto status = std::filesystem::symlink_status(path, ec);
  // Answers with a fresh code, because the query may have set `ec` merely for a missing file. Only
  // a failed removal is reported.
  if (ec || !std::filesystem::exists(status)) return {};
  std::filesystem::remove(path, ec);
  return ec;
}

std::string status_text(std::uint16_t status) {
  static constexpr std::pair<std::uint16_t, std::string_view> kReasons[] = {
      {100, "Continue"},
      {101, "Switching Protocols"},
      {102, "Processing"},
      {200, "OK"},
      {201, "Created"},
      {202, "Accepted"},
      {203, "Non Authoritative Information"},
      {204, "No Content"},
      {205, "Reset Content"},
      {206, "Partial Content"},
      {207, "Multi-Status"},
      {208, "Already Reported"},
      {226, "IM Used"},
      {300, "Multiple Choices"},
      {301, "Moved Permanently"},
      {302, "Found"},
      {303, "See Other"},
      {304, "Not Modified"},
      {305, "Use Proxy"},
      {307, "Temporary Redirect"},
      {308, "Permanent Redirect"},
      {400, "Bad Request"},
      {401, "Unauthorized"},
      {402, "Payment Required"},
      {403, "Forbidden"},
      {404, "Not Found"},
      {405, "Method Not Allowed"},
      {406, "Not Acceptable"},
      {407, "Proxy Authentication Required"},
      {408, "Request Timeout"},
      {409, "Conflict"},
      {410, "Gone"},
      {411, "Length Required"},
      {412, "Precondition Failed"},
      {413, "Payload Too Large"},
      {414, "URI Too Long"},
      {415, "Unsupported Media Type"},
      {416, "Range Not Satisfiable"},
      {417, "Expectation Failed"},
      {418, "I'm a teapot"},
      {421, "Misdirected Request"},
      {422, "Unprocessable Entity"},
      {423, "Locked"},
      {424, "Failed Dependency"},
      {426, "Upgrade Required"},
      {428, "Precondition Required"},
      {429, "Too Many Requests"},
      {431, "Request Header Fields Too Large"},
      {451, "Unavailable For Legal Reasons"},
      {500, "Internal Server Error"},
      {501, "Not Implemented"},
      {502, "Bad Gateway"},
      {503, "Service Unavailable"},
      {504, "Gateway Timeout"},
      {505, "HTTP Version Not Supported"},
      {506, "Variant Also Negotiates"},
      {507, "Insufficient Storage"},
      {508, "Loop Detected"},
      {510, "Not Extended"},
      {511, "Network Authentication Required"},
  };
  std::string out = std::to_string(status) + " ";
  for (const auto& [code, reason] : kReasons) {
    if (code == status) return out + std::string(reason);
  }
  return out + "<unknown status code>";
}

}  // namespace corvane::native::downloader

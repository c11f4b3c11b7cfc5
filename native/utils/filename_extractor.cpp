#include "native/utils/filename_extractor.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "native/api/runtime/fatal.h"

namespace corvane::native::utils {
namespace {

constexpr std::uint64_t kLargeBody = 104857600;

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim_ascii(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

// Characters a path keeps as they are; everything else is percent-encoded, as browsers do.
bool path_keeps(unsigned char c) {
  if (c <= 0x20 || c >= 0x7F) return false;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
      return false;
    default:
      return true;
  }
}

std::string encode_path(std::string_view raw) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : raw) {
    if (c == '\\') c = '/';
    if (path_keeps(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

bool is_dot(std::string_view segment) {
  const std::string s = lowered(segment);
  return s == "." || s == "%2e";
}

bool is_dot_dot(std::string_view segment) {
  const std::string s = lowered(segment);
  return s == ".." || s == ".%2e" || s == "%2e." || s == "%2e%2e";
}

std::string resolve_dots(const std::string& path) {
  std::vector<std::string> out;
  std::size_t pos = 1;  // past the leading "/"
  bool trailing_slash = false;
  while (true) {
    const std::size_t next = path.find('/', pos);
    const std::string segment =
        path.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
    const bool last = next == std::string::npos;
    if (is_dot_dot(segment)) {
      if (!out.empty()) out.pop_back();
      trailing_slash = true;
    } else if (is_dot(segment)) {
      trailing_slash = true;
    } else {
      out.push_back(segment);
      trailing_slash = false;
    }
    if (last) break;
    pos = next + 1;
  }
  std::string result;
  for (const std::string& s : out) result += "/" + s;
  if (trailing_slash || result.empty()) result += "/";
  return result;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+' && plus_is_space) {
      out.push_back(' ');
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The lookup's own client: nothing else uses it, so its time-out holds for every request.
HttpClient& lookup_client() {
  static HttpClient* client = [] {
    try {
      return build_shared_http_client().release();
    } catch (const std::exception&) {
      runtime::fatal("Failed to build HTTP client");
    }
  }();
  return *client;
}

std::string last_segment(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

std::optional<ParsedAddress> parse_address(std::string_view text) {
  text = trim_ascii(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(text[0])) return std::nullopt;
  for (char c : text.substr(0, colon)) {
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  ParsedAddress out;
  out.scheme = lowered(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    rest = rest.substr(0, hash);
  }
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const std::size_t end_of_host = rest.find_first_of("/?\\");
  std::string_view authority = rest.substr(0, end_of_host);
  rest = end_of_host == std::string_view::npos ? std::string_view() : rest.substr(end_of_host);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.empty()) return std::nullopt;
  for (char c : authority) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>') {
      return std::nullopt;
    }
  }
  out.host = lowered(authority);
  std::string_view path = rest;
  if (const std::size_t q = rest.find('?'); q != std::string_view::npos) {
    path = rest.substr(0, q);
    out.query = std::string(rest.substr(q + 1));
  }
  out.path = path.empty() ? "/" : resolve_dots(encode_path(path));
  return out;
}

std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = 0;
  while (pos <= query.size()) {
    const std::size_t amp = query.find('&', pos);
    const std::string_view piece =
        query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value =
          eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      out.emplace_back(percent_decode(name, true), percent_decode(value, true));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return out;
}

bool is_safe_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> filename_from_content_disposition(std::string_view value) {
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (!(u == '\t' || (u >= 32 && u <= 126))) return std::nullopt;
  }
  if (lowered(value).find("filename") == std::string::npos) return std::nullopt;
  std::size_t pos = 0;
  while (pos <= value.size()) {
    const std::size_t semi = value.find(';', pos);
    std::string_view part = trim_ascii(
        value.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos));
    if (lowered(part).starts_with("filename=")) {
      std::string_view name = part.substr(9);
      while (!name.empty() && name.front() == '"') name.remove_prefix(1);
      while (!name.empty() && name.back() == '"') name.remove_suffix(1);
      while (!name.empty() && name.front() == '\'') name.remove_prefix(1);
      while (!name.empty() && name.back() == '\'') name.remove_suffix(1);
      if (is_safe_file_name(name)) return std::string(name);
    }
    if (semi == std::string_view::npos) break;
    pos = semi + 1;
  }
  return std::nullopt;
}

std::pair<std::string, bool> get_filename_from_url(std::string_view url) {
  const std::pair<std::string, bool> not_found{"", false};
  auto address = parse_address(url);
  if (!address) return not_found;
  if (address->query) {
    for (auto& [name, value] : parse_form_pairs(*address->query)) {
      if (name != "file") continue;
      // A name that would lead out of the folder it is saved in is not taken.
      if (value.empty() || is_safe_file_name(value)) return {std::move(value), true};
      break;
    }
  }

  HttpRequest request;
  request.url = std::string(url);
  request.method = HttpMethod::Head;
  request.timeout = std::chrono::seconds(10);
  auto response = lookup_client().open(std::move(request));
  if (!response) return not_found;
  if (response->status() < 200 || response->status() > 299) return not_found;

  std::optional<std::string> disposition;
  for (const auto& [name, value] : response->headers()) {
    if (name == "content-length") {
      std::uint64_t length = 0;
      bool digits = !value.empty();
      for (char c : value) {
        if (!is_digit(c) || length > (UINT64_MAX - 9) / 10) {
          digits = false;
          break;
        }
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
      }
      if (digits && length > kLargeBody) {
        std::fprintf(stderr,
                     "Warning: Content-Length is large (%llu bytes), but proceeding with "
                     "header-only check\n",
                     static_cast<unsigned long long>(length));
      }
    } else if (name == "content-disposition" && !disposition) {
      disposition = value;
    }
  }
  if (disposition) {
    if (auto name = filename_from_content_disposition(*disposition))
      return {std::move(*name), true};
  }
  const std::string segment = last_segment(address->path);
  if (!is_safe_file_name(segment)) return not_found;
  return {segment, true};
}

}  // namespace corvane::native::utils

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/utils/http_client.h"

// The file name under which the resource at a web address would be saved: the address's "file"
// query parameter, else the Content-Disposition of a HEAD answer, else the address's last path
// segment.
namespace corvane::native::utils {

// The parts of an address that the lookup reads.
struct ParsedAddress {
  std::string scheme;
  std::string host;
  std::string path;  // percent-encoded, dot segments resolved, "/" when empty
  std::optional<std::string> query;
};

std::optional<ParsedAddress> parse_address(std::string_view text);

// The query's application/x-www-form-urlencoded pairs, decoded, in order.
std::vector<std::pair<std::string, std::string>> parse_form_pairs(std::string_view query);

// A file name from a Content-Disposition value; none when it names none usable.
std::optional<std::string> filename_from_content_disposition(std::string_view value);

// A name that stays inside whatever folder it is joined to.
bool is_safe_file_name(std::string_view name);

// Blocking (one HEAD request at most, 10 s in all). Answers (name, found); never fails.
std::pair<std::string, bool> get_filename_from_url(std::string_view url);

}  // namespace corvane::native::utils

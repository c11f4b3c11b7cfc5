#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Small UTF-8 helpers for texts that come from plug-ins and their files.
namespace corvane::native::utils {

// Decodes the UTF-8 sequence at text[pos] and moves pos past it. A malformed sequence (bad
// lead or continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short) gives none
// and moves pos by one byte.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& pos);

bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);

// Characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// `text` with every malformed sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view text);

// Nothing is left after trimming.
inline bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace corvane::native::utils

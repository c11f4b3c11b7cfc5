/*
 * Builds a quoted, escaped form of a text by decoding it one code point at a time and writing each
 * back as an escape or as UTF-8.
 */
#include "native/api/plugin/debug_text.h"

#include <cstdio>

#include "native/utils/text.h"

namespace corvane::native::plugin {

std::string debug_quoted(std::string_view text) {
  std::string out;
  // Room for the text and its two quotes; escapes can make the string grow past this.
  out.reserve(text.size() + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    // The decoder moves `i` forward itself; the loop has no other step.
    const char32_t cp = utils::decode_utf8(text, i).value_or(U'\uFFFD');
    switch (cp) {
      case U'\\':
        out += "\\\\";
        break;
      case U'"':
        out += "\\\"";
        break;
      case U'\t':
        out += "\\t";
        break;
      case U'\r':
        out += "\\r";
        break;
      case U'\n':
        out += "\\n";
        break;
      case U'\0':
        out += "\\0";
        break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
          out += buffer;
        } else {
          utils::append_utf8(out, cp);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace corvane::native::plugin

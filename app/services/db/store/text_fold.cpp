#include "app/services/db/store/text_fold.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

namespace corvane::app::db::store {

QString foldCase(const QString& text) {
  if (text.isEmpty()) return text;
  const auto* src = reinterpret_cast<const UChar*>(text.utf16());
  const int32_t length = static_cast<int32_t>(text.size());
  // Full folding can grow a text (one code unit to at most three).
  std::vector<UChar> out(static_cast<size_t>(length) * 3 + 1);
  UErrorCode status = U_ZERO_ERROR;
  int32_t written = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), src, length,
                                  U_FOLD_CASE_DEFAULT, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(written) + 1);
    status = U_ZERO_ERROR;
    written = u_strFoldCase(out.data(), static_cast<int32_t>(out.size()), src, length,
                            U_FOLD_CASE_DEFAULT, &status);
  }
  // ICU only fails on broken arguments; Qt's simple folding is then the best we have.
  if (U_FAILURE(status)) return text.toCaseFolded();
  return QString(reinterpret_cast<const QChar*>(out.data()), written);
}

qint64 stableHash(const QByteArray& utf8) {
  // FNV-1a, 64 bits.
  quint64 h = 14695981039346656037ull;
  for (char c : utf8) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return static_cast<qint64>(h);
}

}  // namespace corvane::app::db::store

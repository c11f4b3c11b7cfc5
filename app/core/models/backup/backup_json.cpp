/*
 * Turns JSON text into immutable value trees and writes such trees back as compact text. The
 * parser is recursive descent: one cursor moves through the UTF-16 text, and a syntax failure
 * throws JsonSyntaxError with the cursor's offset, so no partial value comes back. Strings, arrays
 * and objects sit behind shared pointers to const data, so copying a value copies pointers and a
 * changed object is a new value. Object members stay in a vector in first-seen order, with
 * repeated names merged at construction. Reading a value as the wrong kind yields a shared empty
 * or null object, which lets lookups be chained.
 */
#include "app/core/models/backup/backup_json.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace corvane::app::backup {

namespace {

// The outermost container has depth 0, so 512 nested arrays or objects are accepted and the 513th
// is refused. Only parseObject and parseArray test the depth, so a scalar inside the deepest
// container still parses.
constexpr int kMaxParseDepth = 512;
// Small objects are searched member by member; larger ones get a name index.
constexpr size_t kIndexedFrom = 16;

const QString& emptyString() {
  static const QString empty;
  return empty;
}
const JsonValue::Array& emptyArray() {
  static const JsonValue::Array empty;
  return empty;
}
const JsonValue::Members& emptyMembers() {
  static const JsonValue::Members empty;
  return empty;
}
const JsonValue& nullValue() {
  static const JsonValue null;
  return null;
}

void appendQuoted(QString& out, const QString& text) {
  out += u'"';
  for (QChar c : text) {
    const char16_t u = c.unicode();
    switch (u) {
      case u'"': out += QLatin1String("\\\""); break;
      case u'\\': out += QLatin1String("\\\\"); break;
      case u'\b': out += QLatin1String("\\b"); break;
      case u'\f': out += QLatin1String("\\f"); break;
      case u'\n': out += QLatin1String("\\n"); break;
      case u'\r': out += QLatin1String("\\r"); break;
      case u'\t': out += QLatin1String("\\t"); break;
      default:
        if (u < 0x20) {
          out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QChar(u'0'));
        } else {
          out += c;
        }
    }
  }
  out += u'"';
}

void appendDouble(QString& out, double value) {
  // JSON has no spelling for infinity or NaN, so both read back as a null value and not as a
  // number.
  if (!std::isfinite(value)) {
    out += QLatin1String("null");
    return;
  }
  char buffer[64];
  // Without a precision, to_chars writes the shortest digits that read back as the same double,
  // such as 0.1, whatever the locale. It adds no terminating zero, so the length must come from
  // result.ptr.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out += QLatin1String(buffer, int(result.ptr - buffer));
}

class Parser {
 public:
  explicit Parser(const QString& text) : s_(text.constData()), n_(text.size()) {}

  JsonValue parseDocument() {
    skipSpace();
    JsonValue value = parseValue(0);
    skipSpace();
    if (i_ < n_) fail(QStringLiteral("Unexpected character"));
    return value;
  }

 private:
  [[noreturn]] void fail(const QString& what) const {
    throw JsonSyntaxError(QStringLiteral("%1 (at offset %2)").arg(what).arg(i_));
  }
  void skipSpace() {
    while (i_ < n_) {
      const char16_t c = s_[i_].unicode();
      if (c != u' ' && c != u'\t' && c != u'\n' && c != u'\r') break;
      ++i_;
    }
  }
  // Gives 0 at the end of the text, which matches no character the grammar looks for, so callers
  // need no bounds check. A U+0000 in the text looks the same here, which is why error paths
  // compare i_ with n_ to tell the end from a wrong character.
  char16_t peek() const { return i_ < n_ ? s_[i_].unicode() : 0; }
  void expectWord(const char* word) {
    const qsizetype len = qsizetype(std::strlen(word));
    for (qsizetype k = 0; k < len; ++k) {
      if (i_ + k >= n_ || s_[i_ + k].unicode() != char16_t(word[k])) fail(QStringLiteral("Unexpected character"));
    }
    i_ += len;
  }

  JsonValue parseValue(int depth) {
    if (i_ >= n_) fail(QStringLiteral("Unexpected end of input"));
    switch (peek()) {
      case u'{': return parseObject(depth);
      case u'[': return parseArray(depth);
      case u'"': return JsonValue(parseString());
      case u't': expectWord("true"); return JsonValue(true);
      case u'f': expectWord("false"); return JsonValue(false);
      case u'n': expectWord("null"); return JsonValue();
      // parseNumber also rejects whatever cannot start a number; this is how the ] in "[1,]" is
      // refused.
      default: return parseNumber();
    }
  }

  JsonValue parseObject(int depth) {
    if (depth >= kMaxParseDepth) fail(QStringLiteral("Nesting too deep"));
    ++i_;
    JsonValue::Members members;
    skipSpace();
    if (peek() == u'}') {
      ++i_;
      return JsonValue(std::move(members));
    }
    while (true) {
      skipSpace();
      // After a comma the loop returns here and demands another name, so a trailing comma as in
      // {"a":1,} fails.
      if (peek() != u'"') {
        fail(i_ >= n_ ? QStringLiteral("Unexpected end of input")
                      : QStringLiteral("Expected a member name"));
      }
      QString key = parseString();
      skipSpace();
      if (peek() != u':') {
        fail(i_ >= n_ ? QStringLiteral("Unexpected end of input") : QStringLiteral("Expected ':'"));
      }
      ++i_;
      skipSpace();
      members.emplace_back(std::move(key), parseValue(depth + 1));
      skipSpace();
      if (peek() == u',') {
        ++i_;
        continue;
      }
      if (peek() == u'}') {
        ++i_;
        return JsonValue(std::move(members));
      }
      fail(i_ >= n_ ? QStringLiteral("Unexpected end of input")
                    : QStringLiteral("Expected ',' or '}'"));
    }
  }

  JsonValue parseArray(int depth) {
    if (depth >= kMaxParseDepth) fail(QStringLiteral("Nesting too deep"));
    ++i_;
    JsonValue::Array items;
    skipSpace();
    if (peek() == u']') {
      ++i_;
      return JsonValue(std::move(items));
    }
    while (true) {
      skipSpace();
      items.push_back(parseValue(depth + 1));
      skipSpace();
      if (peek() == u',') {
        ++i_;
        continue;
      }
      if (peek() == u']') {
        ++i_;
        return JsonValue(std::move(items));
      }
      fail(i_ >= n_ ? QStringLiteral("Unexpected end of input")
                    : QStringLiteral("Expected ',' or ']'"));
    }
  }

  // Reads one UTF-16 unit from four hex digits: 0041 gives 0x41. A character outside the basic
  // plane takes two escapes in a row, and parseString appends their halves one after the other.
  int hex4() {
    if (i_ + 4 > n_) fail(QStringLiteral("Unexpected end of input"));
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      const char16_t c = s_[i_ + k].unicode();
      v <<= 4;
      if (c >= u'0' && c <= u'9') v |= c - u'0';
      else if (c >= u'a' && c <= u'f') v |= c - u'a' + 10;
      else if (c >= u'A' && c <= u'F') v |= c - u'A' + 10;
      else fail(QStringLiteral("Invalid unicode escape"));
    }
    i_ += 4;
    return v;
  }

  QString parseString() {
    ++i_;  // the opening quote
    QString out;
    // Plain characters are copied in runs: runStart marks the first one not yet in out, and an
    // escape or the closing quote ends the run. In a\nb the runs are a and b, with the newline
    // appended between them.
    qsizetype runStart = i_;
    while (true) {
      if (i_ >= n_) fail(QStringLiteral("Unterminated string"));
      const char16_t c = s_[i_].unicode();
      if (c == u'"') {
        out.append(s_ + runStart, i_ - runStart);
        ++i_;
        return out;
      }
      if (c < 0x20) fail(QStringLiteral("Control character in string"));
      if (c != u'\\') {
        ++i_;
        continue;
      }
      out.append(s_ + runStart, i_ - runStart);
      ++i_;
      if (i_ >= n_) fail(QStringLiteral("Unterminated string"));
      const char16_t e = s_[i_++].unicode();
      switch (e) {
        case u'"': out += u'"'; break;
        case u'\\': out += u'\\'; break;
        case u'/': out += u'/'; break;
        case u'b': out += u'\b'; break;
        case u'f': out += u'\f'; break;
        case u'n': out += u'\n'; break;
        case u'r': out += u'\r'; break;
        case u't': out += u'\t'; break;
        case u'u': out += QChar(char16_t(hex4())); break;
        // The escape character was already consumed, so the cursor steps back to make the reported
        // offset point at it.
        default: --i_; fail(QStringLiteral("Invalid escape"));
      }
      runStart = i_;
    }
  }

  JsonValue parseNumber() {
    const qsizetype start = i_;
    bool integer = true;
    if (peek() == u'-') ++i_;
    // A leading zero stands alone: of 012 only the 0 is taken here, and the caller then rejects
    // the 1.
    if (peek() == u'0') {
      ++i_;
    } else if (peek() >= u'1' && peek() <= u'9') {
      while (peek() >= u'0' && peek() <= u'9') ++i_;
    } else {
      fail(i_ >= n_ ? QStringLiteral("Unexpected end of input")
                    : QStringLiteral("Unexpected character"));
    }
    if (peek() == u'.') {
      integer = false;
      ++i_;
      if (!(peek() >= u'0' && peek() <= u'9')) fail(QStringLiteral("Invalid number"));
      while (peek() >= u'0' && peek() <= u'9') ++i_;
    }
    if (peek() == u'e' || peek() == u'E') {
      integer = false;
      ++i_;
      if (peek() == u'+' || peek() == u'-') ++i_;
      if (!(peek() >= u'0' && peek() <= u'9')) fail(QStringLiteral("Invalid number"));
      while (peek() >= u'0' && peek() <= u'9') ++i_;
    }
    const QByteArray token = QString(s_ + start, i_ - start).toLatin1();
    if (integer) {
      qint64 v = 0;
      auto r = std::from_chars(token.constData(), token.constData() + token.size(), v);
      // An integer beyond 64 bits, such as 9223372036854775808, makes from_chars fail, and the
      // token is read again as a double.
      if (r.ec == std::errc()) return JsonValue(v);
    }
    double d = 0;
    std::from_chars(token.constData(), token.constData() + token.size(), d);
    return JsonValue(d);
  }

  const QChar* s_;
  qsizetype n_;
  qsizetype i_ = 0;
};

}  // namespace

struct JsonValue::ObjectData {
  Members members;
  QHash<QString, size_t> index;  // only for larger objects
};

JsonValue::JsonValue(QString value)
    : type_(Type::String), string_(std::make_shared<const QString>(std::move(value))) {}

JsonValue::JsonValue(Array items)
    : type_(Type::Array), array_(std::make_shared<const Array>(std::move(items))) {}

JsonValue::JsonValue(Members members) : type_(Type::Object) {
  auto data = std::make_shared<ObjectData>();
  data->members.reserve(members.size());
  QHash<QString, size_t> seen;
  // Here seen maps a name to its position in the new list. For a=1, b=2, a=3 the third member
  // overwrites position 0, giving a=3, b=2.
  for (auto& member : members) {
    auto found = seen.constFind(member.first);
    if (found != seen.constEnd()) {
      data->members[*found].second = std::move(member.second);
      continue;
    }
    // This must precede the move below: afterwards the name is gone from member and the size no
    // longer equals its position.
    seen.insert(member.first, data->members.size());
    data->members.push_back(std::move(member));
  }
  // With 16 or more distinct names the positions become the lookup index; otherwise they are
  // dropped, and the empty index tells find to scan the members.
  if (data->members.size() >= kIndexedFrom) data->index = std::move(seen);
  object_ = std::move(data);
}

const QString& JsonValue::toString() const { return string_ ? *string_ : emptyString(); }
const JsonValue::Array& JsonValue::items() const { return array_ ? *array_ : emptyArray(); }
const JsonValue::Members& JsonValue::members() const {
  return object_ ? object_->members : emptyMembers();
}

qsizetype JsonValue::size() const {
  if (array_) return qsizetype(array_->size());
  if (object_) return qsizetype(object_->members.size());
  return 0;
}

// The pointer leads into the shared object data, so it is valid only while some JsonValue still
// holds that data.
const JsonValue* JsonValue::find(const QString& key) const {
  if (!object_) return nullptr;
  if (!object_->index.isEmpty()) {
    auto it = object_->index.constFind(key);
    return it == object_->index.constEnd() ? nullptr : &object_->members[*it].second;
  }
  for (const auto& member : object_->members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

const JsonValue& JsonValue::operator[](const QString& key) const {
  const JsonValue* value = find(key);
  return value ? *value : nullValue();
}

// Appends without looking for the key, because the constructor then merges a repeated name into
// its first place with the new value. On anything but an object it starts from an empty list and
// yields a one-member object.
JsonValue JsonValue::with(const QString& key, JsonValue value) const {
  Members copy = members();
  copy.emplace_back(key, std::move(value));
  return JsonValue(std::move(copy));
}

namespace {

void write(QString& out, const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::Null: out += QLatin1String("null"); break;
    case JsonValue::Type::Bool: out += value.toBool() ? QLatin1String("true") : QLatin1String("false"); break;
    case JsonValue::Type::Integer: out += QString::number(value.toInteger()); break;
    case JsonValue::Type::Double: appendDouble(out, value.toDouble()); break;
    case JsonValue::Type::String: appendQuoted(out, value.toString()); break;
    case JsonValue::Type::Array: {
      out += u'[';
      bool first = true;
      for (const auto& item : value.items()) {
        if (!first) out += u',';
        first = false;
        write(out, item);
      }
      out += u']';
      break;
    }
    case JsonValue::Type::Object: {
      out += u'{';
      bool first = true;
      for (const auto& [key, member] : value.members()) {
        if (!first) out += u',';
        first = false;
        appendQuoted(out, key);
        out += u':';
        write(out, member);
      }
      out += u'}';
      break;
    }
  }
}

}  // namespace

QString JsonValue::toJson() const {
  QString out;
  write(out, *this);
  return out;
}

bool JsonValue::operator==(const JsonValue& other) const {
  if (isNumber() && other.isNumber()) {
    // Integer 1 and double 1.0 are unequal, although both count as numbers.
    if (type_ != other.type_) return false;
    return type_ == Type::Integer ? int_ == other.int_ : double_ == other.double_;
  }
  if (type_ != other.type_) return false;
  switch (type_) {
    case Type::Null: return true;
    case Type::Bool: return int_ == other.int_;
    case Type::String: return toString() == other.toString();
    case Type::Array: return items() == other.items();
    // The vectors are compared in order, so equal members in a different order make unequal
    // objects.
    case Type::Object: return members() == other.members();
    default: return false;
  }
}

JsonValue parseJson(const QString& text) { return Parser(text).parseDocument(); }

}  // namespace corvane::app::backup

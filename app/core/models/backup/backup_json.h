#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The JSON values of backup documents: immutable, shared between threads without copying, with
// object members in the order they were read or built and with integers told apart from numbers
// written with a fraction or an exponent.
namespace corvane::app::backup {

class JsonValue {
 public:
  enum class Type { Null, Bool, Integer, Double, String, Array, Object };
  using Array = std::vector<JsonValue>;
  using Member = std::pair<QString, JsonValue>;
  using Members = std::vector<Member>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : type_(Type::Bool), int_(value ? 1 : 0) {}
  JsonValue(int value) : type_(Type::Integer), int_(value) {}
  JsonValue(qint64 value) : type_(Type::Integer), int_(value) {}
  JsonValue(double value) : type_(Type::Double), double_(value) {}
  JsonValue(QString value);
  JsonValue(const char* value) : JsonValue(QString::fromUtf8(value)) {}
  JsonValue(Array items);
  // A repeated member name keeps its first place and its last value.
  JsonValue(Members members);
  static JsonValue optional(const std::optional<QString>& text) {
    return text ? JsonValue(*text) : JsonValue();
  }

  Type type() const { return type_; }
  bool isNull() const { return type_ == Type::Null; }
  bool isBool() const { return type_ == Type::Bool; }
  bool isInteger() const { return type_ == Type::Integer; }
  bool isNumber() const { return type_ == Type::Integer || type_ == Type::Double; }
  bool isString() const { return type_ == Type::String; }
  bool isArray() const { return type_ == Type::Array; }
  bool isObject() const { return type_ == Type::Object; }

  bool toBool() const { return type_ == Type::Bool && int_ != 0; }
  qint64 toInteger() const { return type_ == Type::Integer ? int_ : qint64(double_); }
  double toDouble() const { return type_ == Type::Integer ? double(int_) : double_; }
  // The text of a string; empty for anything else.
  const QString& toString() const;
  // The items of an array, or an empty list.
  const Array& items() const;
  // The members of an object, in order, or an empty list.
  const Members& members() const;
  qsizetype size() const;

  bool has(const QString& key) const { return find(key) != nullptr; }
  // The member's value, or null when absent (or not an object).
  const JsonValue& operator[](const QString& key) const;
  const JsonValue* find(const QString& key) const;
  // A copy of this object with one member set (appended when new).
  JsonValue with(const QString& key, JsonValue value) const;

  // Compact JSON text.
  QString toJson() const;
  bool operator==(const JsonValue& other) const;

 private:
  struct ObjectData;

  Type type_ = Type::Null;
  qint64 int_ = 0;
  double double_ = 0;
  std::shared_ptr<const QString> string_;
  std::shared_ptr<const Array> array_;
  std::shared_ptr<const ObjectData> object_;
};

// A syntax error in JSON text, with the parser's message.
class JsonSyntaxError : public std::runtime_error {
 public:
  explicit JsonSyntaxError(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

// Parses JSON text; throws JsonSyntaxError. Nesting deeper than a few hundred levels is refused
// as a syntax error, so hostile input cannot exhaust the stack.
JsonValue parseJson(const QString& text);

}  // namespace corvane::app::backup

#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace corvane::app::l10n {

enum class ParameterType : std::uint8_t { text, integer };

struct MessageParameter {
  std::string_view name;
  ParameterType type;
};

struct MessageKeyInfo {
  std::string_view name;
  std::span<const MessageParameter> parameters;
};

enum class MessageNodeKind : std::uint8_t { text, argument, plural };

// A compiled message is a run of nodes: literal text, an inserted parameter, or a choice
// between a one form and an other form by the plural category of an integer parameter.
struct MessageNode {
  MessageNodeKind kind;
  std::uint8_t argument;  // argument, plural: the parameter's index
  std::u16string_view text;
  std::span<const MessageNode> one;
  std::span<const MessageNode> other;
};
using MessageNodes = std::span<const MessageNode>;

class MessageArgument {
 public:
  MessageArgument(const QString& text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  MessageArgument(qint64 number)                         // NOLINT(google-explicit-constructor)
      : number_(number), isNumber_(true) {}

  qint64 number() const { return number_; }
  // Integers go in as plain decimal digits: no grouping, no locale digits.
  QString toText() const { return isNumber_ ? QString::number(number_) : text_; }

 private:
  QString text_;
  qint64 number_ = 0;
  bool isNumber_ = false;
};

// True when the count falls into the plural category "one" of the language; every other
// category takes the other form.
bool isPluralOne(QStringView languageCode, qint64 count);

// Evaluates a compiled message with its arguments for a language.
QString formatMessage(MessageNodes nodes, std::span<const MessageArgument> arguments,
                      QStringView languageCode);

// The parameter indices a compiled message inserts or chooses by, as a bit set.
std::uint64_t usedArguments(MessageNodes nodes);

// The language-independent part of every catalogue: its locale name and its compiled messages.
class MessageCatalogue {
 public:
  virtual ~MessageCatalogue() = default;
  MessageCatalogue(const MessageCatalogue&) = delete;
  MessageCatalogue& operator=(const MessageCatalogue&) = delete;

  // The catalogue's language code ("de", "en", ...); it also picks the plural rules.
  QString localeName() const { return localeName_.toString(); }

  std::size_t messageCount() const { return messages_.size(); }
  MessageNodes message(std::size_t index) const { return messages_[index]; }

 protected:
  MessageCatalogue(QStringView localeName, std::span<const MessageNodes> messages)
      : localeName_(localeName), messages_(messages) {}

  QString text(std::size_t index) const;
  QString format(std::size_t index, std::initializer_list<MessageArgument> arguments) const;

 private:
  QStringView localeName_;
  std::span<const MessageNodes> messages_;
};

}  // namespace corvane::app::l10n

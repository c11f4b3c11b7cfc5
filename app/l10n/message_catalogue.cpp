#include "app/l10n/message_catalogue.h"

#include <cstdlib>

namespace corvane::app::l10n {

bool isPluralOne(QStringView languageCode, qint64 count) {
  // Plural rules are defined on the absolute value; for whole numbers "one" is {1} in these
  // languages, {0, 1} in French, Hindi and Portuguese, and empty in Japanese, Korean, Chinese.
  const qint64 n = count < 0 ? -count : count;
  if (languageCode == u"fr" || languageCode == u"hi" || languageCode == u"pt") {
    return n == 0 || n == 1;
  }
  if (languageCode == u"ja" || languageCode == u"ko" || languageCode == u"zh") {
    return false;
  }
  return n == 1;
}

namespace {

void append(QString& out, MessageNodes nodes, std::span<const MessageArgument> arguments,
            QStringView languageCode) {
  for (const MessageNode& node : nodes) {
    switch (node.kind) {
      case MessageNodeKind::text:
        out.append(QStringView(node.text.data(), qsizetype(node.text.size())));
        break;
      case MessageNodeKind::argument:
        out.append(arguments[node.argument].toText());
        break;
      case MessageNodeKind::plural: {
        const bool one = isPluralOne(languageCode, arguments[node.argument].number());
        append(out, one ? node.one : node.other, arguments, languageCode);
        break;
      }
    }
  }
}

}  // namespace

QString formatMessage(MessageNodes nodes, std::span<const MessageArgument> arguments,
                      QStringView languageCode) {
  QString out;
  append(out, nodes, arguments, languageCode);
  return out;
}

std::uint64_t usedArguments(MessageNodes nodes) {
  std::uint64_t used = 0;
  for (const MessageNode& node : nodes) {
    if (node.kind == MessageNodeKind::argument) {
      used |= std::uint64_t{1} << node.argument;
    } else if (node.kind == MessageNodeKind::plural) {
      used |=
          (std::uint64_t{1} << node.argument) | usedArguments(node.one) | usedArguments(node.other);
    }
  }
  return used;
}

QString MessageCatalogue::text(std::size_t index) const {
  const MessageNodes nodes = messages_[index];
  if (nodes.size() == 1 && nodes[0].kind == MessageNodeKind::text) {
    return QString::fromRawData(reinterpret_cast<const QChar*>(nodes[0].text.data()),
                                qsizetype(nodes[0].text.size()));
  }
  return formatMessage(nodes, {}, localeName_);
}

QString MessageCatalogue::format(std::size_t index,
                                 std::initializer_list<MessageArgument> arguments) const {
  return formatMessage(messages_[index], std::span(arguments.begin(), arguments.size()),
                       localeName_);
}

}  // namespace corvane::app::l10n

#include "runner/arguments.h"

#include <QStringDecoder>

namespace corvane::runner {
namespace {
bool validUtf8(const std::string& text) {
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString decoded =
      decoder.decode(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return !decoder.hasError();
}
}  // namespace

std::vector<std::string> entryArguments(int argc, const char* const* argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i] ? argv[i] : "";
    if (!validUtf8(argument)) argument.clear();
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

}  // namespace corvane::runner

/*
 * Turns the command line into UTF-8 strings without the program name, and later drops the ones Qt
 * has taken out of argv.
 */
#include "runner/arguments.h"

#include <QStringDecoder>
#include <algorithm>
#include <set>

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
    // Blanked rather than skipped, so that entry i - 1 still belongs to argv[i].
    if (!validUtf8(argument)) argument.clear();
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::vector<std::string> argumentsLeftByQt(std::vector<std::string> all,
                                           const std::vector<char*>& given, int argc,
                                           char** argv) {
  // `given` also holds the program name; if the counts disagree, positions cannot be paired and
  // everything is kept.
  if (given.size() != all.size() + 1) return all;
  // Compares pointers, not text, so two arguments with the same spelling stay distinct.
  const std::set<const char*> left(argv + std::min(argc, 1), argv + argc);
  std::vector<std::string> kept;
  for (size_t i = 1; i < given.size(); ++i) {
    if (left.contains(given[i])) kept.push_back(std::move(all[i - 1]));
  }
  return kept;
}

}  // namespace corvane::runner

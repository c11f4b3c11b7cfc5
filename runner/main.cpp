// The program the user starts: it keeps one running instance per user session, brings up Qt,
// opens the app module that lies beside it and hands it the command-line arguments (without the
// program name).
#include <QApplication>
#include <QLibrary>
#include <cstdio>
#include <string>
#include <vector>

#include "runner/arguments.h"
#include "runner/single_instance.h"

namespace {
using AppEntry = int (*)(int, const char* const*);

// The window title is also how a later start finds the window of the first one.
const QString kWindowTitle = QStringLiteral("Corvane\U0001F338");
}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);

  corvane::runner::SingleInstance instance(QStringLiteral("CorvaneX.CorvaneAudio"));
  if (!instance.isFirst()) {
    // The window comes to the front; this start's own arguments are not passed on.
    instance.activateFirst();
    return 0;
  }
  instance.onActivate([] { corvane::runner::bringToFront(kWindowTitle); });

  QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/libcorvane_app.so"));
  auto entry = reinterpret_cast<AppEntry>(module.resolve("corvane_app_main"));
  if (!entry) {
    std::fprintf(stderr, "corvane: cannot start the app module: %s\n",
                 qPrintable(module.errorString()));
    return 1;
  }

  // Qt has taken its own options out of argv; the app sees what is left.
  const std::vector<std::string> arguments = corvane::runner::entryArguments(argc, argv);
  std::vector<const char*> pointers;
  pointers.reserve(arguments.size());
  for (const auto& a : arguments) pointers.push_back(a.c_str());
  return entry(static_cast<int>(pointers.size()), pointers.data());
}

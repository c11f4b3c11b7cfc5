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
#ifdef _WIN32
#include <QAbstractNativeEventFilter>

#include "runner/win32/win32_runner.h"
#endif

namespace {
using AppEntry = int (*)(int, const char* const*);

// The window title is also how a later start finds the window of the first one.
const QString kWindowTitle = QStringLiteral("Corvane\U0001F338");

#ifdef _WIN32
// The title bar follows the user's light or dark theme, also when it changes while we run.
class TitleBarTheme : public QAbstractNativeEventFilter {
 public:
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type == "windows_generic_MSG") {
      corvane::runner::win32::followTitleBarTheme(*static_cast<const MSG*>(message));
    }
    return false;
  }
};

const QString kModuleName = QStringLiteral("/corvane_app.dll");
#else
const QString kModuleName = QStringLiteral("/libcorvane_app.so");
#endif
}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  corvane::runner::win32::InstanceMutex mutex;
  if (mutex.alreadyRunning()) {
    corvane::runner::win32::activateFirstInstanceWindow();
    return 0;
  }
  corvane::runner::win32::attachOrCreateConsole();
  corvane::runner::win32::enableDarkMenus();
  // Qt takes its own options out of argv; what it left tells which of the system's UTF-16
  // arguments are the app's.
  const std::vector<char*> givenToQt(argv, argv + argc);
#endif
  QApplication application(argc, argv);
#ifdef _WIN32
  TitleBarTheme titleBarTheme;
  application.installNativeEventFilter(&titleBarTheme);
#endif

#ifndef _WIN32
  corvane::runner::SingleInstance instance(QStringLiteral("CorvaneX.CorvaneAudio"));
  if (!instance.isFirst()) {
    // The window comes to the front; this start's own arguments are not passed on.
    instance.activateFirst();
    return 0;
  }
  instance.onActivate([] { corvane::runner::bringToFront(kWindowTitle); });
#endif

  QLibrary module(QCoreApplication::applicationDirPath() + kModuleName);
  auto entry = reinterpret_cast<AppEntry>(module.resolve("corvane_app_main"));
  if (!entry) {
    std::fprintf(stderr, "corvane: cannot start the app module: %s\n",
                 qPrintable(module.errorString()));
    return 1;
  }

#ifdef _WIN32
  const std::vector<std::string> arguments = corvane::runner::argumentsLeftByQt(
      corvane::runner::win32::commandLineArguments(), givenToQt, argc, argv);
#else
  // Qt has taken its own options out of argv; the app sees what is left.
  const std::vector<std::string> arguments = corvane::runner::entryArguments(argc, argv);
#endif
  std::vector<const char*> pointers;
  pointers.reserve(arguments.size());
  for (const auto& a : arguments) pointers.push_back(a.c_str());
  return entry(static_cast<int>(pointers.size()), pointers.data());
}

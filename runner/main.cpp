// The program the user starts: it brings up Qt, opens the app module that lies beside it and
// hands it the command-line arguments (without the program name).
#include <QApplication>
#include <QLibrary>
#include <cstdio>
#include <string>
#include <vector>

namespace {
using AppEntry = int (*)(int, const char* const*);
}

int main(int argc, char** argv) {
  QApplication application(argc, argv);

  QLibrary module(QCoreApplication::applicationDirPath() + QStringLiteral("/libcorvane_app.so"));
  auto entry = reinterpret_cast<AppEntry>(module.resolve("corvane_app_main"));
  if (!entry) {
    std::fprintf(stderr, "corvane: cannot start the app module: %s\n",
                 qPrintable(module.errorString()));
    return 1;
  }

  // Qt may have consumed its own options; the app sees what is left.
  std::vector<std::string> arguments;
  const QStringList all = QCoreApplication::arguments();
  for (qsizetype i = 1; i < all.size(); ++i) arguments.push_back(all[i].toStdString());
  std::vector<const char*> pointers;
  for (const auto& a : arguments) pointers.push_back(a.c_str());
  return entry(static_cast<int>(pointers.size()), pointers.data());
}

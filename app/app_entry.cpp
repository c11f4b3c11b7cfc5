#include "app/app_entry.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QStringList>
#include <clocale>

#include "app/bridge/native_library.h"
#include "app/main_window.h"

namespace {
Q_LOGGING_CATEGORY(lcMain, "main")
}

int corvane_app_main(int argc, const char* const* argv) {
  // libmpv refuses to start unless numbers are formatted the C way; Qt has set the locale
  // from the environment by now.
  std::setlocale(LC_NUMERIC, "C");

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);

  corvane::app::bridge::NativeLibrary native;
  if (auto loaded = native.load(); !loaded) {
    qCWarning(lcMain) << "native library not loaded:" << loaded.error();
  }

  corvane::app::MainWindow window;
  window.show();
  return QApplication::exec();
}

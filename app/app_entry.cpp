#include "app/app_entry.h"

#include <QStringList>
#include <clocale>

#include "app/main.h"

int corvane_app_main(int argc, const char* const* argv) {
  // libmpv refuses to start unless numbers are formatted the C way; Qt has set the locale
  // from the environment by now.
  std::setlocale(LC_NUMERIC, "C");

  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);
  return corvane::app::main(arguments);
}

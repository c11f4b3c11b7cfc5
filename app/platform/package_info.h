#pragma once

#include <QString>

namespace corvane::app::platform {

// The installed app's version and build number, as this build was made.
struct PackageInfo {
  QString version;
  QString buildNumber;

  static PackageInfo current();
};

}  // namespace corvane::app::platform

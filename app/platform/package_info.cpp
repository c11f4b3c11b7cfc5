#include "app/platform/package_info.h"

namespace corvane::app::platform {

PackageInfo PackageInfo::current() {
  return {QStringLiteral(CORVANE_APP_VERSION), QStringLiteral(CORVANE_BUILD_NUMBER)};
}

}  // namespace corvane::app::platform

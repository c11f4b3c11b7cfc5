#include "app/utils/launch_url.h"

#include <QDesktopServices>

#include "app/core/log/named_log.h"

namespace corvane::app {

bool launch_Url(const QUrl& url) {
  if (QDesktopServices::openUrl(url)) return true;
  log::warning("launch_Url", QStringLiteral("Could not launch ") + url.toString());
  return false;
}

}  // namespace corvane::app

#include "app/utils/launch_url.h"

#include <QDesktopServices>

#include "app/core/log/named_log.h"

namespace corvane::app {

QCoro::Task<> launch_Url(QUrl url) {
  if (!QDesktopServices::openUrl(url)) {
    log::warning("launch_Url", QStringLiteral("Could not launch ") + url.toString());
  }
  co_return;
}

}  // namespace corvane::app

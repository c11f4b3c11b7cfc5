#pragma once

#include <QUrl>

namespace corvane::app {

// Opens the address the system's default way (a web link in the browser); a refusal is logged
// and reported as false.
bool launch_Url(const QUrl& url);

}  // namespace corvane::app

#pragma once

#include <QCoroTask>
#include <QUrl>

namespace corvane::app {

// Opens the address the system's default way (a web link in the browser); a refusal is logged.
QCoro::Task<> launch_Url(QUrl url);

}  // namespace corvane::app

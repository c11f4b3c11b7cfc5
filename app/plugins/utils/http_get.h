#pragma once

// HTTP GET for repository documents and plug-in packages, with a limit on the whole wait.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stdexcept>

namespace corvane::app::plugins {

// The request could not reach the server: no connection, no such host, refused, reset.
class HttpSocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An address that would bring plug-in code, or a document naming it, over a connection without
// TLS.
class InsecureAddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plug-in packages and the repository documents that name them travel only over HTTPS; a
// loopback address is not on the network and is allowed as it is.
void requireSecureAddress(const QUrl& url);

struct HttpResponse {
  int status = 0;
  QByteArray body;
  QByteArray contentType;

  // The body as text by the charset of its Content-Type: UTF-8 for a JSON type without one,
  // Latin-1 when no charset is known.
  QString text() const;
};

// Fails with HttpSocketError, with TimeoutException after `limit`, or with a runtime error for
// other transfer failures; any status is answered.
QCoro::Task<HttpResponse> httpGet(QUrl url, std::chrono::milliseconds limit);

}  // namespace corvane::app::plugins

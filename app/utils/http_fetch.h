#pragma once

// The app's one HTTP client: every web request of the app goes through `httpSend` on the one
// network access manager, `network()`.

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane::app {

// No answer came at all: no connection, no answer within the time limit, the request was
// cancelled, or the address cannot be sent to.
class HttpFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The request could not reach the server: no connection, no such host, refused, reset. Callers
// that tell "offline" from other failures catch this one.
class HttpSocketError : public HttpFailure {
 public:
  using HttpFailure::HttpFailure;
};

// The time limit passed before the answer was complete.
class HttpTimeout : public HttpFailure {
 public:
  using HttpFailure::HttpFailure;
};

// An address that would bring plug-in code, or a document naming it, over a connection without
// TLS.
class InsecureAddressError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Plug-in packages and the repository documents that name them travel only over HTTPS; a
// loopback address is not on the network and is allowed over plain HTTP.
void requireSecureAddress(const QUrl& url);

struct HttpAnswer {
  int status = 0;
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;

  // A header's value by name, in any case.
  std::optional<QByteArray> header(const QByteArray& name) const;
  // The body as text by the charset of its Content-Type: UTF-8 for a JSON type without one,
  // Latin-1 when no charset is known.
  QString text() const;
};

// Ends requests early. `cancel` aborts every request still in flight under it, and a request
// sent under it afterwards fails at once; both end with HttpFailure. Copies share one state.
class HttpCancel {
 public:
  HttpCancel();
  void cancel();
  bool isCancelled() const;
  // Makes `reply` one of the requests that `cancel` aborts.
  void track(QNetworkReply* reply);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The app's one network access manager, on the UI thread, owned by the application object. Its
// disk cache (in the app's cache folder) holds only what a request asks it to keep: `httpSend`
// bypasses it unless the request sets its own cache attributes. Throws HttpFailure when there is
// no application object (before it is made, or while it is being destroyed).
QNetworkAccessManager& network();

// Sends `request` with `method` ("GET", "POST", "PUT", ...) and `body`, and answers its status,
// body and headers, whatever the status. Throws HttpFailure for an address without a scheme,
// HttpSocketError when the server could not be reached, HttpTimeout when no answer arrived within
// `limit`, and HttpFailure when `cancel` ended the request, the network manager went away with
// the application, or the transfer failed otherwise.
QCoro::Task<HttpAnswer> httpSend(QByteArray method, QNetworkRequest request,
                                 std::optional<QByteArray> body = std::nullopt,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                 HttpCancel cancel = {});

// A GET, or a POST of `postBody` when there is one.
QCoro::Task<HttpAnswer> httpSend(QNetworkRequest request,
                                 std::optional<QByteArray> postBody = std::nullopt,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                 HttpCancel cancel = {});

}  // namespace corvane::app

#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane::app {

// No answer came at all: no connection, or not within the time limit.
class HttpFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpAnswer {
  int status = 0;
  QByteArray body;
  QList<QNetworkReply::RawHeaderPair> headers;

  // A header's value by name, in any case.
  std::optional<QByteArray> header(const QByteArray& name) const;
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

// The app's one network access manager, on the UI thread. Throws HttpFailure when there is no
// application object (before it is made, or while it is being destroyed).
QNetworkAccessManager& network();

// Sends a GET (or a POST of `postBody`) and answers its status, body and headers, whatever the
// status; throws HttpFailure when no answer arrived within `limit`, when `cancel` ended the
// request, or when the network manager went away with the application before the answer.
QCoro::Task<HttpAnswer> httpSend(QNetworkRequest request,
                                 std::optional<QByteArray> postBody = std::nullopt,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt,
                                 HttpCancel cancel = {});

}  // namespace corvane::app

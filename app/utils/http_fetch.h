#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <chrono>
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

// The app's one network access manager, on the UI thread.
QNetworkAccessManager& network();

// Sends a GET (or a POST of `postBody`) and answers its status, body and headers, whatever the
// status; throws HttpFailure when no answer arrived within `limit`.
QCoro::Task<HttpAnswer> httpSend(QNetworkRequest request,
                                 std::optional<QByteArray> postBody = std::nullopt,
                                 std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace corvane::app

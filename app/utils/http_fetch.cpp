#include "app/utils/http_fetch.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace corvane::app {

std::optional<QByteArray> HttpAnswer::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

QNetworkAccessManager& network() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) manager = new QNetworkAccessManager(QCoreApplication::instance());
  return *manager;
}

QCoro::Task<HttpAnswer> httpSend(QNetworkRequest request, std::optional<QByteArray> postBody,
                                 std::optional<std::chrono::milliseconds> limit) {
  QNetworkReply* reply = postBody ? network().post(request, *postBody) : network().get(request);
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(
      reply, [](QNetworkReply* r) { r->deleteLater(); });
  auto timedOut = std::make_shared<bool>(false);
  if (limit) {
    QTimer::singleShot(*limit, reply, [reply, timedOut] {
      *timedOut = true;
      reply->abort();
    });
  }
  if (!reply->isFinished()) {
    auto finished = qCoro(reply).waitForFinished();
    co_await finished;
  }
  if (*timedOut) {
    throw HttpFailure("No answer within " + std::to_string(limit->count()) + " ms");
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) throw HttpFailure(reply->errorString().toStdString());
  co_return HttpAnswer{status.toInt(), reply->readAll(), reply->rawHeaderPairs()};
}

}  // namespace corvane::app

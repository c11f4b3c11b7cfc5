#include "app/utils/http_fetch.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <coroutine>
#include <utility>
#include <vector>

namespace corvane::app {

namespace {

// Resumes the waiting coroutine once the reply has finished, or once it is being destroyed
// before that (its manager going away with the application). Nothing but the reply is kept in
// the awaiter: the waiting frame may be gone before the reply is.
struct ReplyEnd {
  QNetworkReply* reply;

  bool await_ready() const noexcept { return reply->isFinished(); }
  void await_suspend(std::coroutine_handle<> waiting) const {
    auto resumed = std::make_shared<bool>(false);
    const auto resume = [waiting, resumed] {
      if (!std::exchange(*resumed, true)) waiting.resume();
    };
    QObject::connect(reply, &QNetworkReply::finished, reply, resume);
    QObject::connect(reply, &QObject::destroyed, resume);
  }
  void await_resume() const noexcept {}
};

}  // namespace

std::optional<QByteArray> HttpAnswer::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

struct HttpCancel::State {
  bool cancelled = false;
  std::vector<QPointer<QNetworkReply>> inFlight;
};

HttpCancel::HttpCancel() : state_(std::make_shared<State>()) {}

void HttpCancel::cancel() {
  const auto state = state_;
  if (std::exchange(state->cancelled, true)) return;
  // Aborting resumes the senders at once, and they may come back here.
  const auto replies = std::exchange(state->inFlight, {});
  for (const auto& reply : replies) {
    if (reply) reply->abort();
  }
}

bool HttpCancel::isCancelled() const { return state_->cancelled; }

void HttpCancel::track(QNetworkReply* reply) {
  std::erase_if(state_->inFlight,
                [](const QPointer<QNetworkReply>& r) { return !r || r->isFinished(); });
  state_->inFlight.emplace_back(reply);
}

QNetworkAccessManager& network() {
  static QPointer<QNetworkAccessManager> manager;
  if (!manager) {
    if (!QCoreApplication::instance()) throw HttpFailure("No application to send requests from");
    manager = new QNetworkAccessManager(QCoreApplication::instance());
  }
  return *manager;
}

QCoro::Task<HttpAnswer> httpSend(QNetworkRequest request, std::optional<QByteArray> postBody,
                                 std::optional<std::chrono::milliseconds> limit,
                                 HttpCancel cancel) {
  if (cancel.isCancelled()) throw HttpFailure("Request cancelled");
  QNetworkAccessManager& manager = network();
  const QPointer<QNetworkReply> reply =
      postBody ? manager.post(request, *postBody) : manager.get(request);
  const auto release = qScopeGuard([reply] {
    if (reply) reply->deleteLater();
  });
  cancel.track(reply);
  auto timedOut = std::make_shared<bool>(false);
  if (limit) {
    QTimer::singleShot(*limit, reply, [reply, timedOut] {
      *timedOut = true;
      reply->abort();
    });
  }
  // A reply being destroyed is already unreachable through `reply` while it says so.
  ReplyEnd end{reply};
  co_await end;
  if (!reply) throw HttpFailure("The request ended with the application");
  if (cancel.isCancelled()) throw HttpFailure("Request cancelled");
  if (*timedOut) {
    throw HttpFailure("No answer within " + std::to_string(limit->count()) + " ms");
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) throw HttpFailure(reply->errorString().toStdString());
  co_return HttpAnswer{status.toInt(), reply->readAll(), reply->rawHeaderPairs()};
}

}  // namespace corvane::app

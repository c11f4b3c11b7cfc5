#include "app/utils/http_fetch.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkDiskCache>
#include <QPointer>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <coroutine>
#include <utility>
#include <vector>

namespace corvane::app {

namespace {

constexpr qint64 kDiskCacheBytes = 200ll * 1024 * 1024;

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

bool isSocketError(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
      return true;
    default:
      return false;
  }
}

// Answers of web services (signed scrobbles, update checks, repository documents) are not kept
// on disk; only a request that sets its own cache attributes, such as an image's, uses the cache.
void bypassDiskCache(QNetworkRequest& request) {
  if (!request.attribute(QNetworkRequest::CacheLoadControlAttribute).isValid()) {
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
  }
  if (!request.attribute(QNetworkRequest::CacheSaveControlAttribute).isValid()) {
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  }
}

QNetworkReply* start(QNetworkAccessManager& manager, const QByteArray& method,
                     const QNetworkRequest& request, const std::optional<QByteArray>& body) {
  if (method == "GET" && !body) return manager.get(request);
  if (method == "POST") return manager.post(request, body.value_or(QByteArray()));
  if (method == "PUT") return manager.put(request, body.value_or(QByteArray()));
  if (method == "HEAD" && !body) return manager.head(request);
  if (method == "DELETE" && !body) return manager.deleteResource(request);
  return manager.sendCustomRequest(request, method, body.value_or(QByteArray()));
}

}  // namespace

void requireSecureAddress(const QUrl& url) {
  if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) return;
  // The host must be a loopback address itself: a name such as "127.0.0.1.example" only looks
  // like one.
  const QString host = url.host().toLower();
  const bool loopback = host == QStringLiteral("localhost") || QHostAddress(host).isLoopback();
  if (loopback && url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0) return;
  throw InsecureAddressError("Refusing an address without TLS: " + url.toString().toStdString());
}

std::optional<QByteArray> HttpAnswer::header(const QByteArray& name) const {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

QString HttpAnswer::text() const {
  const QString type = QString::fromLatin1(header("Content-Type").value_or(QByteArray())).toLower();
  QString charset;
  const qsizetype at = type.indexOf(QStringLiteral("charset="));
  if (at >= 0) {
    charset = type.mid(at + 8).section(QLatin1Char(';'), 0, 0).trimmed();
    charset.remove(QLatin1Char('"'));
  } else if (type.contains(QStringLiteral("json"))) {
    charset = QStringLiteral("utf-8");
  }
  if (!charset.isEmpty()) {
    QStringDecoder decoder(charset.toLatin1().constData());
    if (decoder.isValid()) return decoder.decode(body);
  }
  return QString::fromLatin1(body);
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

namespace {

QPointer<QNetworkAccessManager>& theManager() {
  static QPointer<QNetworkAccessManager> manager;
  return manager;
}

// The application object whose end has closed the network.
QPointer<QCoreApplication>& closedWith() {
  static QPointer<QCoreApplication> app;
  return app;
}

// The manager's HTTP thread hands its events over through the application object, so the
// thread must stop while that object is still whole: deleted as one of its children, the
// manager waits for a thread that may already be reaching for the half-destroyed application.
// Post routines run first thing in the application object's destructor.
void closeNetwork() {
  closedWith() = QCoreApplication::instance();
  delete theManager().data();
}

}  // namespace

QNetworkAccessManager& network() {
  QPointer<QNetworkAccessManager>& manager = theManager();
  if (!manager) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || closedWith() == app) throw HttpFailure("No application to send requests from");
    manager = new QNetworkAccessManager(app);
    qAddPostRoutine(&closeNetwork);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (!folder.isEmpty()) {
      auto* disk = new QNetworkDiskCache(manager);
      disk->setCacheDirectory(folder + QStringLiteral("/images"));
      disk->setMaximumCacheSize(kDiskCacheBytes);
      manager->setCache(disk);
    }
  }
  return *manager;
}

QCoro::Task<HttpAnswer> httpSend(QByteArray method, QNetworkRequest request,
                                 std::optional<QByteArray> body,
                                 std::optional<std::chrono::milliseconds> limit,
                                 HttpCancel cancel) {
  const QUrl url = request.url();
  if (!url.isValid() || url.scheme().isEmpty()) {
    throw HttpFailure("Invalid address: " + url.toString().toStdString());
  }
  if (cancel.isCancelled()) throw HttpFailure("Request cancelled");
  bypassDiskCache(request);
  const QPointer<QNetworkReply> reply = start(network(), method, request, body);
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
    throw HttpTimeout("No answer within " + std::to_string(limit->count()) + " ms");
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    const std::string message = reply->errorString().toStdString();
    if (isSocketError(reply->error())) throw HttpSocketError(message);
    throw HttpFailure(message);
  }
  co_return HttpAnswer{status.toInt(), reply->readAll(), reply->rawHeaderPairs()};
}

QCoro::Task<HttpAnswer> httpSend(QNetworkRequest request, std::optional<QByteArray> postBody,
                                 std::optional<std::chrono::milliseconds> limit,
                                 HttpCancel cancel) {
  QByteArray method = postBody ? QByteArrayLiteral("POST") : QByteArrayLiteral("GET");
  return httpSend(std::move(method), std::move(request), std::move(postBody), limit,
                  std::move(cancel));
}

}  // namespace corvane::app

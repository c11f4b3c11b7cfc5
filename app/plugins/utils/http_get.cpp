/*
 * Fetches one address with a GET and hands back status, body and content type, or throws. httpGet
 * sends the request through one shared access manager, waits up to the limit, then sorts what went
 * wrong into timeout, socket failure or other failure. HttpResponse::text decodes the body only
 * when a caller asks for it.
 */
#include "app/plugins/utils/http_get.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

#include "app/plugins/utils/async_utils.h"

namespace corvane::app::plugins {

namespace {

QNetworkAccessManager& network() {
  static QNetworkAccessManager* manager = new QNetworkAccessManager();  // lives for the run
  return *manager;
}

// A TLS handshake failure is not in this list, so it reaches the caller of httpGet as a plain
// runtime error.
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

}  // namespace

void requireSecureAddress(const QUrl& url) {
  if (url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0) return;
  const QString host = url.host().toLower();
  const bool loopback = host == QStringLiteral("localhost") || host == QStringLiteral("::1") ||
                        host.startsWith(QStringLiteral("127."));
  if (loopback && url.scheme().compare(QStringLiteral("http"), Qt::CaseInsensitive) == 0) return;
  throw InsecureAddressError("Refusing an address without TLS: " + url.toString().toStdString());
}

QString HttpResponse::text() const {
  const QString type = QString::fromLatin1(contentType).toLower();
  QString charset;
  // For `text/html; charset="UTF-8"; x=1` the eight characters of "charset=" are skipped, the rest
  // is cut at the semicolon and the quotes go, leaving utf-8. A name the decoder does not know
  // falls through to Latin-1.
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

QCoro::Task<HttpResponse> httpGet(QUrl url, std::chrono::milliseconds limit) {
  if (!url.isValid() || url.scheme().isEmpty()) {
    throw std::invalid_argument("Invalid address: " + url.toString().toStdString());
  }
  QNetworkRequest request(url);
  // deleteLater runs on each way out, thrown errors included, and leaves the deletion to the event
  // loop, since the reply may still be delivering its own signals.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      network().get(request), [](QNetworkReply* r) { r->deleteLater(); });
  auto waiting = qCoro(reply.get()).waitForFinished(limit);
  const bool finished = co_await waiting;
  if (!finished) {
    reply->abort();
    throw TimeoutException(limit);
  }
  // Qt also reports an error for a status such as 404. A valid status attribute shows that the
  // server answered, so that case is returned as a response instead of thrown.
  if (reply->error() != QNetworkReply::NoError &&
      !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
    const std::string message = reply->errorString().toStdString();
    if (isSocketError(reply->error())) throw HttpSocketError(message);
    throw std::runtime_error(message);
  }
  HttpResponse response;
  response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  response.body = reply->readAll();
  response.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  co_return response;
}

}  // namespace corvane::app::plugins

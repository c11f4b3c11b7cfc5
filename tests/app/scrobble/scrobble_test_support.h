#pragma once

#include <QCryptographicHash>
#include <QString>
#include <QUrlQuery>
#include <map>
#include <string>

#include "app/services/scrobble/lastfm_api.h"
#include "tests/app/db/dao_fixture.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::scrobble::testing {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;
using db::testing::await;

// The form or query parameters of a recorded request.
inline std::map<QString, QString> paramsOf(const RecordedRequest& request) {
  std::string encoded = request.body;
  if (request.method == "GET") {
    const auto q = request.target.find('?');
    encoded = q == std::string::npos ? "" : request.target.substr(q + 1);
  }
  std::map<QString, QString> params;
  for (const auto& [k, v] :
       QUrlQuery(QString::fromStdString(encoded)).queryItems(QUrl::FullyDecoded)) {
    params[k] = v;
  }
  return params;
}

inline QString md5(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Signed in against a local stand-in for the web service.
inline void signIn(const LoopbackHttpServer& server) {
  LastFmAPI::clearAll();
  LastFmAPI::apiEndpoint = QString::fromStdString(server.url("/2.0/"));
  LastFmAPI::webRoot = QString::fromStdString(server.url(""));
  LastFmAPI::setAPIKey(QStringLiteral("KEY"));
  LastFmAPI::setAPISecret(QStringLiteral("SECRET"));
  LastFmAPI::setSession(QStringLiteral("SESSION"));
  LastFmAPI::isAuthenticated = true;
}

}  // namespace corvane::app::scrobble::testing

#include "app/utils/country_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

#include "app/core/log/named_log.h"

namespace corvane::app {

namespace {

constexpr const char* kLog = "CountryInfoService";

QList<QUrl>& lookupUris() {
  // Public services that answer a plain GET with a JSON object about the caller's address.
  static QList<QUrl> uris = {
      QUrl(QStringLiteral("https://ipwho.is/")),
      QUrl(QStringLiteral("https://api.country.is/")),
      QUrl(QStringLiteral("https://ipapi.co/json/")),
      QUrl(QStringLiteral("http://ip-api.com/json")),
  };
  return uris;
}

// Codes a locale may still carry for countries that were renamed or merged.
QString successorOf(const QString& code) {
  static const QHash<QString, QString> successors = {
      {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
  };
  return successors.value(code, code);
}

}  // namespace

QString CountryInfoService::normalizeCountryCode(const std::optional<QString>& code) {
  const QString upper = code.value_or(QString()).trimmed().toUpper();
  QString letters;
  for (QChar c : upper) {
    if (c >= u'A' && c <= u'Z') letters += c;
  }
  return letters.size() == 2 ? letters : QString();
}

QCoro::Task<std::optional<QString>> CountryInfoService::readCachedCountryCode(
    db::SettingsDAO settingsDao) {
  auto read = settingsDao.getSettingStr(countryCodeKey);
  const QString code = normalizeCountryCode(co_await read);
  if (code.isEmpty()) co_return std::nullopt;
  co_return code;
}

QCoro::Task<QString> CountryInfoService::resolveCountryCodeForPolicyCheck(
    db::SettingsDAO settingsDao) {
  auto cached = readCachedCountryCode(std::move(settingsDao));
  co_return (co_await cached).value_or(QString());
}

QCoro::Task<std::optional<QString>> CountryInfoService::resolveCountryCodeFromDeviceLocale() {
  // Qt reads the system locale itself; nothing to initialise first.
  try {
    const QLocale locale = QLocale::system();
    if (locale.territory() == QLocale::AnyTerritory) co_return std::nullopt;
    const QString code =
        normalizeCountryCode(successorOf(QLocale::territoryToCode(locale.territory())));
    if (code.isEmpty()) co_return std::nullopt;
    co_return code;
  } catch (...) {
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CountryInfoService::fetchFrom(QUrl uri) {
  // A fresh client for each request.
  auto network = std::make_unique<QNetworkAccessManager>();
  QNetworkRequest request(uri);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkReply* reply = network->get(request);
  QTimer::singleShot(lookupTimeout, reply, &QNetworkReply::abort);
  auto finished = qCoro(reply).waitForFinished();
  co_await finished;
  std::unique_ptr<QNetworkReply> owned(reply);

  if (reply->error() != QNetworkReply::NoError) co_return std::nullopt;
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
    co_return std::nullopt;
  const QByteArray body = reply->readAll();
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(body);
  if (utf8.hasError()) co_return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) co_return std::nullopt;
  const QJsonObject answer = doc.object();
  for (const char* name : {"countryCode", "country_code", "country", "countryCode2"}) {
    const QJsonValue value = answer.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) continue;
    if (!value.isString()) co_return std::nullopt;
    const QString code = normalizeCountryCode(value.toString());
    if (code.isEmpty()) co_return std::nullopt;
    co_return code;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CountryInfoService::_fetchCountryCode() {
  for (const QUrl& uri : countryLookupUris()) {
    try {
      auto fetched = fetchFrom(uri);
      if (auto code = co_await fetched) co_return code;
    } catch (...) {
      // a failing endpoint only moves the look-up on
    }
  }
  co_return std::nullopt;
}

QCoro::Task<QString> CountryInfoService::resolveAndCacheCountryCode(db::SettingsDAO settingsDao) {
  std::optional<QString> stored;
  try {
    auto cached = readCachedCountryCode(settingsDao);
    stored = co_await cached;
  } catch (...) {
  }
  auto lookup = _fetchCountryCode();
  const std::optional<QString> found = co_await lookup;
  try {
    if (found) {
      auto write = settingsDao.putSettingStr(countryCodeKey, *found);
      co_await write;
      log::info(kLog, QStringLiteral("Resolved country code: ") + *found);
      co_return *found;
    }
    if (stored) co_return *stored;
    auto write = settingsDao.putSettingStr(countryCodeKey, fallbackCountryCode);
    co_await write;
  } catch (...) {
    if (found) co_return *found;
    if (stored) co_return *stored;
  }
  log::info(kLog, QStringLiteral("Country lookup failed; using fallback country IN"));
  co_return fallbackCountryCode;
}

QList<QUrl> CountryInfoService::countryLookupUris() { return lookupUris(); }

void CountryInfoService::setCountryLookupUris(QList<QUrl> uris) { lookupUris() = std::move(uris); }

}  // namespace corvane::app

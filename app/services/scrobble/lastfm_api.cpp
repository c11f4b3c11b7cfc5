/*
 * Talks to the Last.fm web API: signs requests, obtains a session, reports plays and reads a
 * user's recommendations. Signed calls pass their parameters through `signedParams` and
 * `encodeParams` to `httpSend`, then interpret the JSON answer. Login runs in order:
 * `fetchRequestToken`, the page from `getAuthUrl`, then `fetchSessionKey`, which stores the
 * session and username that later calls read. Login and recommendation calls report failure by
 * throwing, while `scrobble` turns it into an outcome telling the caller whether to retry, log in
 * again or give up. `ScrobbleTrack` also converts plays to and from their stored JSON form.
 */
#include "app/services/scrobble/lastfm_api.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonParseError>
#include <QJsonValue>
#include <QNetworkRequest>
#include <QUrl>
#include <algorithm>
#include <exception>

#include "app/core/log/named_log.h"
#include "app/utils/http_fetch.h"

namespace corvane::app::scrobble {
namespace {
constexpr char kLastfmApiLog[] = "LastFM API";
const QString kNotInitialized = QStringLiteral("LastFM API not initialized.");

bool present(const std::optional<QString>& value) { return value.has_value(); }

// An empty value leaves the slot as it was, so a setter cannot erase a credential; `clearKeys` and
// `clearAll` do that.
void setIfNotEmpty(std::optional<QString>& slot, const QString& value) {
  if (!value.isEmpty()) slot = value;
}

// Encodes names as well as values, so indexed names and separators inside a value survive:
// `artist[0]` with `AC/DC` becomes `artist%5B0%5D=AC%2FDC`. The same text serves as a GET query
// and as a POST form body.
QByteArray encodeParams(const LastFmParams& params) {
  QByteArray out;
  for (const auto& [key, value] : params) {
    if (!out.isEmpty()) out += '&';
    out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
  }
  return out;
}

QNetworkRequest endpointRequest(const std::optional<QByteArray>& query) {
  QUrl url(LastFmAPI::apiEndpoint);
  // The query is percent-encoded by now, and strict parsing takes it as such instead of trying to
  // correct it.
  if (query) url.setQuery(QString::fromLatin1(*query), QUrl::StrictMode);
  QNetworkRequest request(url);
  return request;
}

// Signs the parameters as they stand, then adds the answer format, which is not signed.
LastFmParams signedParams(LastFmParams params, const QString& secret) {
  // The signature is computed before `append` runs, so it does not cover itself. Any further
  // parameter must be in the list before this line, or the signature will not match what is sent.
  params.append({QStringLiteral("api_sig"), LastFmAPI::generateApiSig(params, secret)});
  params.append({QStringLiteral("format"), QStringLiteral("json")});
  return params;
}

// The arguments are taken by value so that the coroutine's frame owns them while it is suspended;
// the caller's temporaries may be gone by then.
QCoro::Task<HttpAnswer> signedGet(LastFmParams params, QString secret) {
  auto request = endpointRequest(encodeParams(signedParams(std::move(params), secret)));
  auto answer = httpSend(request, std::nullopt, std::nullopt);
  co_return co_await answer;
}

QCoro::Task<HttpAnswer> signedPost(LastFmParams params, QString secret) {
  QNetworkRequest request = endpointRequest(std::nullopt);
  request.setHeader(QNetworkRequest::ContentTypeHeader,
                    QStringLiteral("application/x-www-form-urlencoded"));
  // The parameters travel in the body, leaving the URL without a query. Unlike the GET helper,
  // this one passes its own time limit.
  auto answer = httpSend(request, encodeParams(signedParams(std::move(params), secret)),
                         LastFmAPI::postTimeout);
  co_return co_await answer;
}

// The HTTP status is not looked at here. An API error sent as a JSON object passes through, and
// the login calls notice it by the missing `token` or `session` member.
QJsonObject decodeObject(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    throw LastFmException(QStringLiteral("Invalid JSON answer: ") + error.errorString());
  }
  if (!document.isObject()) throw LastFmException(QStringLiteral("The answer is not an object"));
  return document.object();
}

// Gives a string without its quotes and any other value as compact JSON, for logging and for
// reading codes; a missing value reads as `null`.
QString lastfmApiTextOf(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isUndefined() || value.isNull()) return QStringLiteral("null");
  // `QJsonDocument` holds an array or an object, not a bare value, so the value is wrapped in an
  // array and the brackets are cut off: 9 becomes `[9]`, then `9`.
  return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
      .mid(1)
      .chopped(1);
}

// Maps the API's error code to what the caller should do next. A code that cannot be read stays -1
// and, like any unlisted code, ends as `rejected`, which means sending the same plays again is not
// expected to help.
ScrobbleOutcome classifyError(const QJsonValue& errorValue, const QJsonValue& message) {
  int code = -1;
  // Accepts the code as a whole number or as text: 9 and `"9"` both give 9, while 9.5 fails this
  // test and the text conversion too, leaving -1.
  if (errorValue.isDouble() && errorValue.toDouble() == static_cast<int>(errorValue.toDouble())) {
    code = errorValue.toInt();
  } else {
    bool ok = false;
    const int parsed = lastfmApiTextOf(errorValue).toInt(&ok);
    if (ok) code = parsed;
  }
  log::info(kLastfmApiLog,
            QStringLiteral("API error %1: %2").arg(code).arg(lastfmApiTextOf(message)));
  switch (code) {
    case 4:
    case 9:
    case 10:
    case 14:
    case 15:
    case 26:
      return ScrobbleOutcome::authFailed;
    case 8:
    case 11:
    case 16:
    case 29:
      return ScrobbleOutcome::retryable;
    default:
      return ScrobbleOutcome::rejected;
  }
}
}  // namespace

// ---- ScrobbleTrack ------------------------------------------------------------------------

ScrobbleTrack ScrobbleTrack::create(QString artist, QString trackName, qint64 timestamp,
                                    std::optional<QString> album, std::optional<qint64> duration,
                                    bool chosenByUser) {
  // Zero stands for "now". The clock gives milliseconds and the API takes whole seconds, so
  // 1700000000999 becomes 1700000000.
  if (timestamp == 0) timestamp = QDateTime::currentMSecsSinceEpoch() / 1000;
  return {std::move(artist), std::move(trackName), timestamp, std::move(album),
          duration,          chosenByUser};
}

// `index` is the play's position in the batch and ties its fields together: the third play is sent
// as `artist[2]`, `track[2]`, `timestamp[2]`. Absent optional fields are left out rather than sent
// empty.
LastFmParams ScrobbleTrack::toParams(int index) const {
  const QString i = QStringLiteral("[%1]").arg(index);
  LastFmParams params{{QStringLiteral("artist") + i, artist},
                      {QStringLiteral("track") + i, trackName},
                      {QStringLiteral("timestamp") + i, QString::number(timestamp)}};
  if (album) params.append({QStringLiteral("album") + i, *album});
  if (duration) params.append({QStringLiteral("duration") + i, QString::number(*duration)});
  // Sent just for plays the user did not choose; leaving it out stands for true.
  if (!chosenByUser) params.append({QStringLiteral("chosenByUser") + i, QStringLiteral("0")});
  return params;
}

// Absent album and duration are written as JSON null, so the keys are present either way. A new
// field has to be added here, in `toJson` and in `fromMap` alike.
QJsonObject ScrobbleTrack::toMap() const {
  QJsonObject map;
  map.insert(QStringLiteral("artist"), artist);
  map.insert(QStringLiteral("trackName"), trackName);
  map.insert(QStringLiteral("timestamp"), timestamp);
  map.insert(QStringLiteral("album"), album ? QJsonValue(*album) : QJsonValue());
  map.insert(QStringLiteral("duration"), duration ? QJsonValue(*duration) : QJsonValue());
  map.insert(QStringLiteral("chosenByUser"), chosenByUser);
  return map;
}

QString ScrobbleTrack::toJson() const {
  // Members in the stored order: QJsonObject would sort them.
  const auto text = [](const QString& s) {
    // Lets Qt do the quoting and escaping: the text `a"b` is serialized as `["a\"b"]`, and
    // dropping the brackets leaves a finished JSON string with its quotes.
    return QString::fromUtf8(QJsonDocument(QJsonArray{s}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
  };
  QString json = QStringLiteral("{\"artist\":") + text(artist) + QStringLiteral(",\"trackName\":") +
                 text(trackName) + QStringLiteral(",\"timestamp\":") + QString::number(timestamp) +
                 QStringLiteral(",\"album\":") + (album ? text(*album) : QStringLiteral("null")) +
                 QStringLiteral(",\"duration\":") +
                 (duration ? QString::number(*duration) : QStringLiteral("null")) +
                 QStringLiteral(",\"chosenByUser\":") +
                 (chosenByUser ? QStringLiteral("true") : QStringLiteral("false")) +
                 QLatin1Char('}');
  return json;
}

// Reads back what `toMap` and `toJson` write. Every member is checked before the track is filled,
// and a wrong type throws `std::invalid_argument`, not `LastFmException`. A stored timestamp of 0
// is kept, unlike in `create`.
ScrobbleTrack ScrobbleTrack::fromMap(const QJsonObject& map) {
  const auto fail = [](const char* what) {
    throw std::invalid_argument(std::string("Not a stored play: ") + what);
  };
  const QJsonValue artist = map.value(QStringLiteral("artist"));
  const QJsonValue trackName = map.value(QStringLiteral("trackName"));
  const QJsonValue timestamp = map.value(QStringLiteral("timestamp"));
  const QJsonValue album = map.value(QStringLiteral("album"));
  const QJsonValue duration = map.value(QStringLiteral("duration"));
  const QJsonValue chosen = map.value(QStringLiteral("chosenByUser"));
  const auto isInteger = [](const QJsonValue& v) {
    // `toInteger` gives 0 for a number with a fraction, so 12.5 is compared with 0 and refused,
    // while 12.0 passes as 12.
    return v.isDouble() && v.toDouble() == static_cast<double>(v.toInteger());
  };
  if (!artist.isString()) fail("artist");
  if (!trackName.isString()) fail("trackName");
  if (!isInteger(timestamp)) fail("timestamp");
  if (!chosen.isBool()) fail("chosenByUser");
  // Null and missing count alike as "not known"; any other wrong type is still refused below.
  const bool albumAbsent = album.isNull() || album.isUndefined();
  const bool durationAbsent = duration.isNull() || duration.isUndefined();
  if (!albumAbsent && !album.isString()) fail("album");
  if (!durationAbsent && !isInteger(duration)) fail("duration");
  ScrobbleTrack track;
  track.artist = artist.toString();
  track.trackName = trackName.toString();
  track.timestamp = timestamp.toInteger();
  if (!albumAbsent) track.album = album.toString();
  if (!durationAbsent) track.duration = duration.toInteger();
  track.chosenByUser = chosen.toBool();
  return track;
}

// ---- credentials --------------------------------------------------------------------------

void LastFmAPI::setAPIKey(const QString& key) { setIfNotEmpty(apiKey_, key); }
void LastFmAPI::setAPISecret(const QString& secret) { setIfNotEmpty(apiSecret_, secret); }
void LastFmAPI::setSession(const QString& session) { setIfNotEmpty(session_, session); }
void LastFmAPI::setUsername(const QString& name) { setIfNotEmpty(username_, name); }

// The username stays, since it is not a credential; `clearAll` drops it too. Without a session,
// `scrobble` answers `authFailed` and `updateNowPlaying` does nothing until one is set again.
void LastFmAPI::clearKeys() {
  apiKey_.reset();
  apiSecret_.reset();
  session_.reset();
  isAuthenticated = false;
}

void LastFmAPI::clearAll() {
  clearKeys();
  username_.reset();
}

// ---- signing ------------------------------------------------------------------------------

QString LastFmAPI::generateApiSig(const LastFmParams& params, const QString& secret) {
  // Sorts a copy, so the request keeps its own parameter order. The order is by character, not by
  // number: `artist[10]` comes before `artist[1]`, because `0` sorts before `]`.
  LastFmParams sorted = params;
  // QString's operator< compares UTF-16 code units.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  QString text;
  // Names and values are joined with no separators and without percent-encoding, then the secret
  // follows. Signing the encoded form would give a different hash for any value with a space or an
  // accent.
  for (const auto& [key, value] : sorted) text += key + value;
  text += secret;
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// ---- authentication -----------------------------------------------------------------------

QCoro::Task<QString> LastFmAPI::fetchRequestToken() {
  // Checked outside the `try`, so a missing key throws without being logged as a failed fetch.
  if (!present(apiKey_) || !present(apiSecret_)) throw LastFmException(kNotInitialized);
  try {
    auto sending = signedGet({{QStringLiteral("method"), QStringLiteral("auth.getToken")},
                              {QStringLiteral("api_key"), *apiKey_}},
                             *apiSecret_);
    const HttpAnswer answer = co_await sending;
    const QJsonObject object = decodeObject(answer.body);
    if (!object.contains(QStringLiteral("token"))) {
      throw LastFmException(QStringLiteral("Failed to retrieve authentication token"));
    }
    co_return object.value(QStringLiteral("token")).toString();
  } catch (const std::exception& e) {
    log::info(kLastfmApiLog,
              QStringLiteral("Error fetching request token: ") + QString::fromUtf8(e.what()));
    // Rethrows the original exception, so callers can still tell a network failure from a
    // `LastFmException`.
    throw;
  }
}

QString LastFmAPI::getAuthUrl(const QString& token) {
  if (!present(apiKey_)) throw LastFmException(kNotInitialized);
  return webRoot + QStringLiteral("/api/auth/?api_key=") + *apiKey_ + QStringLiteral("&token=") +
         token;
}

// Exchanges a token the user has approved on the `getAuthUrl` page for a lasting session, stores
// it and also returns the name and key for the caller to keep.
QCoro::Task<QMap<QString, QString>> LastFmAPI::fetchSessionKey(QString token) {
  if (!present(apiKey_) || !present(apiSecret_)) throw LastFmException(kNotInitialized);
  try {
    auto sending = signedGet({{QStringLiteral("method"), QStringLiteral("auth.getSession")},
                              {QStringLiteral("api_key"), *apiKey_},
                              {QStringLiteral("token"), token}},
                             *apiSecret_);
    const HttpAnswer answer = co_await sending;
    const QJsonObject object = decodeObject(answer.body);
    if (!object.contains(QStringLiteral("session"))) {
      throw LastFmException(QStringLiteral("Failed to retrieve session key"));
    }
    // A `session` that is not an object becomes an empty one here, so its members fail the string
    // test below.
    const QJsonObject session = object.value(QStringLiteral("session")).toObject();
    const QJsonValue key = session.value(QStringLiteral("key"));
    const QJsonValue name = session.value(QStringLiteral("name"));
    // Both values are checked before either is stored, so a half-complete answer leaves the
    // current login untouched.
    if (!key.isString() || !name.isString()) {
      throw LastFmException(QStringLiteral("Failed to retrieve session key"));
    }
    setSession(key.toString());
    setUsername(name.toString());
    isAuthenticated = true;
    co_return QMap<QString, QString>{{QStringLiteral("name"), name.toString()},
                                     {QStringLiteral("key"), key.toString()}};
  } catch (const std::exception& e) {
    log::info(kLastfmApiLog,
              QStringLiteral("Error fetching session key: ") + QString::fromUtf8(e.what()));
    throw;
  }
}

// ---- scrobbling ---------------------------------------------------------------------------

QCoro::Task<> LastFmAPI::updateNowPlaying(ScrobbleTrack track) {
  // The notice is optional, so being logged out ends it quietly instead of raising an error as the
  // login calls do.
  if (!present(apiKey_) || !present(apiSecret_) || !present(session_)) co_return;
  // This call describes a single track, so the names carry no index and `toParams` is not used;
  // the timestamp is not sent.
  LastFmParams params{{QStringLiteral("method"), QStringLiteral("track.updateNowPlaying")},
                      {QStringLiteral("artist"), track.artist},
                      {QStringLiteral("track"), track.trackName},
                      {QStringLiteral("api_key"), *apiKey_},
                      {QStringLiteral("sk"), *session_}};
  if (track.album) params.append({QStringLiteral("album"), *track.album});
  if (track.duration) params.append({QStringLiteral("duration"), QString::number(*track.duration)});
  try {
    auto sending = signedPost(std::move(params), *apiSecret_);
    // The answer is not examined. A failed request is logged below and does not reach the caller.
    co_await sending;
  } catch (const std::exception& e) {
    log::info(kLastfmApiLog,
              QStringLiteral("updateNowPlaying failed: ") + QString::fromUtf8(e.what()));
  }
}

// Sends up to 50 plays in one request and returns one outcome for the whole batch; failures of the
// request itself do not throw.
QCoro::Task<ScrobbleOutcome> LastFmAPI::scrobble(QList<ScrobbleTrack> batch) {
  // Comes before the empty-batch test, so without a session even an empty batch gives
  // `authFailed`.
  if (!present(apiKey_) || !present(apiSecret_) || !present(session_)) {
    co_return ScrobbleOutcome::authFailed;
  }
  if (batch.isEmpty()) co_return ScrobbleOutcome::success;
  // A batch of 51 is refused whole, without sending anything; the caller has to split it.
  if (batch.size() > 50) co_return ScrobbleOutcome::rejected;

  LastFmParams params{{QStringLiteral("method"), QStringLiteral("track.scrobble")},
                      {QStringLiteral("api_key"), *apiKey_},
                      {QStringLiteral("sk"), *session_}};
  for (int i = 0; i < batch.size(); ++i) params.append(batch[i].toParams(i));

  HttpAnswer answer;
  try {
    auto sending = signedPost(std::move(params), *apiSecret_);
    answer = co_await sending;
  } catch (const std::exception& e) {
    log::info(kLastfmApiLog,
              QStringLiteral("Scrobble request failed: ") + QString::fromUtf8(e.what()));
    // No answer arrived, so the plays may be sent again later.
    co_return ScrobbleOutcome::retryable;
  }

  // Stays empty for broken JSON and for JSON that is not an object, so one test below covers both.
  // `decodeObject` would throw here instead of giving an outcome.
  std::optional<QJsonObject> object;
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
  if (error.error == QJsonParseError::NoError && document.isObject()) object = document.object();

  const QString errorKey = QStringLiteral("error");
  if (answer.status != 200 || !object) {
    // An API error code says more than the HTTP status and wins over it: status 403 with error 9
    // gives `authFailed`, where the status alone would give `rejected`.
    if (object && object->contains(errorKey)) {
      co_return classifyError(object->value(errorKey), object->value(QStringLiteral("message")));
    }
    log::info(kLastfmApiLog,
              QStringLiteral("HTTP %1: %2").arg(answer.status).arg(QString::fromUtf8(answer.body)));
    // With no error code to go by, the status decides: 503 and 429 are worth a retry, while 404,
    // or 200 with an unreadable body, is not.
    co_return (answer.status >= 500 || answer.status == 429) ? ScrobbleOutcome::retryable
                                                             : ScrobbleOutcome::rejected;
  }
  // An error can also arrive with status 200, so success is not assumed before this test.
  if (object->contains(errorKey)) {
    co_return classifyError(object->value(errorKey), object->value(QStringLiteral("message")));
  }
  // Each `toObject` yields an empty object when a level is missing, so the counts are then logged
  // as `null`. They do not affect the outcome: 3 accepted and 2 ignored is still `success`.
  const QJsonObject attr = object->value(QStringLiteral("scrobbles"))
                               .toObject()
                               .value(QStringLiteral("@attr"))
                               .toObject();
  log::info(kLastfmApiLog, QStringLiteral("Accepted: ") +
                               lastfmApiTextOf(attr.value(QStringLiteral("accepted"))) +
                               QStringLiteral(", ignored: ") +
                               lastfmApiTextOf(attr.value(QStringLiteral("ignored"))));
  co_return ScrobbleOutcome::success;
}

// ---- recommendations ----------------------------------------------------------------------

QCoro::Task<QJsonDocument> LastFmAPI::getUserRecommendedList() {
  // Needs a username but no session, as the request goes to the website under `webRoot` and is not
  // signed.
  if (!present(apiKey_) || !present(username_)) throw LastFmException(kNotInitialized);
  QNetworkRequest request(QUrl(webRoot + QStringLiteral("/player/station/user/") +
                               QString::fromLatin1(QUrl::toPercentEncoding(*username_)) +
                               QStringLiteral("/recommended")));
  auto sending = httpSend(request, std::nullopt, std::nullopt);
  const HttpAnswer answer = co_await sending;
  if (answer.status != 200) {
    throw LastFmException(QStringLiteral("Failed to fetch user recommended list"));
  }
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(answer.body, &error);
  if (error.error != QJsonParseError::NoError) {
    throw LastFmException(QStringLiteral("Invalid JSON answer: ") + error.errorString());
  }
  // The document is handed over without checking its shape, so an array is accepted here, unlike
  // in `decodeObject`.
  co_return document;
}

}  // namespace corvane::app::scrobble

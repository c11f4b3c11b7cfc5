/*
 * Determines a two-letter country code from three sources: the settings, the device locale and a
 * list of web look-ups. Codes from all three pass through normalizeCountryCode, so callers get
 * either two capital letters or nothing. resolveAndCacheCountryCode joins the settings and the
 * look-ups, asking the web first and using the stored code only when that fails. The locale route
 * stands by itself and stores nothing. A fixed table serves the choice of a country and the search
 * by code.
 */
#include "app/utils/country_info.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTimer>
#include <memory>

#include <qcoro/qcoronetworkreply.h>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/utils/http_fetch.h"

namespace corvane::app {

namespace {

constexpr const char* kCountryInfoLog = "CountryInfoService";

// Hands out a reference to the one list in the process, which is how setCountryLookupUris can
// replace it.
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
  // The keys are upper case and compared exactly, so callers upper-case the code first. A code
  // without a successor comes back unchanged.
  static const QHash<QString, QString> successors = {
      {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"},
  };
  return successors.value(code, code);
}

// The locale as the platform names it. Qt's own locale drops a country it does not know, and a
// withdrawn code is exactly such a country, so on Unix the name is read where Qt reads it.
QString deviceLocaleName() {
#ifndef Q_OS_WIN
  // The first non-empty variable wins, in the POSIX order of precedence. With LC_ALL unset,
  // LC_MESSAGES=de_DE.UTF-8 beats LANG=en_US.UTF-8. A value of "C" also wins and then yields no
  // country.
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty()) return value;
  }
#endif
  return QLocale::system().name();
}

}  // namespace

QCoro::Task<std::optional<QString>> CountryInfoService::readCachedCountryCode(
    db::SettingsDAO settingsDao) {
  auto read = settingsDao.getSettingStr(countryCodeKey);
  // A missing setting and an unusable one both normalise to the empty text, so they end alike as
  // no value.
  const QString code = normalizeCountryCode(co_await read);
  if (code.isEmpty()) co_return std::nullopt;
  co_return code;
}

QCoro::Task<QString> CountryInfoService::resolveCountryCodeForPolicyCheck(
    db::SettingsDAO settingsDao) {
  // The read is not wrapped in logged here, so an exception from it reaches the caller, while a
  // missing code becomes the empty text.
  auto cached = readCachedCountryCode(std::move(settingsDao));
  co_return (co_await cached).value_or(QString());
}

std::optional<QString> CountryInfoService::countryCodeOfLocaleName(const QString& localeName) {
  // Encoding and modifier ("fr_FR.UTF-8@euro") say nothing about the country.
  QString name = localeName.trimmed();
  // left returns the whole text for a position of -1 or one past the end, so either mark may be
  // missing. "ca_ES@valencia" has no dot and is cut at 5 to "ca_ES". In "fr_FR.UTF-8@euro" the dot
  // cuts to "fr_FR", and the @ position of 11 then changes nothing.
  name = name.left(name.indexOf(u'.')).left(name.indexOf(u'@'));
  const QStringList parts = name.split(QRegularExpression(QStringLiteral("[-_]")));
  // Part 0 is the language, so a bare "de" or "C" never enters the loop. The first later part that
  // is not four characters long decides alone: "zh_Hans_CN" gives CN, and "en_US_POSIX" stops at
  // US.
  for (qsizetype i = 1; i < parts.size(); ++i) {
    if (parts[i].size() == 4) continue;  // a script such as Hans
    // The successor is looked up before normalising: "fr_zr" becomes ZR, then CD. A numeric region
    // such as the one in "es_419" loses all its characters and gives no country.
    const QString code = normalizeCountryCode(successorOf(parts[i].toUpper()));
    if (code.isEmpty()) return std::nullopt;
    return code;
  }
  return std::nullopt;
}

QCoro::Task<std::optional<QString>> CountryInfoService::resolveCountryCodeFromDeviceLocale() {
  try {
    co_return countryCodeOfLocaleName(deviceLocaleName());
  } catch (...) {
    // no locale to go by: the caller falls back to its other sources
    log::error(kCountryInfoLog, QStringLiteral("Reading the device locale failed: "),
               std::current_exception());
  }
  co_return std::nullopt;
}

const QList<CountryEntry>& CountryInfoService::countries() {
  // Built once on first use and never changed, so references to it stay valid until the program
  // ends.
  static const QList<CountryEntry> table = {
      {"Afghanistan", "AF"},
      {"Albania", "AL"},
      {"Algeria", "DZ"},
      {"Andorra", "AD"},
      {"Angola", "AO"},
      {"Antigua and Barbuda", "AG"},
      {"Argentina", "AR"},
      {"Armenia", "AM"},
      {"Australia", "AU"},
      {"Austria", "AT"},
      {"Azerbaijan", "AZ"},
      {"Bahamas", "BS"},
      {"Bahrain", "BH"},
      {"Bangladesh", "BD"},
      {"Barbados", "BB"},
      {"Belarus", "BY"},
      {"Belgium", "BE"},
      {"Belize", "BZ"},
      {"Benin", "BJ"},
      {"Bhutan", "BT"},
      {"Bolivia", "BO"},
      {"Bosnia and Herzegovina", "BA"},
      {"Botswana", "BW"},
      {"Brazil", "BR"},
      {"Brunei", "BN"},
      {"Bulgaria", "BG"},
      {"Burkina Faso", "BF"},
      {"Burundi", "BI"},
      {"Cabo Verde", "CV"},
      {"Cambodia", "KH"},
      {"Cameroon", "CM"},
      {"Canada", "CA"},
      {"Central African Republic", "CF"},
      {"Chad", "TD"},
      {"Chile", "CL"},
      {"China", "CN"},
      {"Colombia", "CO"},
      {"Comoros", "KM"},
      {"Congo", "CG"},
      {"Costa Rica", "CR"},
      {"Croatia", "HR"},
      {"Cuba", "CU"},
      {"Cyprus", "CY"},
      {"Czechia", "CZ"},
      {"Denmark", "DK"},
      {"Djibouti", "DJ"},
      {"Dominica", "DM"},
      {"Dominican Republic", "DO"},
      {"Ecuador", "EC"},
      {"Egypt", "EG"},
      {"El Salvador", "SV"},
      {"Equatorial Guinea", "GQ"},
      {"Eritrea", "ER"},
      {"Estonia", "EE"},
      {"Eswatini", "SZ"},
      {"Ethiopia", "ET"},
      {"Fiji", "FJ"},
      {"Finland", "FI"},
      {"France", "FR"},
      {"Gabon", "GA"},
      {"Gambia", "GM"},
      {"Georgia", "GE"},
      {"Germany", "DE"},
      {"Ghana", "GH"},
      {"Greece", "GR"},
      {"Grenada", "GD"},
      {"Guatemala", "GT"},
      {"Guinea", "GN"},
      {"Guinea-Bissau", "GW"},
      {"Guyana", "GY"},
      {"Haiti", "HT"},
      {"Honduras", "HN"},
      {"Hungary", "HU"},
      {"Iceland", "IS"},
      {"India", "IN"},
      {"Indonesia", "ID"},
      {"Iran", "IR"},
      {"Iraq", "IQ"},
      {"Ireland", "IE"},
      {"Israel", "IL"},
      {"Italy", "IT"},
      {"Jamaica", "JM"},
      {"Japan", "JP"},
      {"Jordan", "JO"},
      {"Kazakhstan", "KZ"},
      {"Kenya", "KE"},
      {"Kiribati", "KI"},
      {"Korea, North", "KP"},
      {"Korea, South", "KR"},
      {"Kosovo", "XK"},
      {"Kuwait", "KW"},
      {"Kyrgyzstan", "KG"},
      {"Laos", "LA"},
      {"Latvia", "LV"},
      {"Lebanon", "LB"},
      {"Lesotho", "LS"},
      {"Liberia", "LR"},
      {"Libya", "LY"},
      {"Liechtenstein", "LI"},
      {"Lithuania", "LT"},
      {"Luxembourg", "LU"},
      {"Madagascar", "MG"},
      {"Malawi", "MW"},
      {"Malaysia", "MY"},
      {"Maldives", "MV"},
      {"Mali", "ML"},
      {"Malta", "MT"},
      {"Marshall Islands", "MH"},
      {"Mauritania", "MR"},
      {"Mauritius", "MU"},
      {"Mexico", "MX"},
      {"Micronesia", "FM"},
      {"Moldova", "MD"},
      {"Monaco", "MC"},
      {"Mongolia", "MN"},
      {"Montenegro", "ME"},
      {"Morocco", "MA"},
      {"Mozambique", "MZ"},
      {"Myanmar", "MM"},
      {"Namibia", "NA"},
      {"Nauru", "NR"},
      {"Nepal", "NP"},
      {"Netherlands", "NL"},
      {"New Zealand", "NZ"},
      {"Nicaragua", "NI"},
      {"Niger", "NE"},
      {"Nigeria", "NG"},
      {"North Macedonia", "MK"},
      {"Norway", "NO"},
      {"Oman", "OM"},
      {"Pakistan", "PK"},
      {"Palau", "PW"},
      {"Palestine", "PS"},
      {"Panama", "PA"},
      {"Papua New Guinea", "PG"},
      {"Paraguay", "PY"},
      {"Peru", "PE"},
      {"Philippines", "PH"},
      {"Poland", "PL"},
      {"Portugal", "PT"},
      {"Qatar", "QA"},
      {"Romania", "RO"},
      {"Russia", "RU"},
      {"Rwanda", "RW"},
      {"Saint Kitts and Nevis", "KN"},
      {"Saint Lucia", "LC"},
      {"Saint Vincent and the Grenadines", "VC"},
      {"Samoa", "WS"},
      {"San Marino", "SM"},
      {"Sao Tome and Principe", "ST"},
      {"Saudi Arabia", "SA"},
      {"Senegal", "SN"},
      {"Serbia", "RS"},
      {"Seychelles", "SC"},
      {"Sierra Leone", "SL"},
      {"Singapore", "SG"},
      {"Slovakia", "SK"},
      {"Slovenia", "SI"},
      {"Solomon Islands", "SB"},
      {"Somalia", "SO"},
      {"South Africa", "ZA"},
      {"South Sudan", "SS"},
      {"Spain", "ES"},
      {"Sri Lanka", "LK"},
      {"Sudan", "SD"},
      {"Suriname", "SR"},
      {"Sweden", "SE"},
      {"Switzerland", "CH"},
      {"Syria", "SY"},
      {"Taiwan", "TW"},
      {"Tajikistan", "TJ"},
      {"Tanzania", "TZ"},
      {"Thailand", "TH"},
      {"Timor-Leste", "TL"},
      {"Togo", "TG"},
      {"Tonga", "TO"},
      {"Trinidad and Tobago", "TT"},
      {"Tunisia", "TN"},
      {"Turkey", "TR"},
      {"Turkmenistan", "TM"},
      {"Tuvalu", "TV"},
      {"Uganda", "UG"},
      {"Ukraine", "UA"},
      {"United Arab Emirates", "AE"},
      {"United Kingdom", "GB"},
      {"United States", "US"},
      {"Uruguay", "UY"},
      {"Uzbekistan", "UZ"},
      {"Vanuatu", "VU"},
      {"Vatican City", "VA"},
      {"Venezuela", "VE"},
      {"Vietnam", "VN"},
      {"Yemen", "YE"},
      {"Zambia", "ZM"},
      {"Zimbabwe", "ZW"},
  };
  return table;
}

std::optional<CountryEntry> CountryInfoService::countryForCode(const QString& code) {
  // Codes are compared exactly, so the argument must already be in normal form: "DE" finds
  // Germany, "de" finds nothing.
  for (const CountryEntry& entry : countries()) {
    if (entry.code == code) return entry;
  }
  return std::nullopt;
}

// Unusable answers return no value, while timeouts and connection failures leave as exceptions
// from httpSend. _fetchCountryCode treats both as a reason to go on to the next address.
QCoro::Task<std::optional<QString>> CountryInfoService::fetchFrom(QUrl uri) {
  QNetworkRequest request(uri);
  // Redirects are followed, but not from https down to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  auto sending = httpSend(request, std::nullopt, lookupTimeout);
  const HttpAnswer reply = co_await sending;
  if (reply.status != 200) co_return std::nullopt;
  const QByteArray& body = reply.body;
  // Stateless makes a character cut off at the end of the body an error instead of keeping it for
  // a further call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(body);
  // Can only be asked after the line above, because the decoding runs when its result is converted
  // to QString.
  if (utf8.hasError()) co_return std::nullopt;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
  if (!doc.isObject()) co_return std::nullopt;
  const QJsonObject answer = doc.object();
  // The order matters, as the first name with a non-null value decides. For {"country": "Germany",
  // "country_code": "DE"} the code is found before "country", whose seven letters would normalise
  // to nothing.
  for (const char* name : {"countryCode", "country_code", "country", "countryCode2"}) {
    const QJsonValue value = answer.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull()) continue;
    // A present value of the wrong type, or one that is no code, ends this answer without trying
    // the remaining names.
    if (!value.isString()) co_return std::nullopt;
    const QString code = normalizeCountryCode(value.toString());
    if (code.isEmpty()) co_return std::nullopt;
    co_return code;
  }
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> CountryInfoService::_fetchCountryCode() {
  // The loop walks its own copy of the list, so `uri` stays valid across the co_await even if
  // setCountryLookupUris is called meanwhile. Addresses are asked one after another; with the four
  // defaults at up to 8000 ms each, a complete failure can take about 32 seconds.
  for (const QUrl& uri : countryLookupUris()) {
    // A failing endpoint only moves the look-up on.
    auto fetched = logged(kCountryInfoLog, uri.host() + QStringLiteral(" did not give a country: "),
                          fetchFrom(uri));
    // Flattens two levels: the outer optional is empty when the fetch failed, the inner one when
    // the answer held no country. Either way the loop goes on.
    if (auto code = (co_await fetched).value_or(std::nullopt)) co_return code;
  }
  co_return std::nullopt;
}

QCoro::Task<QString> CountryInfoService::resolveAndCacheCountryCode(db::SettingsDAO settingsDao) {
  // Passes a copy of settingsDao, because the writes below still need it.
  auto cached = logged(kCountryInfoLog, QStringLiteral("Reading the stored country failed: "),
                       readCachedCountryCode(settingsDao));
  // A failed read counts as nothing stored and does not stop the look-up.
  const std::optional<QString> stored = (co_await cached).value_or(std::nullopt);
  auto lookup = _fetchCountryCode();
  const std::optional<QString> found = co_await lookup;
  const QString storingFailed = QStringLiteral("Storing the country failed: ");
  if (found) {
    auto write =
        logged(kCountryInfoLog, storingFailed, settingsDao.putSettingStr(countryCodeKey, *found));
    // A failed write only drops this log line; the country found is returned all the same.
    if (co_await write)
      log::info(kCountryInfoLog, QStringLiteral("Resolved country code: ") + *found);
    co_return *found;
  }
  // The setting is not rewritten here: a stored " de " is returned as "DE" and stays as it was.
  if (stored) co_return *stored;
  // Once stored, the fallback reads like any other code, so resolveCountryCodeForPolicyCheck
  // answers "IN" from then on. A later call here still asks the web first and overwrites it on
  // success.
  auto write = logged(kCountryInfoLog, storingFailed,
                      settingsDao.putSettingStr(countryCodeKey, fallbackCountryCode));
  co_await write;
  log::info(kCountryInfoLog, QStringLiteral("Country lookup failed; using fallback country IN"));
  co_return fallbackCountryCode;
}

// Returns a copy, so changing the result does not affect the configured list.
QList<QUrl> CountryInfoService::countryLookupUris() { return lookupUris(); }

// Affects look-ups started afterwards. An empty list makes every look-up fail at once, leaving the
// stored code or the fallback.
void CountryInfoService::setCountryLookupUris(QList<QUrl> uris) { lookupUris() = std::move(uris); }

}  // namespace corvane::app

/*
 * Finds the newest release over HTTP, compares it with the installed package and answers with a
 * QVariantMap of versions, builds, source and, when they apply, a download address and release
 * notes. A packaged install is answered from its own package info; otherwise GitHub is asked first
 * and SourceForge after a failure there. getAppUpdates starts the check as a shared future, so
 * callers who come during or after it get the same result until one forces a new check. One
 * HttpCancel is handed from the shared state down to each request; cancelAppUpdateCheck fires it
 * and puts a fresh one in place for later checks.
 */
#include "app/services/corvane_updater_tools.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "app/core/log/named_log.h"
#include "app/core/utils/app_distribution.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/db/db_provider.h"
#include "app/utils/http_fetch.h"

namespace corvane::app::updater {
namespace {
constexpr char kCorvaneUpdaterToolsLog[] = "UpdaterTools";
// Passed to each request separately, so a check that falls back from GitHub to SourceForge can
// spend it twice.
constexpr std::chrono::milliseconds kLimit{6000};

// The checks of this run belong to the application object: when it goes, `cancel` aborts the
// request in flight and each check ends at once, before the network manager and the database
// it uses are gone. Never destroyed, so nothing of it is left to the exit handlers.
struct Checks {
  // Set as soon as a check starts, not when it ends, so a caller who comes in between joins the
  // running check.
  std::optional<plugins::SharedFuture<QVariantMap>> cached;
  HttpCancel cancel;
  // Turns null by itself when the application object dies, so a later application object in the
  // same process is seen as a new one and gets its own post routine.
  QPointer<QCoreApplication> endsWith;
};

Checks& checks() {
  static auto* all = new Checks();
  return *all;
}

// A check under way when the application object goes: what it learnt is of no use any more.
class CheckCancelled : public std::runtime_error {
 public:
  // A type of its own lets the release notes step rethrow a cancellation while it logs and drops
  // other errors.
  CheckCancelled() : std::runtime_error("The update check was cancelled") {}
};

// Needed after a wait whose errors are caught and logged: a cancelled request looks like a failed
// one there, and without this test the check would carry on with its next step.
void stopIfCancelled(const HttpCancel& cancel) {
  if (cancel.isCancelled()) throw CheckCancelled();
}

QString corvaneUpdaterToolsDescribe(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Qt reports a parse error through an out parameter; it becomes an exception here so that it takes
// the same way to the fallback as a bad status. Valid JSON that is not an object passes, and the
// caller's object() then gives an empty one.
QJsonDocument decodeJson(const QByteArray& body) {
  QJsonParseError error{};
  QJsonDocument document = QJsonDocument::fromJson(body, &error);
  if (error.error != QJsonParseError::NoError) {
    throw std::runtime_error("Invalid JSON: " + error.errorString().toStdString());
  }
  return document;
}

// A build number above 1000 counts by its last three digits.
QString shortBuild(const QString& build) {
  bool ok = false;
  const qint64 n = build.toLongLong(&ok);
  // "2045" gives "45", as the remainder keeps no leading zeros; "1000" and text that is no number,
  // such as "12a", come back unchanged.
  return ok && n > 1000 ? QString::number(n % 1000) : build;
}

// Turns "%2B45" into "+45", which the build pattern needs. Bytes that are not valid UTF-8 once
// decoded, such as "%FF", give back the text as it came.
QString percentDecoded(const QString& text) {
  const QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoder does its work on conversion to QString, so hasError() has an answer only after
  // this line. Stateless makes a sequence cut off at the end count as an error instead of being
  // kept for a next call.
  const QString decoded = utf8.decode(bytes);
  return utf8.hasError() ? text : decoded;
}

// The second text is looked at only when the first has no match; an empty string means neither had
// one.
QString firstGroup(const QRegularExpression& pattern, const QString& first, const QString& second) {
  for (const QString& text : {first, second}) {
    const QRegularExpressionMatch m = pattern.match(text);
    if (m.hasMatch()) return m.captured(1);
  }
  return {};
}

// Expects newVer and newBuild in the map already and adds the installed side and the verdict. The
// map shows the shortened build, while the comparison gets the raw one and shortens it itself.
void finishRemote(QVariantMap& result, const platform::PackageInfo& installed) {
  result.insert(QStringLiteral("currVer"), installed.version);
  result.insert(QStringLiteral("currBuild"), shortBuild(installed.buildNumber));
  const QString newVer = result.value(QStringLiteral("newVer")).toString();
  const QString newBuild = result.value(QStringLiteral("newBuild")).toString();
  // A release without a readable version counts as 0.0.0 with build 0, so an installed 1.2.0 is
  // never told to update to it.
  result.insert(QStringLiteral("results"),
                isUpdateAvailable(installed.version, installed.buildNumber,
                                  newVer.isEmpty() ? QStringLiteral("0.0.0") : newVer,
                                  newBuild.isEmpty() ? QStringLiteral("0") : newBuild, true));
}

// Works in two stages on one map: first the release, then the notes. A host that fails is logged
// and the next one tried, and when both fail the map carries an error text; a cancellation leaves
// as an exception.
QCoro::Task<QVariantMap> checkForUpdates(HttpCancel cancel) {
  UpdateEnvironment& env = environment();
  QVariantMap result;
  const bool packaged = env.isPackaged ? env.isPackaged() : AppDistribution::isPackaged();
  if (packaged) {
    const platform::PackageInfo installed = env.packageInfo();
    // The installed version stands on both sides, so no release host is asked, yet the notes step
    // below finds current equal to newest and can still fetch the notes.
    result = {{QStringLiteral("results"), false},
              {QStringLiteral("currVer"), installed.version},
              {QStringLiteral("newVer"), installed.version},
              {QStringLiteral("currBuild"), installed.buildNumber},
              {QStringLiteral("newBuild"), installed.buildNumber},
              {QStringLiteral("source"), QStringLiteral("store")}};
  } else {
    bool found = false;
    try {
      auto checking = githubUpdate(cancel);
      result = co_await checking;
      found = true;
    } catch (const std::exception& e) {
      log::info(kCorvaneUpdaterToolsLog,
                QStringLiteral("GitHub update check failed: ") + corvaneUpdaterToolsDescribe(e));
    }
    // The catch above also takes the error of a cancelled request; without this test a cancelled
    // check would go on to the second host.
    stopIfCancelled(cancel);
    if (!found) {
      try {
        auto checking = sourceforgeUpdate(cancel);
        result = co_await checking;
        found = true;
      } catch (const std::exception& e) {
        log::info(kCorvaneUpdaterToolsLog, QStringLiteral("SourceForge update check failed: ") +
                                               corvaneUpdaterToolsDescribe(e));
      }
      stopIfCancelled(cancel);
    }
    if (!found) {
      // This map has no newVer, which the notes step tests for.
      result = {{QStringLiteral("results"), false},
                {QStringLiteral("source"), QStringLiteral("none")}};
      // Both host checks read the package info before they send anything, so a failure to read it
      // may be what ended them. Reading it again here tells the two cases apart in the error text.
      try {
        const platform::PackageInfo installed = env.packageInfo();
        result.insert(QStringLiteral("error"), QStringLiteral("Failed to check remote releases"));
        result.insert(QStringLiteral("currVer"), installed.version);
        result.insert(QStringLiteral("currBuild"), installed.buildNumber);
      } catch (const std::exception&) {
        result.insert(QStringLiteral("error"),
                      QStringLiteral("Failed to check remote releases and failed to read local "
                                     "package info"));
      }
    }
  }

  // The release notes, once, right after an update to the newest version.
  result.insert(QStringLiteral("changelogs"), QVariant());
  try {
    const db::SettingsDAO settings = env.settings.value_or(db::SettingsDAO(db::DBProvider::db));
    auto reading = settings.getSettingStr(QStringLiteral("readChangelogs"));
    const std::optional<QString> read = co_await reading;
    stopIfCancelled(cancel);
    // The setting is compared with its leading "v": with currVer and newVer both 1.4.2 and
    // "v1.4.1" stored, the notes are fetched; with "v1.4.2" stored they are not.
    const QString current =
        QStringLiteral("v") + result.value(QStringLiteral("currVer")).toString();
    const QString newest = QStringLiteral("v") + result.value(QStringLiteral("newVer")).toString();
    log::info(kCorvaneUpdaterToolsLog,
              QStringLiteral("current: %1, newest: %2, readChangelogs: %3")
                  .arg(current, newest, read.value_or(QStringLiteral("null"))));
    // Without newVer the newest version would be a bare "v", which equals the current one if that
    // is empty too; hence the test for the key.
    if (result.contains(QStringLiteral("newVer")) && current == newest && read != current) {
      auto fetching = fetchChangelog(cancel);
      const std::optional<QString> notes = co_await fetching;
      // Without notes the null value inserted earlier stays, so the key is in the map either way.
      if (notes) result.insert(QStringLiteral("changelogs"), *notes);
    }
  } catch (const CheckCancelled&) {
    throw;
  } catch (const std::exception& e) {
    log::info(kCorvaneUpdaterToolsLog,
              QStringLiteral("Release notes check failed: ") + corvaneUpdaterToolsDescribe(e));
  }
  // fetchChangelog answers a cancelled request with an empty optional, not an exception, so the
  // cancellation has to be looked for once more before the result goes out.
  stopIfCancelled(cancel);
  co_return result;
}
}  // namespace

UpdateEnvironment& environment() {
  static UpdateEnvironment env;
  return env;
}

QCoro::Task<QVariantMap> getAppUpdates(bool force) {
  Checks& all = checks();
  // True once for each application object, so the routine is not added again on later calls. With
  // no application object both sides are null and nothing is registered.
  if (all.endsWith != QCoreApplication::instance()) {
    // Post routines run first thing in the application object's destructor, the last added
    // first: the network is made before, so that the checks are cancelled while it is there.
    network();
    all.endsWith = QCoreApplication::instance();
    qAddPostRoutine(&cancelAppUpdateCheck);
  }
  // Forcing replaces the stored future only; callers of the former check hold their own copy and
  // still get its result.
  if (force || !all.cached) {
    all.cached = plugins::SharedFuture<QVariantMap>::start(checkForUpdates(all.cancel));
  }
  // A copy, because cancelAppUpdateCheck or a forced call can reset or replace the stored future
  // while this coroutine waits.
  auto check = *all.cached;
  auto result = check.get();
  co_return co_await result;
}

void cancelAppUpdateCheck() {
  Checks& all = checks();
  // The cache is emptied and the new cancel object is in place before cancel() runs, so code woken
  // by the cancellation that asks again starts a fresh check instead of joining the dead one.
  all.cached.reset();
  std::exchange(all.cancel, HttpCancel()).cancel();
}

// "2045" counts as 45 and "1000" as 1000. Text that is no number as a whole gives its first run of
// digits, "build12b7" giving 12, and text without digits gives 0.
qint64 parseBuild(const QString& build) {
  bool ok = false;
  const qint64 n = build.toLongLong(&ok);
  if (ok) return n > 1000 ? n % 1000 : n;
  const QRegularExpressionMatch digits = QRegularExpression(QStringLiteral("(\\d+)")).match(build);
  return digits.hasMatch() ? digits.captured(1).toLongLong() : 0;
}

bool isUpdateAvailable(const QString& currentVersion, const QString& currentBuild,
                       const QString& newVersion, const QString& newBuild, bool compareBuilds) {
  // "v1.10.3-beta" becomes 1, 10, 3: one leading "v" goes, and each part counts by the digits it
  // starts with, or as 0 without them.
  const auto parts = [](QString v) {
    v.remove(QRegularExpression(QStringLiteral("^v")));
    QList<qint64> numbers;
    static const QRegularExpression leading(QStringLiteral("^(\\d+)"));
    for (const QString& part : v.split(u'.')) {
      const QRegularExpressionMatch m = leading.match(part);
      numbers << (m.hasMatch() ? m.captured(1).toLongLong() : 0);
    }
    return numbers;
  };
  const QList<qint64> current = parts(currentVersion);
  const QList<qint64> newest = parts(newVersion);
  // Parts compare as numbers and the first difference decides, so 1.10 is newer than 1.9. The
  // shorter version is filled up with zeros, which makes 1.2 equal to 1.2.0.
  for (qsizetype i = 0; i < std::max(current.size(), newest.size()); ++i) {
    const qint64 c = i < current.size() ? current[i] : 0;
    const qint64 n = i < newest.size() ? newest[i] : 0;
    if (c != n) return c < n;
  }
  // Reached only with equal versions. Installed build "2045" against new build "46" compares 45
  // with 46 and is an update.
  return compareBuilds && parseBuild(newBuild) > parseBuild(currentBuild);
}

// The first asset whose address contains "windows", in lower case, is taken. Without one, or
// without assets, the release's web page is the answer, and an empty string if that is absent too.
QString extractUpUrl(const QJsonObject& release) {
  for (const QJsonValue& asset : release.value(QStringLiteral("assets")).toArray()) {
    const QString url = asset.toObject().value(QStringLiteral("browser_download_url")).toString();
    if (url.contains(QStringLiteral("windows"))) return url;
  }
  return release.value(QStringLiteral("html_url")).toString();
}

// Gives an empty optional on any other status than 200 and on a failed request, so the caller has
// no error to handle, but has to ask for a cancellation itself.
QCoro::Task<std::optional<QString>> fetchChangelog(HttpCancel cancel) {
  try {
    auto sending = httpSend(QNetworkRequest(QUrl(environment().endpoints.changelogUrl)),
                            std::nullopt, kLimit, cancel);
    const HttpAnswer answer = co_await sending;
    if (answer.status == 200) co_return QString::fromUtf8(answer.body);
    log::info(kCorvaneUpdaterToolsLog,
              QStringLiteral("Changelog request answered %1").arg(answer.status));
  } catch (const std::exception& e) {
    log::info(kCorvaneUpdaterToolsLog,
              QStringLiteral("Changelog request failed: ") + corvaneUpdaterToolsDescribe(e));
  }
  co_return std::nullopt;
}

// Throws on a failed request, a status other than 200 or a body that is not JSON; checkForUpdates
// takes that as the sign to try the next host.
QCoro::Task<QVariantMap> githubUpdate(HttpCancel cancel) {
  const platform::PackageInfo installed = environment().packageInfo();
  auto sending = httpSend(QNetworkRequest(QUrl(environment().endpoints.releaseInfoUrl)),
                          std::nullopt, kLimit, cancel);
  const HttpAnswer answer = co_await sending;
  log::info(kCorvaneUpdaterToolsLog, QStringLiteral("GitHub status: %1").arg(answer.status));
  if (answer.status != 200) {
    throw std::runtime_error("GitHub answered " + std::to_string(answer.status));
  }
  const QJsonObject release = decodeJson(answer.body).object();
  const QString tag = release.value(QStringLiteral("tag_name")).toString();
  // A tag "v1.4.2+45" gives version "1.4.2" and build "45". Without a plus sign the build stays
  // empty, and finishRemote compares it as 0.
  const qsizetype plus = tag.indexOf(u'+');
  QString newVer = plus < 0 ? tag : tag.left(plus);
  if (const qsizetype v = newVer.indexOf(u'v'); v >= 0) newVer.remove(v, 1);
  QVariantMap result{{QStringLiteral("newVer"), newVer},
                     {QStringLiteral("newBuild"), plus < 0 ? QString() : tag.mid(plus + 1)},
                     {QStringLiteral("download_url"), extractUpUrl(release)},
                     {QStringLiteral("source"), QStringLiteral("github")}};
  finishRemote(result, installed);
  co_return result;
}

QCoro::Task<QVariantMap> sourceforgeUpdate(HttpCancel cancel) {
  const UpdateEndpoints& endpoints = environment().endpoints;
  const platform::PackageInfo installed = environment().packageInfo();
  QNetworkRequest request{QUrl(endpoints.mirrorReleaseUrl)};
  request.setRawHeader("user-agent",
                       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like "
                       "Gecko) Chrome/129.0.0.0 Safari/537.36");
  request.setRawHeader("accept", "application/json, text/javascript, */*; q=0.01");
  request.setRawHeader("referer", endpoints.mirrorReferer.toUtf8());
  auto sending = httpSend(request, std::nullopt, kLimit, cancel);
  const HttpAnswer answer = co_await sending;
  log::info(kCorvaneUpdaterToolsLog, QStringLiteral("SourceForge status: %1").arg(answer.status));
  // A refusal also logs up to 200 bytes of its body before it fails like the other statuses.
  if (answer.status == 403) {
    log::info(kCorvaneUpdaterToolsLog, QString::fromUtf8(answer.body.left(200)));
    throw std::runtime_error("SourceForge answered 403");
  }
  if (answer.status != 200) {
    throw std::runtime_error("SourceForge answered " + std::to_string(answer.status));
  }
  const QJsonObject top = decodeJson(answer.body).object();
  // The answer comes in two shapes: an object of releases by platform, or a single release. If the
  // first has no windows entry, `release` is empty and the lookups below fall back to the single
  // one.
  const QJsonValue platforms = top.value(QStringLiteral("platform_releases"));
  const QJsonObject release = platforms.isObject()
                                  ? platforms.toObject().value(QStringLiteral("windows")).toObject()
                                  : top.value(QStringLiteral("release")).toObject();
  // The fallback works key by key: a release that has the address but no file name takes the name
  // from the general release.
  const auto member = [&](const QString& key) {
    if (release.contains(key)) return release.value(key).toString();
    return top.value(QStringLiteral("release")).toObject().value(key).toString();
  };
  const QString url = member(QStringLiteral("url"));
  // A file name "/v1.4.2%2B45/setup.exe" decodes to "/v1.4.2+45/setup.exe", from which the
  // patterns below take "1.4.2" and "45". The address is decoded for matching only; the map gets
  // it as it was sent.
  const QString fileName = percentDecoded(member(QStringLiteral("filename")));
  const QString address = percentDecoded(url);
  QVariantMap result{
      {QStringLiteral("newVer"),
       firstGroup(QRegularExpression(QStringLiteral("v(\\d+(?:\\.\\d+)*)")), fileName, address)},
      {QStringLiteral("newBuild"),
       firstGroup(QRegularExpression(QStringLiteral("\\+(\\d+)")), fileName, address)},
      {QStringLiteral("download_url"), url},
      {QStringLiteral("source"), QStringLiteral("sourceforge")}};
  finishRemote(result, installed);
  co_return result;
}

}  // namespace corvane::app::updater

/*
 * Keeps the repository addresses as a JSON array in one setting and downloads the documents behind
 * them. Adding and removing each read the whole array, change it and write it back, so both go
 * through one shared chain; plain reads bypass it and may see the list from before a queued
 * change. Fetching doesn't touch the stored list.
 */
#include "app/plugins/services/plugin_repository_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <algorithm>

#include "app/core/utils/settle.h"
#include "app/plugins/utils/json_text.h"
#include "app/utils/http_fetch.h"

namespace corvane::app::plugins {

// One chain for the whole process: with one per instance, two services could read the same array
// and the later write would lose the earlier change.
SerialChain& PluginRepositoryService::mutationChain() {
  static SerialChain chain;
  return chain;
}

QCoro::Task<QStringList> PluginRepositoryService::readUrls(db::SettingsDAO dao) {
  auto reading = dao.getSettingStr(settingKey);
  const std::optional<QString> raw = co_await reading;
  QStringList urls;
  if (!raw || raw->trimmed().isEmpty()) co_return urls;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(raw->toUtf8(), &error);
  // Text that is not a JSON array counts as an empty list, not as an error.
  if (error.error != QJsonParseError::NoError || !doc.isArray()) co_return urls;
  for (const QJsonValue& v : doc.array()) urls << jsonTextForm(v);
  co_return urls;
}

QCoro::Task<void> PluginRepositoryService::writeUrls(db::SettingsDAO dao, QStringList urls) {
  const QByteArray json =
      QJsonDocument(QJsonArray::fromStringList(urls)).toJson(QJsonDocument::Compact);
  auto writing = dao.putSettingStr(settingKey, QString::fromUtf8(json));
  co_await writing;
}

QCoro::Task<QStringList> PluginRepositoryService::getSavedRepositoryUrls() const {
  return readUrls(settingsDao_);
}

QCoro::Task<int> PluginRepositoryService::ensure(db::SettingsDAO dao, QStringList urls) {
  auto reading = readUrls(dao);
  const QStringList stored = co_await reading;
  QStringList set;
  for (const QString& url : stored) {
    if (!set.contains(url)) set << url;
  }
  // With b and a stored and " c " and "a" given, c is trimmed and accepted, a is skipped, the
  // answer is 1 and a, b, c is written.
  int accepted = 0;
  for (const QString& given : urls) {
    const QString url = given.trimmed();
    if (url.isEmpty()) continue;
    const QUrl parsed(url, QUrl::StrictMode);
    // The scheme test turns away relative addresses, which QUrl itself regards as valid.
    if (!parsed.isValid() || parsed.scheme().isEmpty() || parsed.hasFragment()) continue;
    if (set.contains(url)) continue;
    set << url;
    ++accepted;
  }
  // Without a new address nothing is written, so the stored order and any duplicates stay as they
  // are.
  if (accepted == 0) co_return 0;
  std::sort(set.begin(), set.end());
  auto writing = writeUrls(dao, set);
  co_await writing;
  co_return accepted;
}

// The queued action holds its own copies of the DAO and addresses, so it doesn't depend on this
// service object while it waits its turn.
QCoro::Task<int> PluginRepositoryService::ensureRepositoryUrls(QStringList urls) const {
  auto queued =
      mutationChain().enqueue<int>([dao = settingsDao_, urls] { return ensure(dao, urls); });
  co_return co_await queued;
}

QCoro::Task<void> PluginRepositoryService::addRepositoryUrl(QString url) const {
  auto ensuring = ensureRepositoryUrls({url});
  co_await ensuring;
}

QCoro::Task<void> PluginRepositoryService::remove(db::SettingsDAO dao, QString url) {
  auto reading = readUrls(dao);
  QStringList stored = co_await reading;
  // The match is on the exact text; an address that isn't stored ends the removal without a write.
  const qsizetype at = stored.indexOf(url);
  if (at < 0) co_return;
  stored.removeAt(at);
  auto writing = writeUrls(dao, stored);
  co_await writing;
}

QCoro::Task<void> PluginRepositoryService::removeRepositoryUrl(QString url) const {
  auto queued =
      mutationChain().enqueue<void>([dao = settingsDao_, url] { return remove(dao, url); });
  co_await queued;
}

QCoro::Task<PluginRepositoryModel> PluginRepositoryService::fetch(QString url) {
  const QUrl address(url, QUrl::StrictMode);
  // Checked before the request is sent.
  requireSecureAddress(address);
  auto getting = httpSend(QNetworkRequest(address), std::nullopt, fetchTimeout);
  const HttpAnswer response = co_await getting;
  if (response.status != 200) {
    throw std::runtime_error("Failed to fetch repository: HTTP " + std::to_string(response.status));
  }
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(response.text().toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) {
    throw RepositoryFormatError(error.errorString().toStdString());
  }
  if (!doc.isObject()) throw RepositoryFormatError("the repository document is not an object");
  co_return PluginRepositoryModel::fromJson(doc.object(), url);
}

QCoro::Task<PluginRepositoryModel> PluginRepositoryService::fetchRepository(QString url) const {
  // Network, status and format failures alike are rethrown as one runtime_error naming the
  // address, so callers can't tell them apart by type.
  auto fetching = settle(fetch(url));
  auto fetched = co_await fetching;
  if (!fetched.failed()) co_return std::move(*fetched.value);
  throw std::runtime_error(
      ("Failed to parse repository at " + url + ": " + fetched.errorText()).toStdString());
}

}  // namespace corvane::app::plugins

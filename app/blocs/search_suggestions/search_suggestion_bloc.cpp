/*
 * Serves suggestions in two stages. A fetch event restarts the debounce timer; when it fires,
 * onFetch() first emits the past searches with the loading flag set, then asks the plug-in and
 * emits the complete list. requestId_ marks the latest fetch, so an older one gives up after its
 * next wait. Save and clear events skip the timer, and a clear changes the shown list only after
 * the database has removed the entry.
 */
#include "app/blocs/search_suggestions/search_suggestion_bloc.h"

#include <QPointer>
#include <QRegularExpression>
#include <QSet>

#include "app/core/log/named_log.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app {

namespace {

// Gives the first value under the key, or an empty string if the key is missing, which onClear()
// treats as not found.
QString entryValue(const db::SearchEntry& entry, const QString& key) {
  for (const auto& [k, v] : entry) {
    if (k == key) return v;
  }
  return {};
}

}  // namespace

SearchSuggestionBloc::SearchSuggestionBloc(plugins::PluginService& service,
                                           db::SearchHistoryDAO searchHistory,
                                           db::SettingsDAO settings, QObject* parent)
    : Cubit(SearchSuggestionState{}, parent),
      service_(&service),
      searchHistory_(std::move(searchHistory)),
      settings_(std::move(settings)) {
  debounceTimer_.setSingleShot(true);
  debounceTimer_.setInterval(debounce);
  // Reads pendingQuery_ when the timer fires, so it gets the newest text and not the one that
  // first started the timer.
  connect(&debounceTimer_, &QTimer::timeout, this,
          [this] { plugins::startDetached(onFetch(pendingQuery_)); });
}

void SearchSuggestionBloc::close() {
  // Only a waiting fetch is stopped here. One already running notices isClosed() after its next
  // wait and emits nothing.
  debounceTimer_.stop();
  Cubit::close();
}

void SearchSuggestionBloc::add(SearchSuggestionEvent event) {
  if (isClosed()) return;
  if (auto* fetch = std::get_if<SearchSuggestionFetch>(&event)) {
    // Only the last text of a burst goes through, 250 ms after it.
    pendingQuery_ = fetch->query;
    debounceTimer_.start();
  } else if (auto* save = std::get_if<SearchSuggestionSave>(&event)) {
    plugins::startDetached(onSave(save->query));
  } else {
    plugins::startDetached(onClear(std::get<SearchSuggestionClear>(event).query));
  }
}

// Compares in lower case but keeps the plug-in's own letter case. With "Daft Punk" in the history,
// the queries "daft  punk", " One  More Time " and "one more time" leave just "One More Time": the
// first matches the history, the third matches the second.
QStringList SearchSuggestionBloc::dedupePluginQueries(const QStringList& pluginQueries,
                                                      const QList<db::SearchEntry>& pastSearches) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QSet<QString> seen;
  for (const auto& entry : pastSearches) {
    seen.insert(entryValue(entry, QStringLiteral("query")).trimmed().toLower());
  }
  QStringList kept;
  for (const auto& query : pluginQueries) {
    QString normalised = query.trimmed();
    normalised.replace(spaces, QStringLiteral(" "));
    if (normalised.isEmpty()) continue;
    const QString key = normalised.toLower();
    if (seen.contains(key)) continue;
    seen.insert(key);
    kept << normalised;
  }
  return kept;
}

QCoro::Task<QList<db::SearchEntry>> SearchSuggestionBloc::getPastSearches(QString text, int count) {
  // Copied into this coroutine, because the bloc may be destroyed while the read waits.
  auto dao = searchHistory_;
  // Capturing by reference works because this coroutine awaits the result before its own variables
  // go away.
  const auto read = [&]() -> QCoro::Task<QList<db::SearchEntry>> {
    if (text.trimmed().isEmpty()) {
      auto reading = dao.getLastSearches(count);
      co_return co_await reading;
    }
    auto reading = dao.getSimilarSearches(text);
    auto similar = co_await reading;
    // The similarity query takes no limit, so the list is cut here.
    co_return similar.mid(0, count);
  };
  auto reading = logged(logName, QStringLiteral("Error reading search history: "), read);
  co_return (co_await reading).value_or(QList<db::SearchEntry>{});
}

// Reads the chosen plug-in from the settings on each call, so a new choice applies to the next
// fetch. No plug-in, a timeout, an error and an answer of another kind all give empty lists, so
// onFetch() has no failure case to handle.
QCoro::Task<SearchSuggestionBloc::PluginSuggestions> SearchSuggestionBloc::getPluginSuggestions(
    QString text) {
  // Local copies, so that nothing below touches the bloc after a wait. The service is only pointed
  // to and must outlive the request.
  auto settings = settings_;
  auto* service = service_;
  const auto limit = pluginTimeout;
  const auto ask = [&]() -> QCoro::Task<PluginSuggestions> {
    PluginSuggestions result;
    auto reading = settings.getSettingStr(settingKey);
    const auto pluginId = co_await reading;
    if (!pluginId || pluginId->isEmpty()) co_return result;
    // An empty text asks for the plug-in's default suggestions, other text for matches to it.
    bridge::SearchSuggestionCommand command =
        text.isEmpty() ? bridge::SearchSuggestionCommand(
                             bridge::SearchSuggestionCommand_GetDefaultSuggestions(pluginLimit, true))
                       : bridge::SearchSuggestionCommand(
                             bridge::SearchSuggestionCommand_GetSuggestions(text, pluginLimit, true));
    auto request =
        service->execute(*pluginId, bridge::PluginRequest_SearchSuggestionProvider(command));
    // A late answer is dropped; the request itself runs on.
    auto asking = plugins::withTimeout(std::move(request), limit);
    const bridge::PluginResponse response = co_await asking;
    if (!response.is<bridge::PluginResponse_Suggestions>()) co_return result;
    for (const auto& s : response.as<bridge::PluginResponse_Suggestions>().field0()) {
      if (s.is<bridge::Suggestion_Query>()) {
        result.queries << s.as<bridge::Suggestion_Query>().field0();
      } else {
        result.entities << s.as<bridge::Suggestion_Entity>().field0();
      }
    }
    co_return result;
  };
  // Turns an exception into a value, so that a timeout and other errors can be told apart and
  // logged differently.
  auto suggesting = settle(ask);
  auto suggested = co_await suggesting;
  if (suggested.errorAs<plugins::TimeoutException>()) {
    log::warning(logName, QStringLiteral("Plugin suggestion timed out"));
    co_return PluginSuggestions{};
  }
  if (suggested.failed()) {
    log::warning(logName, QStringLiteral("Plugin suggestion error: ") + suggested.errorText());
    co_return PluginSuggestions{};
  }
  co_return std::move(*suggested.value);
}

QCoro::Task<> SearchSuggestionBloc::onFetch(QString query) {
  QPointer<SearchSuggestionBloc> self(this);
  if (isClosed()) co_return;
  // Makes this the newest fetch. If fetch 7 is still waiting when fetch 8 starts, requestId_ is 8,
  // current() turns false for 7 and its late results are dropped.
  const quint64 requestId = ++requestId_;
  const QString text = query.trimmed();
  // The pointer is tested first, because the other two tests follow it.
  auto current = [&] { return self && !self->isClosed() && self->requestId_ == requestId; };

  // An empty box shows up to 8 past searches, typed text up to 5 matching ones.
  auto reading = getPastSearches(text, text.isEmpty() ? 8 : 5);
  const auto past = co_await reading;
  if (!current()) co_return;
  SearchSuggestionState loading;
  loading.kind = SearchSuggestionState::Kind::loaded;
  loading.pastSearches = past;
  loading.isPluginLoading = true;
  if (self->state().isLoaded()) {
    // The previous suggestions stay visible while the new ones load.
    loading.pluginQueries = dedupePluginQueries(self->state().pluginQueries, past);
    loading.entitySuggestions = self->state().entitySuggestions;
  }
  // Sent before the plug-in is asked, so the history does not have to wait out pluginTimeout.
  self->emitState(loading);

  auto asking = self->getPluginSuggestions(text);
  const auto plugin = co_await asking;
  if (!current()) co_return;
  // Built from scratch: if the plug-in failed, its empty lists replace the suggestions kept during
  // loading.
  SearchSuggestionState loaded;
  loaded.kind = SearchSuggestionState::Kind::loaded;
  loaded.pluginQueries = dedupePluginQueries(plugin.queries, past);
  loaded.pastSearches = past;
  loaded.entitySuggestions = plugin.entities;
  loaded.isPluginLoading = false;
  self->emitState(loaded);
}

// Blank text is not recorded. Only the copied dao is needed from here on, so the save finishes
// even if the bloc goes away.
QCoro::Task<> SearchSuggestionBloc::onSave(QString query) {
  const QString text = query.trimmed();
  if (text.isEmpty()) co_return;
  auto dao = searchHistory_;
  auto saving =
      logged(logName, QStringLiteral("Error saving search history:"), dao.putSearchHistory(text));
  co_await saving;
}

QCoro::Task<> SearchSuggestionBloc::onClear(QString query) {
  QPointer<SearchSuggestionBloc> self(this);
  if (!state().isLoaded()) co_return;
  auto past = state().pastSearches;
  auto dao = searchHistory_;
  qsizetype at = -1;
  for (qsizetype i = 0; i < past.size(); ++i) {
    // The text must match exactly, letter case and spaces included; the first match is taken.
    if (entryValue(past[i], QStringLiteral("query")) == query) {
      at = i;
      break;
    }
  }
  const QString id = at < 0 ? QString() : entryValue(past[at], QStringLiteral("id"));
  // Covers both a query that is not in the shown list and an entry without an id, as neither can
  // be removed.
  if (id.isEmpty()) {
    log::warning(logName, QStringLiteral("Error Clearing Search History: ") +
                              QStringLiteral("no past search \"%1\"").arg(query));
    co_return;
  }
  auto removing = logged(logName, QStringLiteral("Error Clearing Search History:"),
                         dao.removeSearchHistory(id));
  // After a failed removal the list stays as it is, in line with what the database still holds.
  if (!co_await removing) co_return;
  if (!self || self->isClosed()) co_return;
  // The index belongs to the local copy, which did not change during the wait.
  past.removeAt(at);
  // Starts from the present state, so plug-in suggestions that arrived during the wait are kept.
  SearchSuggestionState next = self->state();
  next.kind = SearchSuggestionState::Kind::loaded;
  next.pastSearches = std::move(past);
  self->emitState(std::move(next));
}

}  // namespace corvane::app

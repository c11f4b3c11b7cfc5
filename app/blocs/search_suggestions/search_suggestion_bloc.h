#pragma once

// The suggestion list of the search page: the user's own past searches plus the query and
// entity suggestions of the suggestion plug-in chosen in the settings. Also records submitted
// searches and removes single past ones. One instance for the whole app.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <utility>
#include <variant>

#include "app/bridge/generated/types.h"
#include "app/core/blocs/cubit.h"
#include "app/services/db/dao/search_history_dao.h"
#include "app/services/db/dao/settings_dao.h"

namespace corvane::app::plugins {
class PluginService;
}

namespace corvane::app {

struct SearchSuggestionState {
  enum class Kind { loading, loaded };

  Kind kind = Kind::loading;
  QStringList pluginQueries;
  // Newest first; each entry holds "query" and "id".
  QList<db::SearchEntry> pastSearches;
  QList<bridge::EntitySuggestion> entitySuggestions;
  bool isPluginLoading = false;

  bool isLoaded() const { return kind == Kind::loaded; }
  bool operator==(const SearchSuggestionState&) const = default;
};

struct SearchSuggestionFetch {
  QString query;
  bool operator==(const SearchSuggestionFetch&) const = default;
};
struct SearchSuggestionSave {
  QString query;
  bool operator==(const SearchSuggestionSave&) const = default;
};
struct SearchSuggestionClear {
  QString query;
  bool operator==(const SearchSuggestionClear&) const = default;
};
using SearchSuggestionEvent =
    std::variant<SearchSuggestionFetch, SearchSuggestionSave, SearchSuggestionClear>;

class SearchSuggestionBloc : public Cubit<SearchSuggestionState> {
  Q_OBJECT
 public:
  static constexpr const char* logName = "SearchSuggestionBloc";
  static inline const QString settingKey = QStringLiteral("suggestionPluginId");
  static constexpr std::chrono::milliseconds debounce{250};
  static constexpr quint8 pluginLimit = 10;

  SearchSuggestionBloc(plugins::PluginService& service, db::SearchHistoryDAO searchHistory,
                       db::SettingsDAO settings, QObject* parent = nullptr);

  // Refused after close().
  void add(SearchSuggestionEvent event);
  void close() override;

  // The `count` newest past searches for an empty text, else at most `count` of those holding
  // the text (letter case counts); empty on failure.
  QCoro::Task<QList<db::SearchEntry>> getPastSearches(QString text, int count);

  // The plug-in's queries, normalised, without those equal to a past search or an earlier
  // query apart from letter case and white space, in the plug-in's order.
  static QStringList dedupePluginQueries(const QStringList& pluginQueries,
                                         const QList<db::SearchEntry>& pastSearches);

  // How long the plug-in may take to answer.
  std::chrono::milliseconds pluginTimeout{5000};

 private:
  struct PluginSuggestions {
    QStringList queries;
    QList<bridge::EntitySuggestion> entities;
  };

  QCoro::Task<> onFetch(QString query);
  QCoro::Task<> onSave(QString query);
  QCoro::Task<> onClear(QString query);
  QCoro::Task<PluginSuggestions> getPluginSuggestions(QString text);

  plugins::PluginService* service_;
  db::SearchHistoryDAO searchHistory_;
  db::SettingsDAO settings_;
  QTimer debounceTimer_;
  QString pendingQuery_;
  quint64 requestId_ = 0;
};

}  // namespace corvane::app

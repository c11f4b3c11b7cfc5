/*
 * Drives SearchSuggestionBloc with fetch, save and clear events against a test plug-in and a
 * search history in the database, then checks the published states, the log and the stored rows. A
 * fetch combines two sources: past searches from the history, and queries and entities from the
 * plug-in named in the settings. The plug-in echoes its arguments in its first query, which is how
 * the tests see what it was asked.
 */
#include <gtest/gtest.h>

#include "app/blocs/search_suggestions/search_suggestion_bloc.h"
#include "tests/app/browse/browse_test_support.h"

namespace corvane::app::browse::testing {
namespace {

using plugins::testing::LogCapture;

db::SearchEntry entry(const QString& query, const QString& id = QStringLiteral("1")) {
  return {{QStringLiteral("query"), query}, {QStringLiteral("id"), id}};
}

// Relies on the query being the first pair of an entry, the order that entry() also builds.
QStringList queries(const QList<db::SearchEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << e[0].second;
  return out;
}

bool hasLineStarting(const LogCapture& log, const QString& start) {
  for (const auto& line : log.lines()) {
    if (line.startsWith(start)) return true;
  }
  return false;
}

class SearchSuggestionBlocTest : public BrowseTest {
 protected:
  // The base fixture comes first, because the bloc is built from its service and database. The
  // plug-in is only installed here; a test must still call choosePlugin() before fetches use it.
  void SetUp() override {
    BrowseTest::SetUp();
    initialize();
    ASSERT_EQ(install("hints", "search-suggestion-provider").status(),
              bridge::PluginInstallStatus::installed);
    bloc = std::make_unique<SearchSuggestionBloc>(*service, history(), settings());
  }
  void TearDown() override {
    // The bloc was built on the base fixture's service, so it goes before the base is torn down.
    bloc.reset();
    BrowseTest::TearDown();
  }
  db::SearchHistoryDAO history() { return db::SearchHistoryDAO(db); }
  db::SettingsDAO settings() { return db::SettingsDAO(db); }
  // Works after the bloc is built: a later fetch picks up the stored setting.
  void choosePlugin(const QString& id) {
    await(settings().putSettingStr(SearchSuggestionBloc::settingKey, id));
  }
  void remember(const QString& query) {
    await(history().putSearchHistory(query));
    runEventsFor(5);
  }
  // Sends one fetch and waits for its final publication (a fetch publishes twice).
  void fetch(const QString& text) {
    // Listening starts before the event is sent, so only this fetch's states count. Polling
    // bloc->state() instead could pass at once on the finished state of an earlier fetch. A
    // timeout here ends only this helper, and the test goes on with its next line.
    StateLog log(*bloc);
    bloc->add(SearchSuggestionFetch{text});
    ASSERT_TRUE(waitUntil(
        [&] { return !log.states.isEmpty() && !log.states.last().isPluginLoading; }));
  }

  std::unique_ptr<SearchSuggestionBloc> bloc;
};

TEST_F(SearchSuggestionBlocTest, ABurstOfTypingRunsOneFetchForTheFullText) {
  choosePlugin(QStringLiteral("hints"));
  StateLog log(*bloc);
  bloc->add(SearchSuggestionFetch{QStringLiteral("a")});
  bloc->add(SearchSuggestionFetch{QStringLiteral("ab")});
  bloc->add(SearchSuggestionFetch{QStringLiteral(" abc ")});
  ASSERT_TRUE(waitUntil([&] { return log.states.size() == 2; }));
  // Two states are already in; the extra time would let a late fetch for "a" or "ab" show up as
  // further states.
  runEventsFor(400);
  ASSERT_EQ(log.states.size(), 2);
  EXPECT_TRUE(log.states[0].isPluginLoading);
  const auto& done = log.states[1];
  EXPECT_FALSE(done.isPluginLoading);
  ASSERT_EQ(done.pluginQueries.size(), 2);
  // The echo shows that " abc " reached the plug-in trimmed.
  EXPECT_TRUE(done.pluginQueries[0].startsWith(QStringLiteral("abc|limit=10|entities=1")))
      << done.pluginQueries[0].toStdString();
  EXPECT_EQ(done.pluginQueries[1], QStringLiteral("second"));
  ASSERT_EQ(done.entitySuggestions.size(), 2);
  EXPECT_EQ(done.entitySuggestions[0].title(), QStringLiteral("Jazz"));
}

TEST_F(SearchSuggestionBlocTest, PastSearchesAreTheNewestOrThoseHoldingTheText) {
  choosePlugin(QStringLiteral("hints"));
  for (int i = 0; i < 10; ++i) remember(QStringLiteral("song %1").arg(i));
  remember(QStringLiteral("Song upper"));
  // Eleven searches are stored and the empty text returns the newest eight, so the last one saved
  // leads the list.
  fetch(QString());
  EXPECT_EQ(bloc->state().pastSearches.size(), 8);
  EXPECT_EQ(bloc->state().pastSearches[0][0].second, QStringLiteral("Song upper"));
  ASSERT_EQ(bloc->state().pluginQueries.size(), 1);
  EXPECT_TRUE(bloc->state().pluginQueries[0].startsWith(QStringLiteral("default|limit=10")));

  // Letter case counts; at most three.
  fetch(QStringLiteral("song"));
  const auto similar = queries(bloc->state().pastSearches);
  EXPECT_EQ(similar.size(), 3);
  EXPECT_FALSE(similar.contains(QStringLiteral("Song upper")));
  // The ten lower-case "song N" entries do not contain "Song", which leaves one match.
  fetch(QStringLiteral("Song"));
  EXPECT_EQ(queries(bloc->state().pastSearches), QStringList{QStringLiteral("Song upper")});
}

// Outer blanks go and inner runs of whitespace, tabs included, become one space. Duplicates are
// then found regardless of case and the first spelling stays: "Daft  Punk " gives "Daft Punk",
// "daft punk" is dropped as its repeat, and the blank entry disappears. A past search removes its
// plug-in twin in the same way.
TEST_F(SearchSuggestionBlocTest, PluginQueriesAreNormalisedAndDeduplicated) {
  const QStringList plugin{QStringLiteral("Daft  Punk "), QStringLiteral("daft punk"),
                           QStringLiteral("   "), QStringLiteral("Other\tsong")};
  EXPECT_EQ(SearchSuggestionBloc::dedupePluginQueries(plugin, {}),
            (QStringList{QStringLiteral("Daft Punk"), QStringLiteral("Other song")}));
  EXPECT_EQ(SearchSuggestionBloc::dedupePluginQueries(plugin, {entry(QStringLiteral(" DAFT PUNK"))}),
            QStringList{QStringLiteral("Other song")});
}

TEST_F(SearchSuggestionBlocTest, WithoutAUsablePluginThePluginListsAreEmpty) {
  LogCapture capture;
  // Gives both fetches a past search to find, so a plug-in failure that also lost the history
  // would be noticed.
  remember(QStringLiteral("fail"));
  // No setting: no plug-in call at all.
  fetch(QStringLiteral("fail"));
  EXPECT_TRUE(bloc->state().pluginQueries.isEmpty());
  EXPECT_EQ(queries(bloc->state().pastSearches), QStringList{QStringLiteral("fail")});
  EXPECT_FALSE(hasLineStarting(capture, QStringLiteral("SearchSuggestionBloc: Plugin suggestion")));

  // A failing plug-in: logged, empty lists, nothing else lost.
  choosePlugin(QStringLiteral("hints"));
  // The stored "fail" does not contain "fail ", so the single past search found below also shows
  // that the text is trimmed before matching.
  fetch(QStringLiteral("fail "));
  EXPECT_TRUE(bloc->state().pluginQueries.isEmpty());
  EXPECT_TRUE(bloc->state().entitySuggestions.isEmpty());
  EXPECT_EQ(bloc->state().pastSearches.size(), 1);
  EXPECT_TRUE(
      hasLineStarting(capture, QStringLiteral("SearchSuggestionBloc: Plugin suggestion error: ")));
}

TEST_F(SearchSuggestionBlocTest, SavesTrimmedSearchesAndRemovesOne) {
  StateLog log(*bloc);
  // Nothing to remove from before the first fetch.
  bloc->add(SearchSuggestionClear{QStringLiteral("x")});
  bloc->add(SearchSuggestionSave{QStringLiteral("   ")});
  bloc->add(SearchSuggestionSave{QStringLiteral("  keep me ")});
  bloc->add(SearchSuggestionSave{QStringLiteral("drop me")});
  // Saves publish no state to wait for, so the events get a fixed time to finish before the stored
  // rows are counted.
  runEventsFor(100);
  EXPECT_TRUE(log.states.isEmpty());
  EXPECT_EQ(queries(await(history().getLastSearches(10))).size(), 2);

  // Loads both entries into the state, which a clear needs to find the one to remove.
  fetch(QString());
  ASSERT_EQ(bloc->state().pastSearches.size(), 2);
  // The log has listened since the start and already holds this fetch's states, so the check
  // compares against a count, not against empty.
  const auto before = log.states.size();
  LogCapture capture;
  bloc->add(SearchSuggestionClear{QStringLiteral("not there")});
  runEventsFor(50);
  EXPECT_EQ(log.states.size(), before);
  EXPECT_TRUE(
      hasLineStarting(capture, QStringLiteral("SearchSuggestionBloc: Error Clearing Search History: ")));

  bloc->add(SearchSuggestionClear{QStringLiteral("drop me")});
  ASSERT_TRUE(waitUntil([&] { return bloc->state().pastSearches.size() == 1; }));
  EXPECT_EQ(queries(bloc->state().pastSearches), QStringList{QStringLiteral("keep me")});
  runEventsFor(50);
  // Reads the database itself, since the shorter list in the state would not prove that the row
  // was deleted.
  EXPECT_EQ(queries(await(history().getLastSearches(10))), QStringList{QStringLiteral("keep me")});
}

}  // namespace
}  // namespace corvane::app::browse::testing

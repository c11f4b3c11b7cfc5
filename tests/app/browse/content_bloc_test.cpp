/*
 * Tests ContentBloc, which searches a content plug-in, loads album, artist and playlist details
 * page by page, and shows home sections with the help of the response cache. Each test adds
 * events, checks the state that is set at once, then runs the event loop until the request has
 * finished. The test plug-in repeats the filter and page token it received in its next-page token,
 * so the tests can tell which request produced an answer. Unloading it turns later requests into
 * failures, whose text goes to the state and, except for album paging, also to the global bus.
 */
#include <gtest/gtest.h>

#include "app/plugins/blocs/content/content_bloc.h"
#include "tests/app/browse/browse_test_support.h"

namespace corvane::app::browse::testing {
namespace {

using bridge::ContentSearchFilter;
using bridge::PluginType;

// Also the prefix of full ids such as "radio::al9::x".
const QString kRadio = QStringLiteral("radio");

class ContentBlocTest : public BrowseTest {
 protected:
  void SetUp() override {
    BrowseTest::SetUp();
    initialize();
    // If this fails, the framework skips the test body, where bloc would still be null.
    ASSERT_EQ(install("radio").status(), bridge::PluginInstallStatus::installed);
    bloc = std::make_unique<ContentBloc>(*service);
  }
  void TearDown() override {
    // Destroyed while the service it was built on still exists.
    bloc.reset();
    BrowseTest::TearDown();
  }
  template <class Done>
  void waitFor(Done done) {
    // On a timeout only this helper returns; the test itself goes on. A condition that already
    // holds passes, so callers wait for something the added event has first undone.
    ASSERT_TRUE(waitUntil([&] { return done(bloc->state()); })) << "state never arrived";
  }
  void unloadRadio() { await(service->unloadPlugin(kRadio, PluginType::contentResolver)); }

  std::unique_ptr<ContentBloc> bloc;
};

TEST_F(ContentBlocTest, SearchNeedsAPluginAndAQuery) {
  bloc->add(SearchContent{QStringLiteral("abc"), ContentSearchFilter::all});
  // Missing input is rejected inside add, without a request, so the result can be read at once.
  EXPECT_EQ(bloc->state().searchStatus, SearchStatus::error);
  EXPECT_EQ(bloc->state().error, QStringLiteral("No active content plugin selected"));

  bloc->add(SetActiveContentPlugin{kRadio});
  // Comparing with a default state that has one field set also proves that the error of the
  // rejected search is gone.
  ContentState fresh;
  fresh.activePluginId = kRadio;
  EXPECT_EQ(bloc->state(), fresh);
  bloc->add(SearchContent{QStringLiteral("   "), ContentSearchFilter::album});
  // A query of spaces counts as empty: the search goes back to initial instead of failing, but the
  // chosen filter is still kept.
  EXPECT_EQ(bloc->state().searchStatus, SearchStatus::initial);
  EXPECT_EQ(bloc->state().searchFilter, ContentSearchFilter::album);
  EXPECT_FALSE(bloc->state().searchResults);
}

TEST_F(ContentBlocTest, SearchesThenAppendsPagesWithTheTrimmedQuery) {
  bloc->add(SetActiveContentPlugin{kRadio});
  StateLog log(*bloc);
  // Not before any results.
  bloc->add(LoadMoreSearchContent{QStringLiteral("p2")});
  EXPECT_TRUE(log.states.isEmpty());

  bloc->add(SearchContent{QStringLiteral("  abc "), ContentSearchFilter::track});
  EXPECT_EQ(bloc->state().searchStatus, SearchStatus::loading);
  // The state keeps the text as typed, spaces included.
  EXPECT_EQ(bloc->state().searchQuery, QStringLiteral("  abc "));
  waitFor([](const ContentState& s) { return s.searchStatus == SearchStatus::loaded; });
  // A copy, because loading the next page replaces the results in the state.
  const auto first = *bloc->state().searchResults;
  ASSERT_EQ(first.items()->size(), 4);
  // The plug-in's echo: the track filter arrives as 1, and a first page carries no token.
  EXPECT_EQ(first.nextPageToken(), QStringLiteral("filter=1 token=none"));

  bloc->add(LoadMoreSearchContent{QStringLiteral("p2")});
  ASSERT_EQ(bloc->state().searchStatus, SearchStatus::loadingMore);
  // A second page request while one is in flight is ignored.
  bloc->add(LoadMoreSearchContent{QStringLiteral("p3")});
  waitFor([](const ContentState& s) { return s.searchStatus == SearchStatus::loaded; });
  const auto both = *bloc->state().searchResults;
  ASSERT_EQ(both.items()->size(), 8);  // the same four items twice: no de-duplication
  EXPECT_EQ(both.items()->at(0), first.items()->at(0));
  // Index 4 is the first item of the second page, which follows the four items of the first.
  EXPECT_EQ(both.items()->at(4).toString(), first.items()->at(0).toString());
  // The token of the page that was accepted; a page loaded for p3 would have left its own token
  // here.
  EXPECT_EQ(both.nextPageToken(), QStringLiteral("filter=1 token=p2"));
  runEventsFor(50);
  // Had the ignored request been sent as well, its page would have brought the count to 12.
  EXPECT_EQ(bloc->state().searchResults->items()->size(), 8);
}

TEST_F(ContentBlocTest, OnlyTheNewestSearchPublishes) {
  bloc->add(SetActiveContentPlugin{kRadio});
  StateLog log(*bloc);
  bloc->add(SearchContent{QStringLiteral("first"), ContentSearchFilter::track});
  // Added while the first search is still in flight, so two answers are on their way.
  bloc->add(SearchContent{QStringLiteral("second"), ContentSearchFilter::album});
  waitFor([](const ContentState& s) { return s.searchStatus == SearchStatus::loaded; });
  runEventsFor(50);
  for (const auto& s : log.states) {
    if (s.searchResults) {
      // The album filter arrives as 2. A token with filter=1 would mean that the replaced search
      // had published its results.
      EXPECT_EQ(s.searchResults->nextPageToken(), QStringLiteral("filter=2 token=none"));
    }
  }
  EXPECT_EQ(bloc->state().searchQuery, QStringLiteral("second"));
}

TEST_F(ContentBlocTest, AlbumPagesUseThePluginsOwnIdAndAppendTracks) {
  bloc->add(LoadAlbumDetails{kRadio, QStringLiteral("radio::al9::x")});
  EXPECT_EQ(bloc->state().albumDetailStatus, DetailStatus::loading);
  waitFor([](const ContentState& s) { return s.albumDetailStatus == DetailStatus::loaded; });
  // Only the first prefix is removed: "radio::al9::x" is requested as "al9::x".
  EXPECT_EQ(bloc->state().albumDetails->summary().id(), QStringLiteral("al9::x"));
  ASSERT_EQ(bloc->state().albumDetails->tracks().nextPageToken(), QStringLiteral("album-page-2"));

  bloc->add(LoadMoreAlbumTracks{kRadio, QStringLiteral("al9"), QStringLiteral("album-page-2")});
  EXPECT_EQ(bloc->state().albumDetailStatus, DetailStatus::loadingMore);
  waitFor([](const ContentState& s) { return s.albumDetailStatus == DetailStatus::loaded; });
  const auto& details = *bloc->state().albumDetails;
  EXPECT_EQ(details.tracks().items()->size(), 4);
  EXPECT_EQ(details.tracks().nextPageToken(), QStringLiteral("after:album-page-2"));
  // Paging extends the tracks and takes the new token; the other details stay as first loaded.
  EXPECT_EQ(details.description(), QStringLiteral("album description"));

  // A page that arrives after the details were cleared is dropped.
  bloc->add(LoadMoreAlbumTracks{kRadio, QStringLiteral("al9"), QStringLiteral("p3")});
  bloc->add(ClearDetails{});
  // Attached after the clear, so the log stays empty unless the late page publishes something.
  StateLog log(*bloc);
  runEventsFor(100);
  EXPECT_TRUE(log.states.isEmpty());
  EXPECT_FALSE(bloc->state().albumDetails);
}

TEST_F(ContentBlocTest, ArtistAndPlaylistPagesAppendTheirLists) {
  bloc->add(LoadArtistDetails{kRadio, QStringLiteral("ar1")});
  bloc->add(LoadPlaylistDetails{kRadio, QStringLiteral("radio::pl1")});
  waitFor([](const ContentState& s) {
    return s.artistDetailStatus == DetailStatus::loaded &&
           s.playlistDetailStatus == DetailStatus::loaded;
  });
  // The sizes are taken before paging because the requests below replace both details.
  const auto albumsBefore = bloc->state().artistDetails->albums().items()->size();
  const auto tracksBefore = bloc->state().playlistDetails->tracks().items()->size();
  // One id carries the plug-in prefix and the other does not; paging accepts both forms.
  bloc->add(LoadMoreArtistAlbums{kRadio, QStringLiteral("radio::ar1"), QStringLiteral("t")});
  bloc->add(LoadMorePlaylistTracks{kRadio, QStringLiteral("pl1"), QStringLiteral("u")});
  // Both statuses were loaded before these events, so this wait works only because add has already
  // moved them on.
  waitFor([](const ContentState& s) {
    return s.artistDetailStatus == DetailStatus::loaded &&
           s.playlistDetailStatus == DetailStatus::loaded;
  });
  const auto& albums = bloc->state().artistDetails->albums();
  ASSERT_EQ(albums.items()->size(), albumsBefore + 2);
  EXPECT_EQ(albums.nextPageToken(), QStringLiteral("after:t"));
  // The plug-in's extra page holds two entries, and its token repeats the one that was sent: "u"
  // gives "after:u".
  EXPECT_EQ(bloc->state().playlistDetails->tracks().items()->size(), tracksBefore + 2);
  EXPECT_EQ(bloc->state().playlistDetails->tracks().nextPageToken(), QStringLiteral("after:u"));
}

// The native manager reports an unloaded plug-in as not found.
TEST_F(ContentBlocTest, AMissingPluginGoesToTheBusExceptForAlbumPaging) {
  unloadRadio();
  BusLog bus;
  bloc->add(LoadAlbumDetails{kRadio, QStringLiteral("al1")});
  waitFor([](const ContentState& s) { return s.albumDetailStatus == DetailStatus::error; });
  ASSERT_TRUE(bloc->state().error);
  EXPECT_FALSE(bloc->state().error->isEmpty());
  ASSERT_TRUE(waitUntil([&] { return bus.errors.size() == 1; }));
  // The bus carries different kinds of error through a base pointer; the cast gives null for
  // another kind and the next check stops the test.
  const auto* event = dynamic_cast<const PluginErrorEvent*>(bus.errors[0].get());
  ASSERT_TRUE(event);
  EXPECT_EQ(event->pluginId(), kRadio);
  EXPECT_EQ(event->error(), QStringLiteral("Plugin not found: radio"));

  bloc->add(LoadMoreAlbumTracks{kRadio, QStringLiteral("al1"), QStringLiteral("p")});
  // Failed album paging returns to loaded, not to error; the failure shows only in the error text.
  waitFor([](const ContentState& s) { return s.albumDetailStatus == DetailStatus::loaded; });
  EXPECT_TRUE(bloc->state().error->startsWith(QStringLiteral("Failed to load more tracks: ")));
  // Gives a second bus report time to arrive before the count is checked to be still 1.
  runEventsFor(50);
  EXPECT_EQ(bus.errors.size(), 1);

  // Artist paging takes the plug-in-error step.
  bloc->add(LoadMoreArtistAlbums{kRadio, QStringLiteral("ar1"), QStringLiteral("p")});
  waitFor([](const ContentState& s) { return s.artistDetailStatus == DetailStatus::error; });
  EXPECT_TRUE(waitUntil([&] { return bus.errors.size() == 2; }));

  // A search is reported the same way, even when a newer search replaced it.
  bloc->add(SetActiveContentPlugin{kRadio});
  bloc->add(SearchContent{QStringLiteral("a"), ContentSearchFilter::all});
  // Clears the search while its request is in flight: the failure no longer touches the search
  // state, but it still reaches the bus as the third error.
  bloc->add(ClearSearch{});
  EXPECT_TRUE(waitUntil([&] { return bus.errors.size() == 3; }));
  EXPECT_EQ(bloc->state().searchStatus, SearchStatus::initial);
}

TEST_F(ContentBlocTest, HomeSectionsComeFromTheCacheWhileFresh) {
  bloc->add(GetHomeSections{kRadio});
  waitFor([](const ContentState& s) { return s.homeSectionsStatus == DetailStatus::loaded; });
  const auto sections = *bloc->state().homeSections;
  ASSERT_EQ(sections.size(), 2);
  // Loading home sections also makes their plug-in the active one.
  EXPECT_EQ(bloc->state().activePluginId, kRadio);

  // The plug-in is gone: a fresh copy answers alone.
  unloadRadio();
  auto second = std::make_unique<ContentBloc>(*service);
  StateLog log(*second);
  second->add(GetHomeSections{kRadio});
  // Two states and no more are expected: loading, then the copy. A refresh that ran and failed
  // would have no place in this list.
  ASSERT_TRUE(waitUntil([&] { return log.states.size() == 2; }));
  EXPECT_EQ(log.states[0].homeSectionsStatus, DetailStatus::loading);
  EXPECT_EQ(log.states[1].homeSectionsStatus, DetailStatus::loaded);
  EXPECT_EQ(log.states[1].homeSections->size(), 2);

  // Stale: the copy is shown, the failed refresh leaves it without an error.
  cache->now = [] { return plugins::CacheTime::now().addSeconds(7201); };
  second->add(GetHomeSections{kRadio});
  // The status is already loaded before this event, so waiting for it would prove nothing; a fixed
  // time lets the failing refresh finish.
  runEventsFor(100);
  EXPECT_EQ(second->state().homeSectionsStatus, DetailStatus::loaded);
  EXPECT_FALSE(second->state().error);

  // A forced refresh skips the cache; its failure shows, the sections stay.
  second->add(GetHomeSections{kRadio, true});
  ASSERT_TRUE(waitUntil(
      [&] { return second->state().homeSectionsStatus == DetailStatus::error; }));
  EXPECT_TRUE(second->state().error);
  // The failed refresh changes the status and the error but keeps the sections on screen.
  EXPECT_EQ(second->state().homeSections->size(), 2);
}

TEST_F(ContentBlocTest, EachHomeSectionLoadsMoreOnce) {
  bloc->add(GetHomeSections{kRadio, true});
  waitFor([](const ContentState& s) { return s.homeSectionsStatus == DetailStatus::loaded; });
  // A copy of the section, to compare with after the state has been replaced.
  const auto before = bloc->state().homeSections->at(0);
  ASSERT_EQ(before.moreLink(), QStringLiteral("more-1"));

  bloc->add(LoadMoreHomeSectionItems{kRadio, QStringLiteral("radio::s1"), QStringLiteral("more-1")});
  // The mark is kept under the id exactly as it was passed, prefix included.
  EXPECT_TRUE(bloc->state().isHomeSectionLoading(QStringLiteral("radio::s1")));
  // The same section again while its first load is in flight: ignored.
  bloc->add(LoadMoreHomeSectionItems{kRadio, QStringLiteral("radio::s1"), QStringLiteral("more-1")});
  waitFor([](const ContentState& s) { return s.loadingHomeSectionIds.isEmpty(); });
  runEventsFor(50);
  // The id did not match a section, so nothing was extended; the mark went.
  EXPECT_EQ(bloc->state().homeSections->at(0), before);

  // The plain id matches the section, so this time the loaded items are appended.
  bloc->add(LoadMoreHomeSectionItems{kRadio, QStringLiteral("s1"), QStringLiteral("more-1")});
  waitFor([](const ContentState& s) { return s.loadingHomeSectionIds.isEmpty(); });
  const auto after = bloc->state().homeSections->at(0);
  ASSERT_EQ(after.items()->size(), before.items()->size() + 1);
  // The link is replaced by the one in the answer, here none, so the section offers no further
  // page.
  EXPECT_FALSE(after.moreLink());

  // A failure removes the mark and marks the sections failed; they stay.
  unloadRadio();
  bloc->add(LoadMoreHomeSectionItems{kRadio, QStringLiteral("s2"), QStringLiteral("m")});
  // Both conditions are needed: the mark has to go even when the request fails, and the failure
  // has to show.
  waitFor([](const ContentState& s) {
    return s.loadingHomeSectionIds.isEmpty() && s.homeSectionsStatus == DetailStatus::error;
  });
  EXPECT_EQ(bloc->state().homeSections->size(), 2);
}

TEST_F(ContentBlocTest, ClearingAndClosing) {
  bloc->add(SetActiveContentPlugin{kRadio});
  bloc->add(GetHomeSections{kRadio, true});
  waitFor([](const ContentState& s) { return s.homeSectionsStatus == DetailStatus::loaded; });
  bloc->add(ClearHomeSections{});
  // Clearing the home sections resets the whole state, the active plug-in included, which is why
  // it is set again before the search below.
  EXPECT_EQ(bloc->state(), ContentState{});

  bloc->add(SetActiveContentPlugin{kRadio});
  bloc->add(SearchContent{QStringLiteral("abc"), ContentSearchFilter::all});
  // Closed while the search is in flight, so its answer arrives at a closed bloc.
  bloc->close();
  const auto closed = bloc->state();
  bloc->add(ClearSearch{});
  runEventsFor(100);
  // Neither the event added after close nor the late answer changes the state; it stays at
  // loading.
  EXPECT_EQ(bloc->state(), closed);
  EXPECT_EQ(closed.searchStatus, SearchStatus::loading);
}

}  // namespace
}  // namespace corvane::app::browse::testing

#include <gtest/gtest.h>

#include "native/api/plugin/plugin.h"
#include "native/api/plugin/plugin_response.h"
#include "native/utils/log.h"
#include "tests/native/adapters/plugin_fixtures.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::native::plugin {
namespace {

using namespace testing;
using CR = ContentResolverCommand;
using R = PluginResponse;

class ContentResolverWorld : public PluginFixtureTest {
 protected:
  std::expected<PluginResponse, PluginError> ask(CR command) {
    return adapter_->handle(PluginRequest::ContentResolver{std::move(command)});
  }

  std::unique_ptr<PluginAdapter> adapter_ =
      load(PluginType::ContentResolver, "radio", "content_resolver");
};

std::vector<std::string> ids_of(const std::vector<Track>& tracks) {
  std::vector<std::string> ids;
  for (const auto& t : tracks) ids.push_back(t.id);
  return ids;
}

std::string id_of(const MediaItem& item) {
  return std::visit([](const auto& c) { return c.value.id; }, item);
}

TEST_F(ContentResolverWorld, TrackDetailsAreLiftedFieldForFieldWithScopedIds) {
  const auto track = answer_of<R::TrackDetails>(ask(CR::GetTrackDetails{"abc"})).value;
  const Artwork artist_art{"ar1.jpg", "low.jpg", std::nullopt, ImageLayout::Circular};
  const ArtistSummary artist_one{"radio::ar1", "Artist One", artist_art, "artist subtitle",
                                 "https://example.test/ar1"};
  const ArtistSummary artist_two{"other::ar2", "Artist Two", std::nullopt, std::nullopt,
                                 std::nullopt};
  const AlbumSummary album{"radio::al1",
                           "Album Title",
                           {{"radio::", "Album Artist", std::nullopt, std::nullopt, std::nullopt}},
                           Artwork{"al.jpg", "low.jpg", std::nullopt, ImageLayout::Square},
                           std::nullopt,
                           2024,
                           "https://example.test/al"};
  const Track expected{"radio::abc",
                       "Track Title",
                       {artist_one, artist_two},
                       album,
                       215000,
                       Artwork{"tr.jpg", "low.jpg", std::nullopt, ImageLayout::Portrait},
                       "https://example.test/tr",
                       true,
                       Lyrics{"la la", std::nullopt, "(c) lyrics"}};
  EXPECT_EQ(track, expected);

  // An id that arrives scoped is handed over as it is, and stays as it is.
  EXPECT_EQ(answer_of<R::TrackDetails>(ask(CR::GetTrackDetails{"radio::abc"})).value.id,
            "radio::abc");
}

TEST_F(ContentResolverWorld, DetailPagesScopeEveryItemId) {
  const auto album = answer_of<R::AlbumDetails>(ask(CR::GetAlbumDetails{"al9"})).value;
  EXPECT_EQ(album.summary.id, "radio::al9");
  EXPECT_EQ(album.summary.artists.at(0).id, "radio::");
  EXPECT_EQ(ids_of(album.tracks.items), (std::vector<std::string>{"radio::t1", "x::t2"}));
  EXPECT_EQ(album.tracks.next_page_token, "album-page-2");
  EXPECT_EQ(album.description, "album description");
  // A bare track: every optional value absent, the required artwork kept as given.
  EXPECT_EQ(album.tracks.items.at(0),
            (Track{"radio::t1",
                   "Track One",
                   {},
                   std::nullopt,
                   std::nullopt,
                   Artwork{"", std::nullopt, std::nullopt, ImageLayout::Landscape},
                   std::nullopt,
                   false,
                   std::nullopt}));

  const auto artist = answer_of<R::ArtistDetails>(ask(CR::GetArtistDetails{"ar7"})).value;
  EXPECT_EQ(artist.summary.id, "radio::ar7");
  EXPECT_EQ(ids_of(artist.top_tracks), (std::vector<std::string>{"radio::t1", "x::t2"}));
  ASSERT_EQ(artist.albums.items.size(), 1u);
  EXPECT_EQ(artist.albums.items[0].id, "radio::al3");
  EXPECT_EQ(artist.albums.items[0].artists.at(0).id, "radio::");
  EXPECT_FALSE(artist.albums.next_page_token);
  EXPECT_EQ(artist.related_artists.at(0).id, "radio::ar1");
  EXPECT_EQ(artist.related_artists.at(1).id, "other::ar2");
  EXPECT_FALSE(artist.description);

  const auto playlist = answer_of<R::PlaylistDetails>(ask(CR::GetPlaylistDetails{"pl5"})).value;
  EXPECT_EQ(playlist.summary,
            (PlaylistSummary{"radio::pl5", "Playlist Title", "owner",
                             Artwork{"pl.jpg", "low.jpg", std::nullopt, ImageLayout::Banner},
                             std::nullopt}));
  EXPECT_EQ(ids_of(playlist.tracks.items), (std::vector<std::string>{"radio::t1", "x::t2"}));
}

TEST_F(ContentResolverWorld, StreamsComeBackUnchanged) {
  const auto streams = answer_of<R::Streams>(ask(CR::GetStreams{"s1"})).value;
  const std::vector<StreamSource> expected = {
      {"https://cdn.example.test/s1", Quality::Lossless, "flac",
       std::vector<HeaderPair>{{"Referer", "https://example.test/"}, {"X-Id", "s1"}}, 1900000000},
      {"https://cdn.example.test/low.mp3", Quality::Low, "mp3", std::nullopt, std::nullopt},
  };
  EXPECT_EQ(streams, expected);
}

TEST_F(ContentResolverWorld, SearchPassesFilterAndTokenAndScopesEachKindOfItem) {
  const auto page =
      answer_of<R::Search>(ask(CR::Search{"q", ContentSearchFilter::Playlist, std::nullopt})).value;
  ASSERT_EQ(page.items.size(), 4u);
  EXPECT_TRUE(std::holds_alternative<MediaItem::Track>(page.items[0]));
  EXPECT_TRUE(std::holds_alternative<MediaItem::Album>(page.items[1]));
  EXPECT_TRUE(std::holds_alternative<MediaItem::Artist>(page.items[2]));
  EXPECT_TRUE(std::holds_alternative<MediaItem::Playlist>(page.items[3]));
  std::vector<std::string> ids;
  for (const auto& item : page.items) ids.push_back(id_of(item));
  EXPECT_EQ(ids, (std::vector<std::string>{"radio::t9", "radio::al2", "radio::ar3", "radio::pl1"}));
  EXPECT_EQ(page.next_page_token, "filter=4 token=none");

  EXPECT_EQ(answer_of<R::Search>(ask(CR::Search{"q", ContentSearchFilter::All, "p2"}))
                .value.next_page_token,
            "filter=0 token=p2");
}

TEST_F(ContentResolverWorld, SearchFetchesItsPageThroughTheHost) {
  corvane::testing::LoopbackHttpServer server([](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text("a1 First Song\nother::a2 Second Song\n");
  });
  const auto page = answer_of<R::Search>(ask(CR::Search{server.url("/search?q=x"),
                                                        ContentSearchFilter::Track, std::nullopt}))
                        .value;
  ASSERT_EQ(page.items.size(), 2u);
  const Track& first = std::get<MediaItem::Track>(page.items[0]).value;
  EXPECT_EQ(first.id, "radio::a1");
  EXPECT_EQ(first.title, "First Song");
  EXPECT_EQ(id_of(page.items[1]), "other::a2");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/search?q=x");

  // An error status is an answer the plug-in sees; this one turns it into its own error.
  server.set_handler(
      [](const auto&) { return corvane::testing::CannedResponse::text("gone", 404); });
  EXPECT_EQ(error_of(ask(CR::Search{server.url("/"), ContentSearchFilter::All, std::nullopt})),
            "WASM execution error: gone");
}

TEST_F(ContentResolverWorld, PagingTokensAndMoreLinksPassThroughUnchanged) {
  const auto album_tracks = answer_of<R::MoreTracks>(ask(CR::MoreAlbumTracks{"a1", "2"})).value;
  EXPECT_EQ(album_tracks.next_page_token, "after:2");
  EXPECT_EQ(ids_of(album_tracks.items), (std::vector<std::string>{"radio::t1", "x::t2"}));
  EXPECT_EQ(
      answer_of<R::MoreTracks>(ask(CR::MorePlaylistTracks{"p", "x::9"})).value.next_page_token,
      "after:x::9");
  EXPECT_EQ(answer_of<R::MoreTracks>(ask(CR::GetRadioTracks{"r", "t"})).value.next_page_token,
            "after:t");
  EXPECT_FALSE(
      answer_of<R::MoreTracks>(ask(CR::GetRadioTracks{"r", std::nullopt})).value.next_page_token);

  const auto albums = answer_of<R::MoreAlbums>(ask(CR::MoreArtistAlbums{"al8", "3"})).value;
  ASSERT_EQ(albums.items.size(), 2u);
  EXPECT_EQ(albums.items[0].id, "radio::al8");
  EXPECT_EQ(albums.items[1].id, "radio::al4");
  EXPECT_EQ(albums.next_page_token, "after:3");

  const auto more = answer_of<R::LoadMoreItems>(ask(CR::LoadMore{"L", "more-1"})).value;
  ASSERT_EQ(more.size(), 1u);
  const ArtistSummary& artist = std::get<MediaItem::Artist>(more[0]).value;
  EXPECT_EQ(artist.id, "radio::more-1");
  EXPECT_EQ(artist.name, "L");
}

TEST_F(ContentResolverWorld, HomeSectionsScopeItemsButNotSectionIds) {
  const auto sections = answer_of<R::HomeSections>(ask(CR::GetHomeSections{})).value;
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].id, "s1");
  EXPECT_EQ(sections[0].title, "For you");
  EXPECT_EQ(sections[0].subtitle, "picked");
  EXPECT_EQ(sections[0].card_type, CardType::Grid);
  EXPECT_EQ(sections[0].more_link, "more-1");
  ASSERT_EQ(sections[0].items.size(), 4u);
  EXPECT_EQ(id_of(sections[0].items[3]), "radio::pl1");
  EXPECT_EQ(sections[1], (Section{"s2", "Empty", std::nullopt, CardType::Vlist, {}, std::nullopt}));
}

TEST_F(ContentResolverWorld, SegmentsAreEmptyWithoutAskingThePlugin) {
  EXPECT_TRUE(answer_of<R::Segments>(ask(CR::GetSegmentsForTrack{"abc"})).value.empty());
  // Also for a component that exports nothing at all.
  auto bare = load(PluginType::ContentResolver, "bare", "no_exports");
  ASSERT_TRUE(bare);
  EXPECT_TRUE(answer_of<R::Segments>(
                  bare->handle(PluginRequest::ContentResolver{CR::GetSegmentsForTrack{"x"}}))
                  .value.empty());
}

TEST_F(ContentResolverWorld, PluginErrorsFailTheCall) {
  const auto failed = ask(CR::GetTrackDetails{"fail"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), PluginError::WasmExecutionError("no such track"));
  EXPECT_EQ(failed.error().to_string(), "WASM execution error: no such track");
  EXPECT_EQ(failed.error().debug(), R"(WasmExecutionError("no such track"))");
  // The plug-in's own error is an answer like any other.
  EXPECT_EQ(answer_of<R::TrackDetails>(ask(CR::GetTrackDetails{"ok"})).value.id, "radio::ok");
}

// The title of a track-details answer, or the error's display text.
std::string title_or_error(const std::expected<PluginResponse, PluginError>& answer) {
  if (!answer) return answer.error().to_string();
  return std::get<R::TrackDetails>(*answer).value.title;
}

// A trap costs only the call it happened in: the instance that trapped is dropped, the next
// request runs on a fresh one (its memory starts again, "count" shows), and what the plug-in
// stored before, which the plug-in manager keeps, is still there.
TEST_F(ContentResolverWorld, ATrapFailsOnlyItsOwnCall) {
  PluginManager manager("unused");
  std::vector<std::string> log_lines;
  log::set_level(log::Level::info);
  log::set_sink([&](log::Level, std::string_view name, std::string_view message) {
    if (name == "PluginAdapter") log_lines.emplace_back(message);
  });
  struct Case {
    const char* id;
    const char* trap;
  };
  for (const Case c :
       {Case{"trap", "unreachable executed"}, Case{"bad-utf8", "string is not valid UTF-8"},
        Case{"bad-pointer", "is outside the guest's memory"}}) {
    SCOPED_TRACE(c.id);
    log_lines.clear();
    // The instance that will trap has counted at least once.
    EXPECT_TRUE(
        title_or_error(ask(CR::GetTrackDetails{"script:count\nset before " + std::string(c.id)}))
            .ends_with("\nset=true"));

    const auto trapped = ask(CR::GetTrackDetails{c.id});
    ASSERT_FALSE(trapped);
    EXPECT_EQ(trapped.error().kind(), PluginError::Kind::WasmExecutionError);
    EXPECT_NE(trapped.error().text().find(c.trap), std::string::npos) << trapped.error().text();

    EXPECT_EQ(title_or_error(ask(CR::GetTrackDetails{"script:count\nget before"})),
              "count=1\nget=some(" + std::string(c.id) + ")");
    EXPECT_EQ(answer_of<R::TrackDetails>(ask(CR::GetTrackDetails{"ok"})).value.id, "radio::ok");
    ASSERT_EQ(log_lines.size(), 2u);
    EXPECT_NE(log_lines[0].find("'radio' trapped"), std::string::npos) << log_lines[0];
    EXPECT_NE(log_lines[1].find("'radio' re-instantiated after its call trapped"),
              std::string::npos)
        << log_lines[1];
    EXPECT_NE(log_lines[1].find(c.trap), std::string::npos) << log_lines[1];
  }
  log::set_sink({});
}

// A fresh instance that cannot start fails each request with the load failure text; the
// plug-in tries again on every request and serves once it starts.
TEST_F(ContentResolverWorld, AFreshInstanceThatCannotStartFailsUntilItStarts) {
  PluginManager manager("unused");
  manager.storage_preload("radio", "refuse-start", "yes");
  ASSERT_FALSE(ask(CR::GetTrackDetails{"trap"}));
  const std::string load_failure =
      "WASM execution error: Failed to load WASM for plugin "
      "'radio': Failed to instantiate component from '" +
      fixture_path("content_resolver") + "': unreachable executed";
  EXPECT_EQ(title_or_error(ask(CR::GetTrackDetails{"ok"})), load_failure);
  EXPECT_EQ(title_or_error(ask(CR::GetTrackDetails{"ok"})), load_failure);
  manager.storage_delete("radio", "refuse-start");
  EXPECT_EQ(title_or_error(ask(CR::GetTrackDetails{"script:count"})), "count=1");
}

}  // namespace
}  // namespace corvane::native::plugin

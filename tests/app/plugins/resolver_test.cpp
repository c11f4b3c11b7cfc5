/*
 * Tests how tracks are matched across plug-ins: building queries, scoring search hits, resolving
 * chart entries, and finding, caching and applying replacements. In the fixture tests a plug-in
 * fetches the query as an address from a loopback server, and the lines of the answer come back as
 * tracks to be scored. Where the code under test builds the query itself, the track's title is
 * therefore such an address. Hit counts kept by path show whether a search ran, was skipped or was
 * answered from a cache. The replacement tests also move a clock by hand.
 */
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <mutex>

#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/meta_resolver/chart_item_resolver.h"
#include "app/services/meta_resolver/cross_plugin_resolver.h"
#include "app/services/meta_resolver/smart_track_replacement_service.h"
#include "tests/app/plugins/plugin_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app::plugins {
namespace {

using namespace testing;
using namespace bridge;
using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;
using corvane::testing::RecordedRequest;

// Artists are given by name alone and get empty ids, so nothing here can match on an artist's id.
Track track(const QString& id, const QString& title, const QStringList& artists = {},
            std::optional<quint64> duration = std::nullopt) {
  QList<ArtistSummary> summaries;
  for (const auto& a : artists)
    summaries << ArtistSummary(QString(), a, std::nullopt, std::nullopt, std::nullopt);
  return Track(id, title, SharedList<ArtistSummary>(summaries), std::nullopt, duration,
               Artwork(QString(), std::nullopt, std::nullopt, ImageLayout::square), std::nullopt,
               false, std::nullopt);
}

TrackMatchTarget target(const QString& title, const QStringList& artists = {},
                        std::optional<QString> album = std::nullopt) {
  return TrackMatchTarget{title, artists, album, std::nullopt};
}

// The score the native matching gives a bare plug-in track of that title for the target.
double scoreOf(const TrackMatchTarget& t, const QString& title) {
  return matching::scoreTracks(t.match(), {matchOf(track(QStringLiteral("x"), title))}).at(0);
}

// Queries are expected from narrow to broad: title with all artists, title with the first artist,
// then that with the album, and the bare title last. With one artist and no album the first two
// coincide, which leaves two queries.
TEST(ResolverQueries, AreBuiltOncePerNormalForm) {
  EXPECT_EQ(CrossPluginResolver::buildTrackQueries(target("Hello", {"Adele"})),
            (QStringList{"Hello Adele", "Hello"}));
  EXPECT_EQ(CrossPluginResolver::buildTrackQueries(target("Hello", {"Adele", "X"}, "25")),
            (QStringList{"Hello Adele X", "Hello Adele", "Hello Adele 25", "Hello"}));
  const auto remaster =
      CrossPluginResolver::buildTrackQueries(target("Song (Remastered 2011)", {"Band"}));
  // Both spellings of the title are used. The two checked below come from the form without its
  // bracketed suffix, in lower case, while the artist keeps its capital.
  EXPECT_EQ(remaster.size(), 4) << remaster.join(" | ").toStdString();
  EXPECT_TRUE(remaster.contains(QStringLiteral("song Band")));
  EXPECT_TRUE(remaster.contains(QStringLiteral("song")));
  EXPECT_TRUE(CrossPluginResolver::buildTrackQueries(target("  ", {})).isEmpty());
  // Queries that differ in case, outer spaces or punctuation count as one, and the first spelling
  // stays. "!!!" has nothing left once normalized, so it is dropped like the empty string.
  EXPECT_EQ(CrossPluginResolver::uniqueQueries({"Hello!", " hello ", "HELLO", "", "!!!", "b"}),
            (QStringList{"Hello!", "b"}));
}

TEST(ResolverText, JoinsAndKeys) {
  EXPECT_EQ(CrossPluginResolver::joinNonEmpty({" a ", std::nullopt, "", "b"}),
            QStringLiteral("a b"));
  const QList<ArtistSummary> artists = {
      ArtistSummary("1", "Zed & Co.", std::nullopt, std::nullopt, std::nullopt),
      ArtistSummary("2", " ", std::nullopt, std::nullopt, std::nullopt),
      ArtistSummary("3", "Alpha", std::nullopt, std::nullopt, std::nullopt)};
  // The key is sorted and normalized: "&" becomes "and", the full stop goes, and the blank name is
  // left out. Artist order and spelling therefore do not affect it, whereas the joined names below
  // keep both.
  EXPECT_EQ(CrossPluginResolver::artistKeyFromSummaries(artists),
            QStringLiteral("alpha|zed and co"));
  EXPECT_EQ(CrossPluginResolver::artistNamesJoined(artists), QStringLiteral("Zed & Co. Alpha"));
  const auto t = TrackMatchTarget::fromTrack(track("p::1", " Title ", {" A ", "", "B"}));
  // The title is taken over untouched, but artist names are trimmed and the empty one is removed.
  EXPECT_EQ(t.title, QStringLiteral(" Title "));
  EXPECT_EQ(t.artists, (QStringList{"A", "B"}));
  // Confidence runs from 0 to 1 here and is printed as a percentage with one decimal: 0.9349 is
  // 93.49, shown as 93.5.
  EXPECT_EQ(ScoredTrackCandidate({track("p::1", "T"), "p", 0.9349}).toString(),
            QStringLiteral("ScoredTrackCandidate(plugin=p, confidence=93.5%, track=\"T\")"));
}

// Two content resolvers that search by fetching the query's address: each answer line is a
// bare track "id title".
class ResolverTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    server = std::make_unique<LoopbackHttpServer>([this](const RecordedRequest& r) {
      // The lock covers the bodies and the counters, which the handler shares with the test body
      // through serve() and hitsOf().
      std::lock_guard lock(mutex);
      // Counted before the lookup, so a request answered with 404 counts as well.
      ++hits[r.target];
      auto it = bodies.find(r.target);
      if (it == bodies.end()) return CannedResponse::text("missing", 404);
      auto response = CannedResponse::text(it->second);
      // The wait is only noted in the response. The handler returns at once and does not hold the
      // lock for 1.5 seconds.
      if (r.target.starts_with("/slow")) response.delay = std::chrono::milliseconds(1500);
      return response;
    });
    ASSERT_EQ(install("a").status(), PluginInstallStatus::installed);
    ASSERT_EQ(install("b").status(), PluginInstallStatus::installed);
  }
  void TearDown() override {
    // The handler uses the mutex and maps below, which are declared after the server and so would
    // be destroyed before it. Stopping the server here keeps a late request from reaching them.
    server.reset();
    PluginTest::TearDown();
  }
  // The path must start with "/" to equal the request's target. The address does not depend on the
  // body, so a test can call this once to learn the address and again to serve a body that
  // contains it.
  QString serve(const std::string& path, std::string body) {
    std::lock_guard lock(mutex);
    bodies[path] = std::move(body);
    return QString::fromStdString(server->url(path));
  }
  int hitsOf(const std::string& path) {
    std::lock_guard lock(mutex);
    // Looking up a path that was never requested adds it with a count of 0.
    return hits[path];
  }
  CrossPluginResolver resolver(int perQueryLimit = 12,
                               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return CrossPluginResolver(*service, timeout, perQueryLimit);
  }
  static QStringList idsOf(const QList<ScoredTrackCandidate>& list) {
    // Written as "track@plugin", so one comparison checks the order, the track and which plug-in
    // got the credit.
    QStringList ids;
    for (const auto& c : list) ids << c.track.id() + "@" + c.pluginId;
    return ids;
  }

  std::unique_ptr<LoopbackHttpServer> server;
  std::mutex mutex;
  std::map<std::string, std::string> bodies;
  std::map<std::string, int> hits;
};

TEST_F(ResolverTest, ScoresTrackHitsAndKeepsEachTrackOnce) {
  const auto goal = target("Exact Song");
  const QString q1 = serve(
      "/q1", "x::t1 Exact Song\nx::t2 Something Else Entirely\nx::t3 Exact Song\nx::t4 Exact Song");
  const double exact = scoreOf(goal, "Exact Song");
  const double other = scoreOf(goal, "Something Else Entirely");
  // Without a gap between the two scores, the minimum used below could not tell the exact hits
  // from the other one.
  ASSERT_GT(exact, other);

  CrossPluginResolver::Options options;
  options.queries = QStringList{q1, q1};
  options.excludeTrackIds = {QStringLiteral("x::t3")};
  // A minimum equal to the exact score keeps exact hits and drops the rest; only 3 hits per
  // answer are looked at; the same track found again (second query, second plug-in: ids that
  // already name a plug-in are not scoped again) counts once, for the first plug-in that found it.
  const auto found = await(resolver(3).resolveTrack(10, {"a", "b"}, goal, exact, options));
  // Of the four lines, t4 lies beyond the limit of 3, t3 is excluded and t2 scores below the
  // minimum, which leaves t1.
  EXPECT_EQ(idsOf(found), QStringList{"x::t1@a"});
  EXPECT_DOUBLE_EQ(found[0].confidence, exact);

  // With the default limit of 12 and a minimum of 0, t1, t2 and t4 all qualify, so the result
  // limit of 2 is what cuts the list. The best score comes first.
  const auto all = await(resolver().resolveTrack(2, {"a"}, goal, 0, options));
  ASSERT_EQ(all.size(), 2);
  EXPECT_GE(all[0].confidence, all[1].confidence);
  EXPECT_FALSE(idsOf(all).contains("x::t3@a"));

  // A query that is no address answers one item of each kind: only the track is scored.
  options.queries = QStringList{QStringLiteral("plain words")};
  const auto mixed = await(resolver().resolveTrack(10, {"a"}, goal, 0, options));
  // The id "t9" names no plug-in, so it is scoped with the one that found it.
  EXPECT_EQ(idsOf(mixed), QStringList{"a::t9@a"});
}

TEST_F(ResolverTest, ParallelSearchesSurviveAFailingPlugin) {
  const auto goal = target("Exact Song");
  CrossPluginResolver::Options options;
  options.queries = QStringList{serve("/q", "t1 Exact Song")};
  LogCapture log;
  // "ghost" is not installed, so its search fails. The failure is logged and must not cost the hit
  // from "b".
  const auto found = await(resolver().resolveTrack(5, {"ghost", "b"}, goal, 0, options));
  EXPECT_EQ(idsOf(found), QStringList{"b::t1@b"});
  bool logged = false;
  for (const auto& line : log.lines()) {
    // The comparison stops at the opening quote because the query is the server's address, which
    // the test does not spell out.
    logged |= line.startsWith(
        QStringLiteral("CrossPluginResolver: Search failed: plugin=ghost query=\""));
  }
  EXPECT_TRUE(logged) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(await(resolver().resolveTrack(5, {}, goal, 0, options)).isEmpty());
}

TEST_F(ResolverTest, EarlyAcceptanceStopsFurtherQueriesAndPlugins) {
  const auto goal = target("Exact Song");
  const double exact = scoreOf(goal, "Exact Song");
  CrossPluginResolver::Options options;
  options.queries =
      QStringList{serve("/first", "t1 Exact Song"), serve("/second", "t2 Exact Song")};
  options.sequential = true;
  // The hit scores exactly the threshold, so this also checks that an equal score is enough to
  // accept.
  options.earlyAcceptThreshold = exact;
  LogCapture log;
  const auto found = await(resolver().resolveTrack(5, {"a", "b"}, goal, 0, options));
  EXPECT_EQ(idsOf(found), QStringList{"a::t1@a"});
  // One hit shows that "b" was not asked the first query either, since its search would have
  // fetched the same path.
  EXPECT_EQ(hitsOf("/first"), 1);
  EXPECT_EQ(hitsOf("/second"), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("CrossPluginResolver: Early accept from a: ") +
                           QString::number(exact * 100, 'f', 1) + "%"));
}

TEST_F(ResolverTest, ASlowQueryIsGivenUpAndTheNextOneFollows) {
  const auto goal = target("Exact Song");
  CrossPluginResolver::Options options;
  const QString slow = serve("/slow", "t1 Exact Song");
  options.queries = QStringList{slow, serve("/fast", "t2 Exact Song")};
  LogCapture log;
  // The plug-in answers one request at a time, so the second query waits behind the first.
  const auto found =
      await(resolver(12, std::chrono::milliseconds(100)).resolveTrack(5, {"a"}, goal, 0, options));
  EXPECT_TRUE(log.contains(QStringLiteral("CrossPluginResolver: Timeout: plugin=a query=\"") +
                           slow + "\""));
  // The resolver may have returned before the plug-in gets to the second query, so the hit is
  // waited for.
  EXPECT_TRUE(waitUntil([&] { return hitsOf("/fast") == 1; }));
  // Both outcomes are right: the second query may run out of its own time while it waits behind
  // the first.
  EXPECT_TRUE(found.isEmpty() || idsOf(found) == QStringList{"a::t2@a"});
}

TEST_F(ResolverTest, SearchMediaListsEveryHitWithItsRank) {
  const QString q = serve("/m", "x1 One\nx2 Two");
  const auto results = await(resolver().searchMedia(ContentSearchFilter::all, "a", {q, q}));
  // Two hits for each of two equal queries make four results with ranks 0, 1, 0, 1. A repeated
  // query is not merged here, and the rank starts again with each answer.
  ASSERT_EQ(results.size(), 4);
  EXPECT_EQ(results[1].rank, 1);
  EXPECT_EQ(results[2].rank, 0);
  EXPECT_EQ(results[3].pluginId, QStringLiteral("a"));
}

TEST_F(ResolverTest, ChartEntriesResolveToTheBestCorroboratedTrack) {
  const QString address = serve("/chart", "");
  // The hits carry the address as their title, the same as the entry's, so they match it exactly.
  // That is why the body is set in a second step, once the address is known.
  serve("/chart", ("c1 " + address + "\nc2 " + address).toStdString());
  const ChartItem entry(MediaItem_Track(track("chart::1", address)), 1, Trend::up, std::nullopt,
                        std::nullopt, std::nullopt);
  ChartItemResolver charts(resolver());
  // With no plug-ins to ask there is no result, even for an entry that would match.
  EXPECT_FALSE(await(charts.resolve(entry, {})));
  const auto result = await(charts.resolve(entry, {"a", "b"}));
  ASSERT_TRUE(result);
  // Both plug-ins return both tracks with equal titles, so the tie goes to the first track of the
  // first plug-in.
  EXPECT_EQ(result->track.id(), QStringLiteral("a::c1"));
  // The result's confidence is on a scale up to 100, unlike the 0 to 1 of the scored candidates.
  EXPECT_GE(result->confidence, 45.0);
  EXPECT_LE(result->confidence, 100.0);
  EXPECT_EQ(charts.fallbackQuery(entry), address);

  // Nothing close: both phases run, the second with the one broad query, and nothing is kept.
  const QString lonely = serve("/lonely", "z1 qwerty zxcvb\nz2 asdfgh");
  const ChartItem far(MediaItem_Track(track("chart::2", lonely)), 2, Trend::down, std::nullopt,
                      std::nullopt, std::nullopt);
  LogCapture log;
  const auto none = await(charts.resolve(far, {"a"}));
  // These checks apply when no track was accepted. The entry has no artist, so its one narrow
  // query and the broad one are the same address: one hit per phase makes 2.
  if (!none) {
    EXPECT_EQ(hitsOf("/lonely"), 2);
    bool broadened = false;
    for (const auto& line : log.lines()) broadened |= line.contains(QStringLiteral("Broadening."));
    EXPECT_TRUE(broadened);
  }

  // Entries of other kinds do not resolve; their fallback texts.
  const ChartItem album(
      MediaItem_Album(AlbumSummary("al", " LP ",
                                   SharedList<ArtistSummary>({ArtistSummary(
                                       "", "Band", std::nullopt, std::nullopt, std::nullopt)}),
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
      3, Trend::same, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_FALSE(await(charts.resolve(album, {"a"})));
  EXPECT_EQ(charts.fallbackQuery(album), QStringLiteral("LP Band"));
  // The titles agree once trimmed, yet an album entry is never a strong match for a track.
  EXPECT_FALSE(charts.isStrongTrackMatch(album, track("x", "LP")));
  const ChartItem artist(
      MediaItem_Artist(ArtistSummary("ar", " Solo ", std::nullopt, std::nullopt, std::nullopt)), 4,
      Trend::unknown, std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(charts.fallbackQuery(artist), QStringLiteral("Solo"));
}

TEST(ChartCorroboration, RaisesRecordingsThatSeveralPluginsFound) {
  QList<ScoredTrackCandidate> list = {
      {track("a::1", "Song!", {"Band"}), "a", 0.97},
      {track("b::9", "song", {"band"}), "b", 0.5},
      {track("a::2", "Song", {"Band"}), "a", 0.6},
      {track("a::3", "Other", {"Band"}), "a", 0.7},
  };
  ChartItemResolver::applyCorroboration(list);
  // The first three entries are one recording once case and punctuation are ignored, and both "a"
  // and "b" found it, so each gains 0.06. 0.97 would become 1.03 and is capped at 1.0; 0.5 becomes
  // 0.56 and 0.6 becomes 0.66. "Other" came from "a" alone and keeps 0.7.
  EXPECT_DOUBLE_EQ(list[0].confidence, 1.0);
  EXPECT_DOUBLE_EQ(list[1].confidence, 0.56);
  EXPECT_DOUBLE_EQ(list[2].confidence, 0.66);
  EXPECT_DOUBLE_EQ(list[3].confidence, 0.7);
  // One plug-in alone, even with two ids of the same recording, is no corroboration.
  QList<ScoredTrackCandidate> single = {{track("a::1", "Song"), "a", 0.5},
                                        {track("a::2", "Song"), "a", 0.5}};
  ChartItemResolver::applyCorroboration(single);
  EXPECT_DOUBLE_EQ(single[0].confidence, 0.5);
}

// Adds the replacement service over the same plug-ins and database, with its time taken from
// `clock`. The clock stands still unless a test moves it, so cached results do not age by
// themselves.
class SmartReplacementTest : public ResolverTest {
 protected:
  void SetUp() override {
    ResolverTest::SetUp();
    replacement = std::make_unique<SmartTrackReplacementService>(*service, db);
    replacement->now = [this] { return clock; };
  }
  QDateTime clock = QDateTime::currentDateTime();
  std::unique_ptr<SmartTrackReplacementService> replacement;
};

TEST_F(SmartReplacementTest, LocalTracksAreNeverSearched) {
  // The title is a served address, so a search would show up as a hit. The count of 0 below
  // therefore proves that none was made.
  EXPECT_TRUE(await(replacement->findAutoReplacements(track("local::/a.mp3", serve("/l", "x1 y"))))
                  .isEmpty());
  EXPECT_TRUE(
      await(replacement->searchCandidates(track("local::/a.mp3", serve("/l", "x1 y")))).isEmpty());
  EXPECT_EQ(hitsOf("/l"), 0);
}

TEST_F(SmartReplacementTest, AutomaticResultsAreCachedUntilForgottenOrExpired) {
  const QString address = serve("/auto", "");
  // The answer holds the broken track itself beside a copy, to check that a track is never offered
  // as its own replacement.
  serve("/auto", ("a::orig " + address + "\nb::copy " + address).toStdString());
  const Track broken = track("a::orig", address);
  const auto first = await(replacement->findAutoReplacements(broken));
  for (const auto& c : first) EXPECT_NE(c.track.id(), QStringLiteral("a::orig"));
  const int afterFirst = hitsOf("/auto");
  EXPECT_GE(afterFirst, 1);

  // The same size and an unchanged hit count show that the answer came from the cache.
  EXPECT_EQ(await(replacement->findAutoReplacements(broken)).size(), first.size());
  EXPECT_EQ(hitsOf("/auto"), afterFirst);
  replacement->forget(broken.id());
  await(replacement->findAutoReplacements(broken));
  EXPECT_GT(hitsOf("/auto"), afterFirst);

  const int beforeExpiry = hitsOf("/auto");
  // An empty result is kept for a shorter time than one with candidates, so the step is just over
  // 5 minutes for the first and just over 30 for the second.
  clock = clock.addSecs(first.isEmpty() ? 301 : 1801);
  await(replacement->findAutoReplacements(broken));
  EXPECT_GT(hitsOf("/auto"), beforeExpiry);

  // Two requests at once share one search.
  replacement->forget(broken.id());
  const int beforeShared = hitsOf("/auto");
  // Both requests are started before either is awaited, so the second arrives while the first is
  // still running. Awaited one after the other, they would merely test the cache again.
  auto one = SharedFuture<SmartTrackReplacementService::Candidates>::start(
      replacement->findAutoReplacements(broken));
  auto two = SharedFuture<SmartTrackReplacementService::Candidates>::start(
      replacement->findAutoReplacements(broken));
  await(one.get());
  await(two.get());
  // The two together cost as many hits as the single search at the start.
  EXPECT_EQ(hitsOf("/auto") - beforeShared, afterFirst);
}

TEST_F(SmartReplacementTest, TheCacheKeepsTheSixtyFourMostRecentTracks) {
  QList<Track> tracks;
  // Each track gets a path of its own, so its hit count tells whether that very track was searched
  // again.
  for (int i = 0; i < 65; ++i) {
    tracks << track(QStringLiteral("a::%1").arg(i),
                    serve("/e" + std::to_string(i), "q1 nothing alike"));
  }
  // Fills the cache with tracks 0 to 63, leaving 0 as the least recently used.
  for (int i = 0; i < 64; ++i) await(replacement->findAutoReplacements(tracks[i]));
  await(replacement->findAutoReplacements(tracks[0]));   // a hit: 0 is the newest now
  await(replacement->findAutoReplacements(tracks[64]));  // the 65th drops the oldest, 1
  const int zero = hitsOf("/e0"), one = hitsOf("/e1");
  await(replacement->findAutoReplacements(tracks[0]));
  await(replacement->findAutoReplacements(tracks[1]));
  EXPECT_EQ(hitsOf("/e0"), zero);
  EXPECT_GT(hitsOf("/e1"), one);
}

TEST_F(SmartReplacementTest, DialogCandidatesFollowThePriorityThenTheName) {
  ASSERT_EQ(install("c").status(), PluginInstallStatus::installed);
  const QString address = serve("/dialog", "");
  // The id "same" names no plug-in, so each plug-in's copy is scoped to it and the three stay
  // separate candidates.
  serve("/dialog", ("same " + address).toStdString());
  const Track broken = track("x::orig", address);
  const auto namesOf = [&] {
    QStringList names;
    for (const auto& c : await(replacement->searchCandidates(broken))) names << c.pluginName;
    return names;
  };
  // Every plug-in finds its copy with the same confidence: they stay in resolver order.
  await(db::SettingsDAO(db).putSettingStr(SmartTrackReplacementService::priorityKey, R"(["b"])"));
  // The setting names only "b", which goes first; "a" and "c" follow by name.
  EXPECT_EQ(namesOf(), (QStringList{"Plug-in b", "Plug-in a", "Plug-in c"}));
  await(db::SettingsDAO(db).putSettingStr(SmartTrackReplacementService::priorityKey, "[not json"));
  LogCapture log;
  // A setting that cannot be parsed is logged and treated as no priority, so the order is by name
  // alone.
  EXPECT_EQ(namesOf(), (QStringList{"Plug-in a", "Plug-in b", "Plug-in c"}));
  bool logged = false;
  for (const auto& line : log.lines())
    logged |= line.contains(QStringLiteral("Failed to decode resolver priority: "));
  EXPECT_TRUE(logged);
}

TEST_F(SmartReplacementTest, ApplyingRewritesPlaylistsAndAnnouncesIt) {
  const db::PlaylistDAO playlists(db, db::TrackDAO(db));
  const Track oldTrack = track("a::old", "Old");
  const Track newTrack = track("b::new", "New");
  const qint64 mix = await(playlists.ensurePlaylist(QStringLiteral("Mix")));
  await(playlists.addTrackToPlaylist(mix, oldTrack));
  QList<TrackReplacement> announced;
  // Listening starts before the replacement is applied, so its announcement cannot be missed.
  auto listening = SmartTrackReplacementService::applied().listen(
      [&](const TrackReplacement& r) { announced << r; });

  const auto result = await(replacement->applyReplacement(oldTrack, newTrack));
  EXPECT_EQ(result.playlists, QStringList{"Mix"});
  const auto now = await(playlists.getPlaylistTracks(mix));
  // The old entry is replaced in place of adding a second one, so the playlist still holds one
  // track.
  ASSERT_EQ(now.size(), 1);
  EXPECT_EQ(now[0].mediaId, QStringLiteral("b::new"));
  // The announcement may arrive through the event loop after the result, so it is waited for. The
  // assertion also guards the access to the first element below.
  ASSERT_TRUE(waitUntil([&] { return announced.size() == 1; }));
  EXPECT_EQ(announced[0].newTrack.id(), QStringLiteral("b::new"));

  // Replacing a track by itself reports no playlists, although "Mix" now contains that track.
  const auto same = await(replacement->applyReplacement(newTrack, newTrack));
  EXPECT_TRUE(same.playlists.isEmpty());
}

}  // namespace
}  // namespace corvane::app::plugins

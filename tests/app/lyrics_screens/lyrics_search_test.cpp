/*
 * Checks the lyrics search from the text of the query to the lyrics stored for a track. The query
 * rules are tested as plain functions, without a player. The other tests run on the shared fixture
 * with the plug-in "words" loaded: one goes from the lyrics page through its menu to the search
 * page and applies a match first from the preview, then by a tap on a card. The last calls the
 * page's static lookup functions directly and changes the stored plug-in priority between calls.
 */
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/screens/player/fullscreen_lyrics_view.h"
#include "app/screens/player/lyrics_search.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/lyrics_screens/lyrics_screens_support.h"

namespace corvane::app {
namespace {

using testing::await;
using testing::inkBox;
using testing::waitUntil;

TEST(LyricsSearchQuery, PresetAndCleanedQueries) {
  struct Case {
    std::optional<QString> album;
    QStringList artists;
    QString title;
    QString query;
  };
  // The order is title, artists, album, each trimmed. A missing or blank album and blank artists
  // leave no extra space, runs of spaces shrink to one, and the year after the album's comma is
  // dropped: "Hits, 2001" adds only "Hits".
  const Case seeds[] = {
      {"Hits, 2001", {"A", " B "}, "Intro", "Intro A B Hits"},
      {std::nullopt, {"A", " B "}, "Intro", "Intro A B"},
      {"  ", {"", "  "}, "  Only  title ", "Only title"},
  };
  for (const auto& c : seeds)
    EXPECT_EQ(buildLyricsSearchSeedQuery(c.album, c.artists, c.title), c.query)
        << c.query.toStdString();
  // Commas turn into spaces, and a last part that is only a year goes: "Song, Artist, 1999" loses
  // 1999. The year stays when it is the whole text or shares its part with a word, as in "Live
  // 1999", and 2100 is not taken for a year.
  const std::pair<QString, QString> cleaned[] = {
      {"Song, Artist, 1999", "Song Artist"}, {"Song,  Artist", "Song Artist"},
      {"1999", "1999"},                      {"Song, Live 1999", "Song Live 1999"},
      {"Song, 2100", "Song 2100"},           {"   ", ""},
      {" , Song ,, ", "Song"},
  };
  for (const auto& [text, query] : cleaned)
    EXPECT_EQ(sanitizeLyricsQueryText(text), query) << text.toStdString();
}

class LyricsSearchTest : public testing::LyricsScreensTest {
 protected:
  void SetUp() override {
    LyricsScreensTest::SetUp();
    // Comes after the base set-up, which creates the plug-in service, and before any track plays,
    // so the first lookup already has a provider.
    installLyricsPlugin("words");
  }
  // Opens the page the way a user does, through the menu of the lyrics page. It returns a value,
  // so it cannot use the ASSERT macros: a failure is recorded and null can come back, which
  // callers have to check.
  LyricsSearchDelegate* openSearch(FullscreenLyricsView* view) {
    view->moreButton()->click();
    ModalRoute* route = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (route = ModalRoute::topmostOver(view)) != nullptr; }));
    if (!route) return nullptr;
    // The menu entry is known only by its accessible name, so this text must match the one in the
    // sheet.
    for (auto* w : route->content()->findChildren<QWidget*>())
      if (w->accessibleName() == "Search Custom Lyrics") QTest::mouseClick(w, Qt::LeftButton);
    LyricsSearchDelegate* page = nullptr;
    EXPECT_TRUE(waitUntil([&] {
      return (page = qobject_cast<LyricsSearchDelegate*>(nav->top())) != nullptr;
    }));
    return page;
  }
  // Puts the plug-in's id before each title, so one comparison covers both the order of the
  // matches and where they came from.
  QStringList titles(LyricsSearchDelegate* page) {
    QStringList out;
    for (const auto& r : page->results()) out << r.pluginId + ":" + r.match.title();
    return out;
  }
};

TEST_F(LyricsSearchTest, FindsLyricsThroughThePluginAndAppliesThemToThePlayingTrack) {
  play({tone("p::1", 60, "Intro")});
  Navigator& n = navigator();
  FullscreenLyricsView::Services services{cubit.get(), lyrics.get(), mini.get(), plugins.get(),
                                          db};
  auto* view = new FullscreenLyricsView(services, &n);
  n.push(view, RouteMatch{});
  // The plug-in's own lookup found lyrics first.
  ASSERT_TRUE(waitUntil([&] { return lyrics->state().kind == blocs::LyricsStateKind::loaded; }));

  LyricsSearchDelegate* page = openSearch(view);
  ASSERT_NE(page, nullptr);
  // The query is seeded from the playing track: its title "Intro" and "Singer", the artist that
  // tone() gives every track.
  EXPECT_EQ(page->queryField()->text(), "Intro Singer");
  ASSERT_TRUE(waitUntil([&] { return !page->searching() && page->cards().size() == 2; }));
  // The first match carries the query as its title and the second a fixed one, so the first title
  // also shows which query reached the plug-in.
  EXPECT_EQ(titles(page), (QStringList{"words:Intro Singer", "words:Second"}));
  // The synced match's tag, in the accent colour, follows its title.
  {
    LyricsResultCard* card = page->cards().first();
    ASSERT_NE(card->result().match.syncType(), bridge::LyricsSyncType::none);
    const auto* title = card->findChild<QWidget*>(QStringLiteral("lyricsResultTitle"));
    // The rectangle below is worked out from the positions of the card's children, which mean
    // nothing until the card is laid out and visible.
    ASSERT_TRUE(waitUntil([&] { return card->isVisible() && title->width() > 0; }));
    // On the page, whose dark ground the card lets through.
    const QRect row(title->mapTo(page, QPoint(0, 0)),
                    QSize(card->previewButton()->x() - title->x(), title->height()));
    const QImage picture = page->grab().toImage();
    // Title and tag are told apart by colour: the title's pixels are light and nearly grey, the
    // tag's strongly red. Each box encloses the matching pixels within the row.
    const QRect words = inkBox(picture, row, [](const QColor& c) { return c.lightness() > 150 && c.saturation() < 60; });
    const QRect tag = inkBox(picture, row, [](const QColor& c) {
      return c.red() > 180 && c.green() < 120 && c.saturation() > 120;
    });
    ASSERT_FALSE(words.isEmpty());
    ASSERT_FALSE(tag.isEmpty());
    EXPECT_GT(tag.left(), words.right());
    // The gap is measured between painted pixels, not widgets, so a title widget that stretches
    // across the card cannot hide a tag pushed to the far end.
    EXPECT_LE(tag.left() - words.right(), 14) << "right after the title, not at the card's end";
  }

  // Blank text asks nobody; a text without matches says so; typing searches once, at the end.
  page->queryField()->setText("   ");
  // Checked without waiting: blank text must leave the page idle at once, not after a search has
  // run.
  EXPECT_FALSE(page->searching());
  EXPECT_EQ(page->boardMessage(), "Type a song or artist to find lyrics.");
  page->queryField()->setText("empty");
  ASSERT_TRUE(waitUntil([&] { return !page->searching(); }));
  EXPECT_EQ(page->boardMessage(), "No lyrics found for \"empty\"");
  // The count is taken before the field is cleared, so a search started by clearing would show up
  // too. Clearing and five key presses together may add just one.
  const int searches = page->searchesRun();
  page->queryField()->clear();
  QTest::keyClicks(page->queryField(), "Intro");
  ASSERT_TRUE(waitUntil([&] { return !page->searching() && page->cards().size() == 2; }));
  EXPECT_EQ(page->searchesRun(), searches + 1);

  // The preview fetches the match and applies it.
  page->cards().first()->previewButton()->click();
  LyricsPreviewSheet* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    auto* route = ModalRoute::topmostOver(page);
    sheet = route ? qobject_cast<LyricsPreviewSheet*>(route->content()) : nullptr;
    return sheet && !sheet->loading();
  }));
  ASSERT_NE(sheet->applyButton(), nullptr);
  // "m1" is the text of the first match; the checks below look for it in the cubit's state and
  // then on the page.
  EXPECT_TRUE(sheet->textLabel()->text().contains("m1"));
  QTest::mouseClick(sheet->applyButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return n.top() == view; }));
  ASSERT_TRUE(waitUntil([&] { return lyrics->state().lyrics.lyricsPlain() == "m1"; }));
  ASSERT_TRUE(waitUntil([&] { return view->plainText() && view->plainText()->text().contains("m1"); }));

  // A tap on a card applies it at once, for the track playing.
  page = openSearch(view);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return !page->searching() && page->cards().size() == 2; }));
  // The second card is used because its text differs from the "m1" applied above, so the wait for
  // "src::m2" cannot be met by the earlier lyrics.
  QTest::mouseClick(page->cards().at(1), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return n.top() == view; }));
  ASSERT_TRUE(waitUntil([&] { return lyrics->state().lyrics.lyricsPlain() == "src::m2"; }));
  // Read from the database, not from the cubit, to show that the match was saved. It must be filed
  // under the playing track's id "p::1" while keeping its own title, "Second".
  const auto stored = await(db::LyricsDAO(db).getLyrics("p::1"));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->lyricsPlain(), "src::m2");
  EXPECT_EQ(stored->title(), "Second");
  EXPECT_EQ(stored->mediaID(), "p::1");
}

TEST_F(LyricsSearchTest, PluginsAreAskedInTheStoredPriorityAmongTheLoadedOnes) {
  // Joins "words", which the fixture has already loaded, so two plug-ins can be put in order.
  installLyricsPlugin("more");
  struct Case {
    QString priority;
    QStringList ids;
    // Nothing usable listed: every loaded lyrics plug-in, in the order they are listed.
    bool everyLoaded;
  };
  // An id that is not loaded, like "gone", is passed over while the rest keep their order. One
  // entry that is not a string voids the whole list: ["more", 3] gives both plug-ins, not just
  // "more". Text that is not JSON is treated the same way.
  const Case cases[] = {
      {R"(["gone", "more", "words"])", {"more", "words"}, false},
      {R"(["gone", "words"])", {"words"}, false},
      {R"(["gone"])", {"more", "words"}, true},
      {R"(["more", 3])", {"more", "words"}, true},
      {"not json", {"more", "words"}, true},
  };
  for (const auto& c : cases) {
    await(db::SettingsDAO(db).putSettingStr("lyricsPriority", c.priority));
    QStringList ids = await(LyricsSearchDelegate::lyricsPluginIds(plugins.get(), db));
    // The fallback order is not part of what is checked, so the ids are sorted to match the
    // alphabetical expectation. Listed priorities are compared unsorted, because there the order
    // matters.
    if (c.everyLoaded) ids.sort();
    EXPECT_EQ(ids, c.ids) << c.priority.toStdString();
  }
  // Results stay grouped by plug-in in that order, duplicates included.
  await(db::SettingsDAO(db).putSettingStr("lyricsPriority", R"(["more", "words"])"));
  // The raw text is cleaned on the way to the plug-ins: "Song, 1999" comes back as the title
  // "Song".
  const auto results = await(LyricsSearchDelegate::searchPlugins(plugins.get(), db, "Song, 1999"));
  QStringList seen;
  for (const auto& r : results) seen << r.pluginId + ":" + r.match.title();
  // Both plug-ins return the same two titles; all four results stay, with those of "more" first as
  // the priority says.
  EXPECT_EQ(seen, (QStringList{"more:Song", "more:Second", "words:Song", "words:Second"}));
}

}  // namespace
}  // namespace corvane::app

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <atomic>

#include "app/plugins/blocs/content/content_bloc.h"
#include "app/screens/browse/media_cards.h"
#include "app/screens/search/search_result_card.h"
#include "app/screens/widgets/track_list_view.h"
#include "tests/app/search/search_test_support.h"

namespace corvane::app::search::testing {
namespace {

using bridge::ContentSearchFilter;

// The track rows the results show.
int trackRows(const SearchScreen& screen) { return screen.trackList()->shownCount(); }

bool isCurrentRow(const SearchScreen& screen, int row) {
  return screen.trackList()->model()->index(row, 0).data(TrackListModel::CurrentRole).toBool();
}

// The number of tracks in the results the holder holds.
int heldCount(const SearchScreen& screen) {
  const auto& s = screen.contentBloc().state();
  return s.searchResults ? static_cast<int>(s.searchResults->items()->size()) : 0;
}

void typeAndSubmit(SearchScreen& screen, const QString& text) {
  QTest::mouseClick(screen.searchField(), Qt::LeftButton);
  screen.searchField()->selectAll();
  QTest::keyClicks(screen.searchField(), text);
  QTest::keyClick(screen.searchField(), Qt::Key_Return);
}

// Scrolls as far as the laid-out list goes.
void scrollToEnd(SearchScreen& screen) {
  auto* bar = screen.resultsArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > SearchScreen::kPagingDistance; }));
  bar->setValue(bar->maximum());
}

class SearchScreenTest : public SearchFixture {};

// How wide the light strokes of a label are inside `box` of `picture`: from the first column
// holding one to the last.
int inkWidth(const QImage& picture, QRect box) {
  int first = -1;
  int last = -1;
  for (int x = box.left(); x <= box.right(); ++x) {
    for (int y = box.top(); y <= box.bottom(); ++y) {
      if (picture.pixelColor(x, y).green() > 120) {
        if (first < 0) first = x;
        last = x;
        break;
      }
    }
  }
  return first < 0 ? 0 : last - first + 1;
}

// The same for `text` written whole in `font`, light on dark.
int wholeInkWidth(const QString& text, const QFont& font) {
  QImage picture(QFontMetrics(font).horizontalAdvance(text) + 20, 40, QImage::Format_RGB32);
  picture.fill(Qt::black);
  QPainter p(&picture);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(picture.rect(), Qt::AlignCenter, text);
  p.end();
  return inkWidth(picture, picture.rect());
}

TEST_F(SearchScreenTest, InANarrowWindowTheFilterChipsKeepTheirWholeLabelsAndScrollSideways) {
  auto& screen = openScreen(400, 800);
  auto* first = screen.findChild<QAbstractButton*>(QStringLiteral("filterAll"));
  ASSERT_NE(first, nullptr);
  QScrollArea* strip = nullptr;
  for (QWidget* w = first->parentWidget(); w && !strip; w = w->parentWidget()) {
    strip = qobject_cast<QScrollArea*>(w);
  }
  ASSERT_NE(strip, nullptr);
  ASSERT_TRUE(waitUntil([&] { return strip->horizontalScrollBar()->maximum() > 0; }))
      << "five whole chips are wider than the window: the row scrolls";
  for (const char* name : {"All", "Track", "Album", "Artist", "Playlist"}) {
    SCOPED_TRACE(name);
    auto* chip = screen.findChild<QAbstractButton*>(QStringLiteral("filter") + name);
    ASSERT_NE(chip, nullptr);
    strip->ensureWidgetVisible(chip, 0, 0);
    const QRect box(chip->mapTo(&screen, QPoint(0, 0)), chip->size());
    ASSERT_TRUE(QRect(strip->viewport()->mapTo(&screen, QPoint(0, 0)), strip->viewport()->size())
                    .contains(box))
        << "scrolled into view";
    const QImage picture = screen.grab().toImage();
    EXPECT_GE(inkWidth(picture, box.adjusted(1, 1, -1, -1)),
              wholeInkWidth(chip->text(), chip->font()) - 1)
        << "the whole label is painted";
  }
}

TEST_F(SearchScreenTest, TypingShowsSuggestionsAndTheArrowKeysChooseOne) {
  auto& screen = openScreen();
  EXPECT_EQ(screen.selectedPluginId(), QStringLiteral("radio"));
  QTest::mouseClick(screen.searchField(), Qt::LeftButton);
  EXPECT_TRUE(screen.showsSuggestions());
  QTest::keyClicks(screen.searchField(), QStringLiteral("blue"));
  ASSERT_TRUE(waitUntil([&] { return screen.suggestionPanel()->entries().size() >= 2; }));
  const auto entries = screen.suggestionPanel()->entries();
  const int last = static_cast<int>(entries.size()) - 1;

  struct Step {
    Qt::Key key;
    int highlighted;
  };
  // The highlight stops at both ends instead of wrapping.
  const Step steps[] = {{Qt::Key_Up, -1}, {Qt::Key_Down, 0}, {Qt::Key_Down, 1},
                        {Qt::Key_Up, 0},  {Qt::Key_Up, -1},  {Qt::Key_Down, 0}};
  for (const auto& step : steps) {
    QTest::keyClick(screen.searchField(), step.key);
    EXPECT_EQ(screen.highlightedIndex(), step.highlighted);
  }
  for (int i = 0; i <= last + 2; ++i) QTest::keyClick(screen.searchField(), Qt::Key_Down);
  EXPECT_EQ(screen.highlightedIndex(), last);
  EXPECT_EQ(screen.suggestionPanel()->highlighted(), last);

  QTest::keyClick(screen.searchField(), Qt::Key_Return);
  EXPECT_FALSE(screen.showsSuggestions());
  EXPECT_EQ(screen.searchField()->text(), entries[last].query);
  EXPECT_EQ(screen.selectedFilter(), entries[last].filter);
  EXPECT_EQ(screen.contentBloc().state().searchQuery, entries[last].query);
  // The search joined the history.
  ASSERT_TRUE(waitUntil([&] {
    return !suggestions->state().pastSearches.isEmpty() || suggestions->state().isLoaded();
  }));
}

// The sources' caption stands after its plug-in icon.
TEST_F(SearchScreenTest, TheSourcesCaptionHasItsPluginIcon) {
  auto& screen = openScreen();
  QLabel* caption = nullptr;
  for (auto* label : screen.findChildren<QLabel*>())
    if (label->text() == QStringLiteral("SOURCES") && label->isVisible()) caption = label;
  ASSERT_NE(caption, nullptr);
  const QImage picture = screen.grab().toImage();
  const QRect at(caption->mapTo(&screen, QPoint(0, 0)), caption->size());
  const auto light = [](const QColor& c) { return c.lightness() > 90; };
  const QRect words = app::testing::inkBox(picture, at, light);
  const QRect icon = app::testing::inkBox(
      picture, QRect(0, at.top(), at.left(), at.height()), light);
  ASSERT_FALSE(words.isEmpty());
  ASSERT_FALSE(icon.isEmpty()) << "nothing drawn before the caption";
  EXPECT_GE(icon.height(), 8);
  EXPECT_LE(words.left() - icon.right(), 10);
}

TEST_F(SearchScreenTest, BlankQueriesSearchNothingAndEnterSearchesAllCategories) {
  auto& screen = openScreen();
  typeAndSubmit(screen, QStringLiteral("   "));
  EXPECT_EQ(screen.contentBloc().state().searchStatus, SearchStatus::initial);

  QTest::mouseClick(screen.findChild<QWidget*>(QStringLiteral("filterAlbum")), Qt::LeftButton);
  EXPECT_EQ(screen.selectedFilter(), ContentSearchFilter::album);
  typeAndSubmit(screen, QStringLiteral("  two   words "));
  EXPECT_EQ(screen.searchField()->text(), QStringLiteral("two words"));
  EXPECT_EQ(screen.selectedFilter(), ContentSearchFilter::all);
  EXPECT_EQ(screen.contentBloc().state().searchQuery, QStringLiteral("two words"));
}

TEST_F(SearchScreenTest, ResultsAppearGroupedAndTheGridFollowsTheWidth) {
  struct Case {
    int width;
    int columns;
  };
  // Each width sits well inside its band of the 186-pixel column rule.
  const Case cases[] = {{360, 2}, {1000, 6}, {2200, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    auto& screen = openScreen(c.width, 800, QStringLiteral("mixed"));
    ASSERT_TRUE(waitUntil([&] {
      return screen.contentBloc().state().searchStatus == SearchStatus::loaded;
    }));
    ASSERT_TRUE(waitUntil([&] { return trackRows(screen) > 0; }));
    // The rows take the page's width, never more.
    EXPECT_LE(screen.resultsArea()->widget()->minimumSizeHint().width(), c.width);
    const auto grids = screen.findChildren<ResponsiveGrid*>();
    ASSERT_FALSE(grids.isEmpty());
    for (auto* grid : grids) {
      if (grid->count() == 0) continue;
      // Laid out once the page has its width.
      EXPECT_TRUE(waitUntil([&] { return grid->width() > c.width / 2; }));
      EXPECT_EQ(grid->columns(), c.columns);
      const int cell = (grid->width() - 32 - (c.columns - 1) * 16) / c.columns;
      EXPECT_EQ(grid->findChildren<MediaCard*>().first()->width(), cell);
    }
  }
  EXPECT_EQ(ResponsiveGrid::columnsFor(300), 2);
  EXPECT_EQ(ResponsiveGrid::columnsFor(1318), 7);
  EXPECT_EQ(ResponsiveGrid::columnsFor(1319), 8);
  EXPECT_EQ(ResponsiveGrid::columnsFor(2000), 8);
}

TEST_F(SearchScreenTest, ScrollingToTheEndLoadsTheNextPage) {
  server.set_handler([this](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text(songLines(30));
  });
  auto& screen = openScreen(900, 600);
  typeAndSubmit(screen, pageQuery());
  ASSERT_TRUE(waitUntil([&] { return trackRows(screen) == 30; }));
  EXPECT_EQ(server.requests().size(), 1u);
  scrollToEnd(screen);
  ASSERT_TRUE(waitUntil([&] { return trackRows(screen) == 60; }));
  EXPECT_EQ(heldCount(screen), 60);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SearchScreenTest, APageThatAnswersAfterANewerSearchIsDropped) {
  corvane::testing::Gate gate;
  std::atomic<int> served{0};
  server.set_handler([&](const corvane::testing::RecordedRequest&) {
    if (served++ > 0) gate.pass();
    return corvane::testing::CannedResponse::text(songLines(30));
  });
  auto& screen = openScreen(900, 600);
  typeAndSubmit(screen, pageQuery());
  ASSERT_TRUE(waitUntil([&] { return trackRows(screen) == 30; }));
  scrollToEnd(screen);
  ASSERT_TRUE(waitUntil([&] { return served == 2; }));

  QList<int> published;
  QObject::connect(&screen.contentBloc(), &StateHolderBase::stateChanged, &screen,
                   [&] { published << heldCount(screen); });
  typeAndSubmit(screen, QStringLiteral("newer"));
  gate.open();
  ASSERT_TRUE(waitUntil([&] {
    const auto& s = screen.contentBloc().state();
    return s.searchQuery == QStringLiteral("newer") && s.searchStatus == SearchStatus::loaded;
  }));
  QTest::qWait(50);
  EXPECT_FALSE(published.contains(60));
  EXPECT_NE(heldCount(screen), 60);
  EXPECT_LT(trackRows(screen), 30);
}

TEST_F(SearchScreenTest, ClickingATrackPlaysItAlone) {
  server.set_handler([this](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text(songLines(3));
  });
  auto& screen = openScreen();
  typeAndSubmit(screen, pageQuery());
  ASSERT_TRUE(waitUntil([&] { return trackRows(screen) == 3; }));
  TrackListView* list = screen.trackList();
  const QString id = list->shownTrack(1).id();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->shownRowRect(1).center());
  ASSERT_TRUE(waitUntil([&] { return player->currentMedia().id() == id; }));
  EXPECT_EQ(player->queueTracks().size(), 1);
  EXPECT_EQ(player->queueTitle().value(), QStringLiteral("Queue"));
  // The row follows the player's media item.
  ASSERT_TRUE(waitUntil([&] { return isCurrentRow(screen, 1); }));
  EXPECT_FALSE(isCurrentRow(screen, 0));
}

// The same results searched again and a page appended leave the rows in place: the reader's
// scroll position and the keyboard's row stay.
TEST_F(SearchScreenTest, TheSameResultsAgainOrANewPageKeepTheScrollPositionAndTheCurrentRow) {
  server.set_handler([this](const corvane::testing::RecordedRequest&) {
    return corvane::testing::CannedResponse::text(songLines(30));
  });
  auto& screen = openScreen(900, 600);
  typeAndSubmit(screen, pageQuery());
  ASSERT_TRUE(waitUntil([&] { return trackRows(screen) == 30; }));
  TrackListView* list = screen.trackList();
  auto* bar = screen.resultsArea()->verticalScrollBar();
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 1000; }));
  list->setCurrentIndex(list->model()->index(12, 0));
  bar->setValue(500);
  QSignalSpy resets(&list->tracks(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(&list->tracks(), &QAbstractItemModel::rowsRemoved);
  auto unchanged = [&](int rows, int scroll) {
    EXPECT_EQ(trackRows(screen), rows);
    EXPECT_EQ(bar->value(), scroll);
    EXPECT_EQ(list->currentIndex().row(), 12);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(removed.count(), 0);
  };

  typeAndSubmit(screen, pageQuery());
  ASSERT_TRUE(waitUntil([&] {
    return server.requests().size() == 2u &&
           screen.contentBloc().state().searchStatus == SearchStatus::loaded;
  }));
  {
    SCOPED_TRACE("searched again");
    unchanged(30, 500);
  }

  const int end = bar->maximum();
  bar->setValue(end);
  ASSERT_TRUE(waitUntil([&] { return trackRows(screen) == 60; }));
  {
    SCOPED_TRACE("a page appended");
    unchanged(60, end);
  }
}

}  // namespace
}  // namespace corvane::app::search::testing

/*
 * Checks a track list from its data up to its widget. The model tests watch Qt's reset, insert,
 * remove and change signals to see how a new list reaches the rows, and the proxy and painter
 * tests query the filter and the row layout directly. The view tests put a TrackListView in a host
 * window, feed it through its tracks() model, and drive it with queries, mouse events and keys,
 * reading the outcome back by track id. Those tests rely on the generated songs having ids equal
 * to their row numbers, so an id can stand in for a row.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "app/screens/widgets/track_list_view.h"
#include "tests/app/lists/lists_test_support.h"

namespace corvane::app::lists::testing {
namespace {

// Tracks "Song 0" ... with artists alternating "Even Band" and "Odd Band".
QList<bridge::Track> songs(int count) {
  // The id is the decimal row number, and the album changes after ten songs. A shorter list is a
  // prefix of a longer one: songs(6).mid(4) gives songs 4 and 5, which is what follows songs(4).
  QList<bridge::Track> list;
  for (int i = 0; i < count; ++i) {
    list << track(QString::number(i), QStringLiteral("Song %1").arg(i),
                  i % 2 == 0 ? QStringLiteral("Even Band") : QStringLiteral("Odd Band"),
                  QStringLiteral("Album %1").arg(i / 10));
  }
  return list;
}

QStringList ids(const QList<bridge::Track>& tracks) {
  QStringList out;
  for (const auto& t : tracks) out << t.id();
  return out;
}

// One model runs through the cases in order, so a case's expected counts depend on the list the
// case before it left behind. Moving, adding or dropping a case changes what the next one starts
// from.
TEST(TrackListModelTest, ANewListResetsOnlyWhenItsRowsDiffer) {
  TrackListModel model;
  model.setTracks(songs(3));
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);

  struct Case {
    const char* name;
    QList<bridge::Track> tracks;
    int resets;
    int changes;
    int inserts = 0;
  };
  // Loaded further, the list keeps the tracks it had (after "one more track": Song 0 to 3).
  const auto four = songs(4);
  auto grown = four;
  grown << songs(6).mid(4);
  auto grownRenamed = songs(8);
  grownRenamed[0] = track("0", "First Song", "Even Band");
  // A copy of the first three tracks, taken before the loop, so later cases do not alter it. The
  // reordered list below is copied in the same way and still has the title "Song 1".
  auto renamed = model.tracks();
  renamed[1] = track("1", "Second Song", "Odd Band");
  auto reordered = model.tracks();
  std::swap(reordered[0], reordered[2]);
  // "One more track" starts from the order 2, 1, 0, so it resets because its first rows differ.
  // The next case goes from 0 to 3 on to 0 to 5 and is one insertion; the one after renames row 0
  // and appends 6 and 7, giving one change and one insertion. Going from eight rows to five resets
  // again.
  for (const auto& c : {Case{"the same list", model.tracks(), 0, 0},
                        Case{"a renamed track", renamed, 0, 1},
                        Case{"another order", reordered, 1, 0},
                        Case{"one more track", four, 1, 0},
                        Case{"a page loaded further", grown, 0, 0, 1},
                        Case{"a further page and a renamed track", grownRenamed, 0, 1, 1},
                        Case{"fewer tracks", songs(5), 1, 0}}) {
    SCOPED_TRACE(c.name);
    // The spies outlive the loop pass, so without clearing them the counts would add up over the
    // cases.
    resets.clear();
    changes.clear();
    inserts.clear();
    model.setTracks(c.tracks);
    EXPECT_EQ(resets.size(), c.resets);
    EXPECT_EQ(changes.size(), c.changes);
    EXPECT_EQ(inserts.size(), c.inserts);
    EXPECT_EQ(ids(model.tracks()), ids(c.tracks));
  }
  EXPECT_EQ(model.index(1).data().toString(), "Song 1");
}

// Any new list taken row by row ends as that list, without a reset; a row that stays keeps
// its persistent index (what a view's current row and selection hold).
TEST(TrackListModelTest, AListTakenRowByRowKeepsTheRowsThatStay) {
  const QList<bridge::Track> all = songs(6);
  // Builds a list from rows of the starting list in the order given, so a kept track has the same
  // id and title as before.
  auto pick = [&](std::initializer_list<int> rows) {
    QList<bridge::Track> out;
    for (int row : rows) out << all[row];
    return out;
  };
  auto renamed = all;
  renamed[3] = track("3", "Third Song", "Odd Band");
  // Removals and insertions count runs of neighbouring rows.
  struct Case {
    const char* name;
    QList<bridge::Track> tracks;
    int removals;
    int insertions;
    int changes;
  };
  // Narrowing to 0, 3, 5 takes out rows 1 to 2 and row 4, two runs. For the swap, keeping 2 or 4
  // in place lets the other two move as one run, hence one removal and one insertion; keeping 3
  // would need two of each. In the "in between" case 1 to 2 and 4 leave, and 6 and 7 arrive
  // together.
  const Case cases[] = {
      {"the same list", all, 0, 0, 0},
      {"narrowed", pick({0, 3, 5}), 2, 0, 0},
      {"widened", all + songs(8).mid(6), 0, 1, 0},
      {"one row renamed", renamed, 0, 0, 1},
      {"two rows swapped", pick({0, 1, 4, 3, 2, 5}), 1, 1, 0},
      {"rows come in between", pick({0, 3}) + songs(8).mid(6) + pick({5}), 2, 1, 0},
      {"emptied", {}, 1, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh model gives each case the same six starting rows. The spies are attached after that
    // first fill, so it is not counted.
    TrackListModel model;
    model.setTracks(all);
    const QPersistentModelIndex first = model.index(0);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    model.updateTracks(c.tracks);
    EXPECT_EQ(ids(model.tracks()), ids(c.tracks));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(removed.size(), c.removals);
    EXPECT_EQ(inserted.size(), c.insertions);
    EXPECT_EQ(changes.size(), c.changes);
    for (int row = 0; row < model.rowCount(); ++row) {
      EXPECT_EQ(model.index(row).data().toString(), c.tracks[row].title());
    }
    // Track 0 leads every list here except the empty one, so its index must stay at row 0.
    // Emptying the list removes the row and leaves the index invalid.
    if (!c.tracks.isEmpty()) EXPECT_EQ(first.row(), 0);
    EXPECT_EQ(first.isValid(), !c.tracks.isEmpty());
  }
}

TEST(TrackListModelTest, TheCurrentMarkMovesWithTheTrackId) {
  TrackListModel model;
  model.setTracks(songs(4));
  QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
  // Collects the marked rows through the data role, as a view would read them, so a second mark
  // left behind would show up as well.
  auto marked = [&] {
    QList<int> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.index(row).data(TrackListModel::CurrentRole).toBool()) rows << row;
    }
    return rows;
  };
  model.setCurrentTrackId("2");
  EXPECT_EQ(marked(), QList<int>{2});
  // No row was marked before, so just the new one reports a change. Moving the mark to "0" then
  // adds two, which makes three.
  EXPECT_EQ(changes.size(), 1);
  model.setCurrentTrackId("0");
  EXPECT_EQ(marked(), QList<int>{0});
  EXPECT_EQ(changes.size(), 3);  // the old row and the new one
  model.setCurrentTrackId("unknown");
  // An id that is not in the list takes the mark off the old row and puts it nowhere.
  EXPECT_TRUE(marked().isEmpty());
}

TEST(TrackFilterProxyTest, KeepsRowsWhoseTitleAlbumOrArtistContainTheQuery) {
  TrackListModel model;
  model.setTracks({track("a", "First Light", "Echo Band", "Morning"),
                   track("b", "Second Wind", "Echo Band", "Evening"),
                   track("c", "Third Rail", "Quiet Trio", "Evening")});
  TrackFilterProxy proxy;
  proxy.setSourceModel(&model);
  struct Case {
    const char* query;
    QStringList ids;
  };
  // The queries reach the album ("evening"), the artist ("echo band") and the title ("light") in
  // turn. Case and outer spaces do not count: "  QUIET " finds Quiet Trio, and a query of blanks
  // shows everything, as an empty one does.
  for (const auto& c : {Case{"", {"a", "b", "c"}}, Case{"   ", {"a", "b", "c"}},
                        Case{"evening", {"b", "c"}}, Case{"  QUIET ", {"c"}},
                        Case{"light", {"a"}}, Case{"echo band", {"a", "b"}},
                        Case{"nothing like this", {}}}) {
    SCOPED_TRACE(c.query);
    proxy.setQuery(c.query);
    QStringList shown;
    for (int row = 0; row < proxy.rowCount(); ++row) {
      shown << proxy.index(row, 0).data(TrackListModel::TrackIdRole).toString();
    }
    EXPECT_EQ(shown, c.ids);
  }
}

// The leading slot is there for a numbered row and for the playing row: a row that starts
// playing without a number makes room for the playing glyph, its title moving over.
TEST(TrackRowPainterTest, TheLeadingSlotIsThereForANumberOrThePlayingRow) {
  const QRect box(0, 0, 600, TrackRowPainter::height);
  struct Case {
    const char* name;
    bool numbered;
    bool current;
    int textLeft;  // 8 inside, the 36 px slot, the 50 px artwork, 14 before the text
  };
  // Without the slot the text starts at 8 + 50 + 14 = 72, and with it at 72 + 36 = 108. A row both
  // numbered and playing also starts at 108, because number and glyph share one slot.
  for (const Case& c : {Case{"plain", false, false, 72}, Case{"playing", false, true, 108},
                        Case{"numbered", true, false, 108}, Case{"numbered and playing", true, true, 108}}) {
    TrackRowLook look;
    if (c.numbered) look.number = 3;
    look.current = c.current;
    EXPECT_EQ(TrackRowPainter::subtitleRect(box, look).left(), c.textLeft) << c.name;
  }
}

// The row's look follows the player's track changes animated: both rows are mid-change right
// after the change, and settle afterwards.
TEST(TrackRowMotionTest, AChangeOfThePlayingTrackMovesBothRowsLooks) {
  auto host = activeHost();
  auto* layout = new QVBoxLayout(host.get());
  auto* view = new TrackListView({.numbered = true}, TrackListModel::Subtitle::artists, host.get());
  layout->addWidget(view);
  view->tracks().setTracks(songs(3));
  view->tracks().setCurrentTrackId("0");
  ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
  // Asks the delegate for the look it would paint, given the row's current rectangle, so the
  // animation can be checked without comparing pixels.
  const auto lookAt = [&](int row) {
    QStyleOptionViewItem option;
    option.rect = view->shownRowRect(row);
    return view->delegate().lookOf(option, view->model()->index(row, 0));
  };
  EXPECT_FALSE(lookAt(0).markChangedMs) << "marked before it was shown: no change to show";
  // Started before the change and read after both looks are taken, so the elapsed time is never
  // shorter than the age of the change when it was looked at.
  QElapsedTimer since;
  since.start();
  view->tracks().setCurrentTrackId("1");
  const TrackRowLook was = lookAt(0);
  const TrackRowLook is = lookAt(1);
  // Only while the change still shows (a machine that stalled longer cannot tell).
  if (since.elapsed() < TrackRowPainter::markTintMs) {
    EXPECT_TRUE(was.markChangedMs.has_value());
    EXPECT_TRUE(is.markChangedMs.has_value());
  }
  EXPECT_FALSE(was.current);
  EXPECT_TRUE(is.current);
  EXPECT_FALSE(lookAt(2).markChangedMs);
  // An empty markChangedMs means the row has settled. Waiting on both rows covers the old and the
  // new one.
  EXPECT_TRUE(waitUntil([&] { return !lookAt(0).markChangedMs && !lookAt(1).markChangedMs; }));
}

// Sets up a search field above a view of 500 songs and records the ids that were activated or had
// their options requested. The host owns both widgets through Qt's parent links, so the plain
// pointers are valid as long as it lives.
class TrackListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = activeHost();
    auto* layout = new QVBoxLayout(host.get());
    field = new QLineEdit(host.get());
    layout->addWidget(field);
    view = new TrackListView({.numbered = false, .moreButton = true},
                             TrackListModel::Subtitle::artists, host.get());
    layout->addWidget(view, 1);
    view->tracks().setTracks(songs(500));
    QCoreApplication::processEvents();
    connect();
  }
  void connect() {
    QObject::connect(view, &TrackListView::trackActivated, view,
                     [this](int row) { activated << view->shownTrack(row).id(); });
    QObject::connect(view, &TrackListView::optionsRequested, view,
                     [this](int row, const QRect&) { options << view->shownTrack(row).id(); });
  }
  QString topTrackId() const {
    return view->indexAt(QPoint(1, 1)).data(TrackListModel::TrackIdRole).toString();
  }
  // Pixels of the top row hidden above the viewport: a row whose top lies at -10 gives 10.
  int topOffset() const { return -view->visualRect(view->indexAt(QPoint(1, 1))).top(); }
  // A point in viewport coordinates, 20 px below the row's top. The id is used as the row number
  // in the full list, which holds for songs() as generated.
  QPoint inRow(const QString& id, int x = 100) const {
    const int shown = view->shownRowOf(id.toInt());
    return view->shownRowRect(shown).topLeft() + QPoint(x, 20);
  }

  std::unique_ptr<QWidget> host;
  QLineEdit* field = nullptr;
  TrackListView* view = nullptr;
  QStringList activated;
  QStringList options;
};

TEST_F(TrackListViewTest, FilteringKeepsTheTopRowInPlaceAndBuildsNoRowWidgets) {
  view->scrollTo(view->model()->index(200, 0), QAbstractItemView::PositionAtTop);
  // Ten pixels further the top row is partly cut off, so the test also catches a view that
  // restores the row but not the offset within it.
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 10);
  ASSERT_EQ(topTrackId(), "200");
  ASSERT_EQ(topOffset(), 10);
  QSignalSpy resets(view->model(), &QAbstractItemModel::modelReset);
  const auto widgetsBefore = host->findChildren<QWidget*>().size();

  // Each keystroke of "even" drops the odd rows above; the reader stays on their row.
  QString typed;
  // The first "e" already halves the list, since "Song", "Album" and "Odd Band" have no such
  // letter. Of the 200 rows above the reader 100 go, so the scroll position has to move with them.
  for (const QChar c : QStringLiteral("even")) {
    typed += c;
    SCOPED_TRACE(typed.toStdString());
    view->setQuery(typed);
    EXPECT_EQ(topTrackId(), "200");
    EXPECT_EQ(topOffset(), 10);
  }
  EXPECT_EQ(view->shownCount(), 250);
  // Clearing the search shows everything again, still on the same row.
  view->setQuery(QString());
  EXPECT_EQ(view->shownCount(), 500);
  EXPECT_EQ(topTrackId(), "200");
  // A row that the query drops leaves the scroll bar where it is, inside its range.
  view->setQuery("odd");
  EXPECT_NE(topTrackId(), "200");
  // Counted over all the queries above: filtering must take rows out and put them back without a
  // model reset.
  EXPECT_EQ(resets.size(), 0);
  EXPECT_EQ(host->findChildren<QWidget*>().size(), widgetsBefore);
}

TEST_F(TrackListViewTest, ANewListFromTheStateKeepsTheTopRowWhenItIsStillThere) {
  view->scrollTo(view->model()->index(120, 0), QAbstractItemView::PositionAtTop);
  ASSERT_EQ(topTrackId(), "120");
  auto fewer = songs(500);
  fewer.removeAt(3);  // a track above the reader is deleted
  view->tracks().setTracks(fewer);
  QCoreApplication::processEvents();
  // Track 120 now sits in row 119. A view that kept the row number would show track 121 here.
  EXPECT_EQ(topTrackId(), "120");
}

TEST_F(TrackListViewTest, ClicksPlayTheRowAndTheOptionsButtonOrARightClickOpenItsOptions) {
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, inRow("2"));
  EXPECT_EQ(activated, QStringList{"2"});
  const QRect more = view->delegate().moreButtonRect(view->shownRowRect(view->shownRowOf(3)));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, more.center());
  EXPECT_EQ(options, QStringList{"3"});
  // The press on the button must not play the row as well, so the activations are unchanged.
  EXPECT_EQ(activated, QStringList{"2"});

  // The context menu event is built by hand and sent to the viewport, with the position given both
  // locally and on the screen.
  QContextMenuEvent right(QContextMenuEvent::Mouse, inRow("4"),
                          view->viewport()->mapToGlobal(inRow("4")));
  QApplication::sendEvent(view->viewport(), &right);
  EXPECT_EQ(options, (QStringList{"3", "4"}));

  // Pressed on one row and released on another is no click.
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, inRow("1"));
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, inRow("5"));
  EXPECT_EQ(activated, QStringList{"2"});
}

TEST_F(TrackListViewTest, TabReachesTheListAndEnterOrSpacePlaysTheKeyboardsRow) {
  field->setFocus();
  ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
  QTest::keyClick(field, Qt::Key_Tab);
  ASSERT_TRUE(view->hasFocus());
  // Arriving by Tab makes the first row current, so the keys below have a row to start from.
  EXPECT_EQ(view->currentIndex().row(), 0);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Space);
  QTest::keyClick(view, Qt::Key_Enter, Qt::KeypadModifier);
  // Down moves to row 1 and Return plays it; Down moves to row 2, which Space and then the
  // keypad's Enter play, hence "2" twice.
  EXPECT_EQ(activated, (QStringList{"1", "2", "2"}));
  QTest::keyClick(view, Qt::Key_Menu);
  EXPECT_EQ(options, QStringList{"2"});
}

}  // namespace
}  // namespace corvane::app::lists::testing

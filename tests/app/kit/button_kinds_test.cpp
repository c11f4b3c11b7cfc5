/*
 * Holds very different click targets of the app to one standard of behaviour. A table builds one
 * widget of each kind around a tap callback, and the first test puts each in turn on a fresh page
 * behind a line edit, then runs the shared button check, which counts the taps. The second test
 * covers the opposite case, a row without an action, which keyboard focus must pass over. Both
 * need an active window, because focus is what they observe.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <vector>

#include "app/screens/browse/artist_view.h"
#include "app/screens/browse/track_metadata_links.h"
#include "app/screens/explore/chart_carousel.h"
#include "app/screens/explore/home_feed_card.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/explore/notification_icon.h"
#include "app/screens/library/library_screen.h"
#include "app/screens/player/fullscreen_synced_lyrics.h"
#include "app/screens/settings/plugin_detail_sheet.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/screens/utility/timer_view.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "tests/app/kit/kit_test_support.h"
#include "tests/app_support/button_checks.h"

namespace corvane::app {
namespace {

using testing::themedHost;
using testing::waitUntil;

using Tap = std::function<void()>;

// One row of the table. `make` returns a widget that belongs to `parent`, so destroying the page
// also destroys the button; the name labels failures through SCOPED_TRACE.
struct ButtonKind {
  const char* name;
  // Builds one button of the kind inside `parent`, running `onTap` when it acts.
  std::function<QWidget*(QWidget* parent, Tap onTap)> make;
};

// Kinds whose callback has another shape are wrapped so that each action ends in one plain call of
// `onTap`. To cover a new kind, add a row here; the widget returned must itself be a Clickable, as
// a wrapper around one fails the test.
std::vector<ButtonKind> kinds() {
  return {
      // Rows, tiles and chips.
      {"library card",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         PlaylistItemProperties entry;
         entry.title = QStringLiteral("Road Trip");
         entry.name = entry.title;
         return new LibItemCard(entry, std::move(onTap), parent);
       }},
      {"sheet tile",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new SheetTile(Glyph::queue, QStringLiteral("Add to queue"),
                              {Qt::white, Qt::white, false}, std::move(onTap), parent);
       }},
      {"settings tile",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new SettingsTile(QStringLiteral("Playback"), QStringLiteral("Quality"),
                                 Glyph::settings, std::move(onTap), false, parent);
       }},
      {"quality chip",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new SettingQualityChip(QStringLiteral("High"), false, std::move(onTap), parent);
       }},
      {"dialog tile",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new CorvaneDialogTile(QStringLiteral("Backup"), QStringLiteral("Last week"),
                                      QString(), nullptr, std::move(onTap), false, parent);
       }},
      {"timer wheel neighbour",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new WheelNeighbour(std::move(onTap), parent);
       }},
      // Buttons.
      {"icon button",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new IconButton(Glyph::close, QStringLiteral("Close"), std::move(onTap), parent);
       }},
      {"dialog button",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new CorvaneDialogButton({QStringLiteral("Delete"), std::move(onTap), true, true},
                                        parent);
       }},
      {"sheet button",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new SheetButton(QStringLiteral("Save"), std::move(onTap), parent);
       }},
      {"feed action",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new FeedActionButton(QStringLiteral("Open"), AppColors::accent, true,
                                     std::move(onTap), parent);
       }},
      {"notification bell",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new NotificationIcon(nullptr, std::move(onTap), parent);
       }},
      {"synced lyric line",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         auto* line = new SyncedLyricLine(QStringLiteral("Under the lights we sang"), parent);
         // This kind takes its action through a setter and not through the constructor.
         line->setOnTap(std::move(onTap));
         return line;
       }},
      {"chart carousel",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         ChartCarouselView::Options options;
         options.charts << bridge::ChartSummary(QStringLiteral("top"), QStringLiteral("Top 50"),
                                                std::nullopt, std::nullopt);
         options.autoPlay = false;
         // The chart that was opened is dropped, since the check asks only whether and how often
         // the carousel acted.
         options.onOpen = [onTap = std::move(onTap)](const bridge::ChartSummary&) { onTap(); };
         return new ChartCarouselView(options, parent);
       }},
      {"home category label",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         return new HomeCategoryLabel(QStringLiteral("Recently"), std::move(onTap), parent);
       }},
      {"artist tab strip",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         auto* strip = new ArtistTabStrip(parent);
         strip->setLabels(QStringLiteral("Top Songs"), QStringLiteral("Albums"));
         // The strip is also the connection's context object, so the connection ends with it. The
         // index is ignored: choosing either tab counts as a tap.
         QObject::connect(strip, &ArtistTabStrip::chosen, strip,
                          [onTap = std::move(onTap)](int) { onTap(); });
         return strip;
       }},
      {"metadata link line",
       [](QWidget* parent, Tap onTap) -> QWidget* {
         // A single segment gives the line one action, so a tap on it has one possible result to
         // count.
         QList<MetadataSegment> segments{
             {QStringLiteral("Alice"),
              [onTap = std::move(onTap)](const QWidget*, const QString&) { onTap(); },
              QStringLiteral("p")}};
         return new InlineMetadataText(
             std::move(segments),
             {pixelFont(AppTextSizes::body), AppColors::text, 1, Qt::AlignHCenter}, parent);
       }},
  };
}

// Each of these click targets is a Clickable: Tab reaches it, and a click, Space, Return and
// Enter act on it once, while a press released outside and a right click do not.
TEST(ButtonKindsTest, EveryKindIsReachedByTabAndActedOnLikeAButton) {
  auto host = themedHost(700, 400);
  host->activateWindow();
  QApplication::setActiveWindow(host.get());
  // hasFocus() is false for widgets in a window that is not active, so without this the focus
  // checks would fail for a reason that has nothing to do with the buttons.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  for (const auto& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    // Owned by the loop's round and destroyed at its end, although the host is its parent. The
    // next kind thus starts without a leftover target in the Tab order.
    auto page = std::make_unique<QWidget>(host.get());
    auto* layout = new QVBoxLayout(page.get());
    // Created before the target on purpose: Qt's default Tab order follows the order of creation,
    // so one Tab from here leads to the target.
    auto* before = new QLineEdit(page.get());
    layout->addWidget(before);
    int taps = 0;
    QWidget* target = kind.make(page.get(), [&taps] { ++taps; });
    layout->addWidget(target);
    page->resize(host->size());
    // The host is already on show, and a child added to a visible parent stays hidden until it is
    // shown itself.
    page->show();
    ASSERT_TRUE(waitUntil([&] { return target->isVisible(); }));
    // An assertion ends the whole test, so the kinds after a failing one are not checked in that
    // run.
    ASSERT_TRUE(qobject_cast<Clickable*>(target));
    testing::expectActsLikeAButton(before, target, taps);
  }
}

// A tile with nothing to do takes no focus: Tab passes over it.
TEST(ButtonKindsTest, ARowWithoutAnActionIsNoStopForTab) {
  auto host = themedHost(700, 400);
  host->activateWindow();
  QApplication::setActiveWindow(host.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  auto* layout = new QVBoxLayout(host.get());
  auto* before = new QLineEdit(host.get());
  // The empty braces are the action: a tile built without a callback. It is created between the
  // two line edits and so stands between them in the Tab order.
  auto* row =
      new SettingsTile(QStringLiteral("About"), QString(), Glyph::info, {}, false, host.get());
  auto* after = new QLineEdit(host.get());
  for (auto* w : std::initializer_list<QWidget*>{before, row, after}) layout->addWidget(w);
  // A layout shows widgets added to a visible parent later, through the event loop, so the test
  // has to wait before it can set the focus.
  ASSERT_TRUE(waitUntil([&] { return after->isVisible(); }));
  before->setFocus();
  ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
  // One key press is the whole check: if the row accepted focus, it would stop there and `after`
  // would not have it.
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_TRUE(after->hasFocus());
}

}  // namespace
}  // namespace corvane::app

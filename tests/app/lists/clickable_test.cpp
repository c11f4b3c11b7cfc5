/*
 * Holds widgets of different screens to one standard of button behaviour. A table of factories
 * builds each kind with a callback that counts its taps, and a single test runs them all through
 * the same shared check, placing a text field before the widget so that Tab has somewhere to
 * start. A second test covers the opposite case, a row without an action, which Tab must pass
 * over. Both work inside an active window, because keyboard focus depends on it.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "app/screens/library/library_screen.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/sheets/sheet_kit.h"
#include "app/screens/utility/timer_view.h"
#include "app/screens/widgets/clickable.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "tests/app/lists/lists_test_support.h"
#include "tests/app_support/button_checks.h"

namespace corvane::app::lists::testing {
namespace {

// Builds one clickable of a kind inside `parent`, running `onTap` when it acts.
using Make = std::function<QWidget*(QWidget* parent, std::function<void()> onTap)>;

struct Kind {
  const char* name;
  Make make;
};

// Each factory returns a plain pointer owned by the `parent` it is given, so the caller must not
// delete it. A new kind needs only an entry here to be tested.
std::vector<Kind> kinds() {
  return {
      {"library card",
       [](QWidget* parent, std::function<void()> onTap) -> QWidget* {
         PlaylistItemProperties entry;
         entry.title = QStringLiteral("Road Trip");
         entry.name = entry.title;
         return new LibItemCard(entry, std::move(onTap), parent);
       }},
      {"sheet tile",
       [](QWidget* parent, std::function<void()> onTap) -> QWidget* {
         return new SheetTile(Glyph::queue, QStringLiteral("Add to queue"),
                              {Qt::white, Qt::white, false}, std::move(onTap), parent);
       }},
      {"settings tile",
       [](QWidget* parent, std::function<void()> onTap) -> QWidget* {
         return new SettingsTile(QStringLiteral("Playback"), QStringLiteral("Quality"),
                                 Glyph::settings, std::move(onTap), false, parent);
       }},
      {"quality chip",
       [](QWidget* parent, std::function<void()> onTap) -> QWidget* {
         return new SettingQualityChip(QStringLiteral("High"), false, std::move(onTap), parent);
       }},
      {"dialog tile",
       [](QWidget* parent, std::function<void()> onTap) -> QWidget* {
         return new CorvaneDialogTile(QStringLiteral("Backup"), QStringLiteral("Last week"),
                                      QString(), nullptr, std::move(onTap), false, parent);
       }},
      {"timer wheel neighbour",
       [](QWidget* parent, std::function<void()> onTap) -> QWidget* {
         return new WheelNeighbour(std::move(onTap), parent);
       }},
  };
}

class ClickableKindsTest : public ::testing::Test {
 protected:
  void SetUp() override { host = activeHost(); }
  std::unique_ptr<QWidget> host;
};

// Each kind: reached by Tab, activated by Space, Return and Enter and by a click released
// inside; a press released outside and a right click do nothing.
TEST_F(ClickableKindsTest, EveryKindIsReachedByTabAndActedOnLikeAButton) {
  for (const auto& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    // A fresh page for each kind, deleted at the end of the round, so the widgets of earlier kinds
    // never stand in the Tab order.
    auto page = std::make_unique<QWidget>(host.get());
    auto* layout = new QVBoxLayout(page.get());
    // Created before the target, because Qt's Tab order follows creation unless it is set
    // otherwise.
    auto* before = new QLineEdit(page.get());
    layout->addWidget(before);
    int taps = 0;
    QWidget* target = kind.make(page.get(), [&taps] { ++taps; });
    layout->addWidget(target);
    page->resize(500, 300);
    page->show();
    ASSERT_TRUE(qobject_cast<Clickable*>(target));
    app::testing::expectActsLikeAButton(before, target, taps);
  }
}

TEST_F(ClickableKindsTest, ARowWithoutAnActionIsNoStopForTab) {
  auto* layout = new QVBoxLayout(host.get());
  auto* before = new QLineEdit(host.get());
  // The empty braces are the missing action. Created between the two fields, the row would be the
  // next stop if it took focus from Tab.
  auto* row = new SettingsTile(QStringLiteral("About"), QString(), Glyph::info, {}, false,
                               host.get());
  auto* after = new QLineEdit(host.get());
  for (auto* w : std::initializer_list<QWidget*>{before, row, after}) layout->addWidget(w);
  // The host is already on screen, so widgets added to its layout show only once events have run,
  // and a hidden widget cannot take the focus.
  ASSERT_TRUE(waitUntil([&] { return after->isVisible(); }));
  before->setFocus();
  ASSERT_TRUE(waitUntil([&] { return before->hasFocus(); }));
  QTest::keyClick(before, Qt::Key_Tab);
  EXPECT_TRUE(after->hasFocus());
}

}  // namespace
}  // namespace corvane::app::lists::testing

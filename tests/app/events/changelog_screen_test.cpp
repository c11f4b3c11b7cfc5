#include "app/screens/utility/changelog_screen.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/blocs/settings/settings_cubit.h"
#include "app/my_app.h"
#include "app/routes/app_router.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/utility/about_screen.h"
#include "app/screens/widgets/glyph.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/provided_page.h"
#include "app/services/db/dao/settings_dao.h"
#include "tests/app/events/events_test_support.h"
#include "tests/app/startup/startup_test_support.h"

namespace corvane::app {
namespace {

using events::testing::drainEvents;
using events::testing::waitUntil;

const char* const kChangelog =
    "# Changelog\n\n"
    "## [Unreleased]\n### Added\n- Queue **export** and **import** as `m3u`\n\n"
    "## [3.1.2] - 2025-01-15\n### Fixed\n- Crash on start\n  - when offline\n### Security\n"
    "- Safer links\n\n"
    "## [3.1.1] - 2024-12-02\n### Changed\n- Faster search\n\n"
    "## [3.1.0] - not a date\n### Removed\n- Old skin\n\n"
    "## [3.0.9]\n### Fixed\n- Something old\n";

struct Card {
  QString title;
  ChangelogBadge badge;
  bool highlighted;
  bool expanded;
  bool operator==(const Card&) const = default;
};
void PrintTo(const Card& c, std::ostream* os) {
  *os << c.title.toStdString() << " badge " << int(c.badge) << (c.highlighted ? " lit" : "")
      << (c.expanded ? " open" : "");
}

QList<Card> cardsOf(const ChangelogScreen& screen) {
  QList<Card> cards;
  for (const ReleaseBlock* block : screen.releaseBlocks()) {
    cards.append({block->card()->title(), block->card()->badge(), block->isHighlighted(),
                  block->isExpanded()});
  }
  return cards;
}

// The screen on its own, with the installed version of the case and a record of what it marks.
struct ScreenRun {
  explicit ScreenRun(std::optional<QString> version, const char* text = kChangelog) {
    screen = std::make_unique<ChangelogScreen>(
        QString::fromUtf8(text),
        [this](QString value) -> QCoro::Task<> {
          marked << value;
          co_return;
        },
        [version]() -> std::optional<platform::PackageInfo> {
          if (!version) return std::nullopt;
          return platform::PackageInfo{*version, QStringLiteral("45")};
        });
    screen->resize(900, 1400);
    screen->show();
    EXPECT_TRUE(waitUntil([&] { return !screen->isPending(); }));
  }
  QStringList marked;
  std::unique_ptr<ChangelogScreen> screen;
};

TEST(ChangelogScreen, CardsBadgesAndHighlightsFollowTheInstalledVersion) {
  using B = ChangelogBadge;
  struct Case {
    std::optional<QString> installed;
    QList<Card> cards;
    QStringList marked;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("3.1.0"),
       {{"Version 3.1.2", B::update, true, true},
        {"Next version", B::none, true, true},
        {"Version 3.1.1", B::none, true, true},
        {"Version 3.1.0", B::current, true, true}},
       {"v3.1.0"}},
      {QStringLiteral("3.1.2"),
       {{"Version 3.1.2", B::latest, true, true}, {"Next version", B::none, false, true}},
       {"v3.1.2"}},
      {QStringLiteral("9.9.9"),
       {{"Version 3.1.2", B::update, false, true}, {"Next version", B::none, false, true}},
       {"v9.9.9"}},
      // The installed version cannot be read: nothing is marked as read.
      {std::nullopt,
       {{"Version 3.1.2", B::update, false, true}, {"Next version", B::none, false, true}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed.value_or("none").toStdString());
    ScreenRun run(c.installed);
    EXPECT_EQ(cardsOf(*run.screen), c.cards);
    EXPECT_EQ(run.marked, c.marked);
    EXPECT_FALSE(run.screen->showsEmptyState());
  }
}

TEST(ChangelogScreen, CardsShowDatesCategoriesAndStyledItemsAndToggle) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  ScreenRun run(QStringLiteral("3.1.0"));
  const QList<ReleaseBlock*> blocks = run.screen->releaseBlocks();
  ASSERT_EQ(blocks.size(), 4);
  EXPECT_EQ(blocks[0]->card()->dateText(), QStringLiteral("Jan 15, 2025"));
  EXPECT_EQ(blocks[1]->card()->dateText(), std::nullopt);
  EXPECT_EQ(blocks[3]->card()->dateText(), QStringLiteral("not a date"));

  QStringList headers;
  for (const auto* label : blocks[0]->findChildren<QLabel*>("categoryHeader")) {
    headers << label->text();
  }
  EXPECT_EQ(headers, (QStringList{"Fixed", "Security"}));
  // Each category carries its mark as one of the app's glyphs, which need no emoji font.
  QList<Glyph> marks;
  for (const auto* mark : blocks[0]->findChildren<QLabel*>("categoryMark")) {
    marks << static_cast<Glyph>(mark->property("glyph").toInt());
    EXPECT_FALSE(mark->pixmap().isNull());
  }
  EXPECT_EQ(marks, (QList<Glyph>{Glyph::bug, Glyph::diamond}));
  // The nested item sits inside its parent's row.
  EXPECT_EQ(blocks[0]->findChildren<QWidget*>("changeItemRow").size(), 3);

  EXPECT_EQ(styleItemText(QStringLiteral("Queue **export** and **import** as `m3u`")),
            (QList<StyledPiece>{{StyledPiece::Kind::plain, "Queue "},
                                {StyledPiece::Kind::bold, "export"},
                                {StyledPiece::Kind::plain, " and "},
                                {StyledPiece::Kind::bold, "import"},
                                {StyledPiece::Kind::plain, " as "},
                                {StyledPiece::Kind::code, "m3u"}}));

  // A click on the card folds its release away and back.
  QTest::mouseClick(blocks[2]->card(), Qt::LeftButton);
  EXPECT_FALSE(blocks[2]->isExpanded());
  QTest::keyClick(blocks[2]->card(), Qt::Key_Space);
  EXPECT_TRUE(blocks[2]->isExpanded());
  QLocale::setDefault(QLocale::system());
}

TEST(ChangelogScreen, AChangelogWithoutReleasesShowsTheEmptyState) {
  ScreenRun run(QStringLiteral("3.1.0"), "# Changelog\nNothing here yet.\n");
  EXPECT_TRUE(run.screen->showsEmptyState());
  EXPECT_TRUE(run.screen->releaseBlocks().isEmpty());
}

// The whole road in the app: the start-up update check finds the release notes of the
// installed version on the (loopback) changelog host, the root's listener opens the page on
// the root navigator, the page marks the notes as read, and back closes it.
class ChangelogJourney : public app::testing::StartupFixture {
 protected:
  void SetUp() override {
    StartupFixture::SetUp();
    server.answerChecks();
    app::testing::await(db::DBProvider::init(home() + "/Documents", home() + "/support"));
    // The root's state holders take their services from the locator, as after the start-up.
    app::testing::await(ServiceLocator::setup());
    app::testing::await(OnboardingService::markDone(db::SettingsDAO(db::DBProvider::db)));
    server.installed(QStringLiteral("3.1.0"), QStringLiteral("45"));
    server.tag = "v3.1.0+45";
    server.changelog = kChangelog;
  }
  std::optional<QString> readChangelogs() {
    return app::testing::await(
        db::SettingsDAO(db::DBProvider::db).getSettingStr(QStringLiteral("readChangelogs")));
  }
  events::testing::UpdateServer server;
};

TEST_F(ChangelogJourney, TheReleaseNotesOpenOverTheAppOnceAndBackLandsOnAbout) {
  const QVariantMap check = server.check();
  ASSERT_EQ(check.value("changelogs").toString(), QString::fromUtf8(kChangelog));
  MyApp root({});
  root.resize(1100, 760);
  root.show();
  ASSERT_TRUE(waitUntil([] { return AppRouter::globalRouter().current().name == "Changelog"; }));
  ChangelogScreen* screen = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    screen = root.findChild<ChangelogScreen*>();
    return screen && !screen->isPending();
  }));
  EXPECT_EQ(screen->installedLabel(), QStringLiteral("v3.1.0"));
  EXPECT_EQ(cardsOf(*screen).size(), 4);
  EXPECT_TRUE(screen->isVisible());
  EXPECT_EQ(readChangelogs(), QStringLiteral("v3.1.0"));
  // It slid in and now covers the app.
  auto* page = qobject_cast<SlideUpPage*>(AppRouter::globalRouter().rootNavigator()->top());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(waitUntil([&] { return page->progress() == 1.0; }));
  EXPECT_EQ(page->content()->geometry(), page->rect());

  // Back puts About in the changelog's place, rising in from a tenth of the height below.
  const int stackDepth = AppRouter::globalRouter().rootNavigator()->count();
  auto* back = screen->findChild<IconButton*>();
  ASSERT_TRUE(back && back->glyph() == Glyph::back);
  QTest::mouseClick(back, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return AppRouter::globalRouter().current().name == "About"; }));
  auto* about = qobject_cast<SlideUpPage*>(AppRouter::globalRouter().rootNavigator()->top());
  ASSERT_NE(about, nullptr);
  ASSERT_NE(qobject_cast<ProvidedPage*>(about->content()), nullptr);
  EXPECT_LE(about->content()->y(), about->height() / 10);
  EXPECT_EQ(AppRouter::globalRouter().rootNavigator()->count(), stackDepth);
  ASSERT_TRUE(waitUntil([&] { return about->progress() == 1.0 && about->findChild<About*>(); }));
  EXPECT_EQ(about->content()->geometry(), about->rect());
  About* shown = about->findChild<About*>();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(root.findChild<ChangelogScreen*>(), nullptr);
  // About's own back returns to the page the changelog had covered.
  QTest::mouseClick(shown->topBar()->backButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([] { return AppRouter::globalRouter().current().name == "Explore"; }));
  drainEvents();

  // Read: the next check brings no release notes.
  EXPECT_FALSE(server.check().value("changelogs").isValid());

  // The router opens the same page by its location, the notes as the extra.
  AppRouter::globalRouter().push("/Changelog", QString::fromUtf8(kChangelog));
  ASSERT_TRUE(waitUntil([&] {
    auto* opened = root.findChild<ChangelogScreen*>();
    return opened && opened->isVisible() && opened->releaseBlocks().size() == 4;
  }));
  EXPECT_EQ(AppRouter::globalRouter().current().name, "Changelog");
}

}  // namespace
}  // namespace corvane::app

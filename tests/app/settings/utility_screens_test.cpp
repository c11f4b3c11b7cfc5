#include <cmath>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <QScrollBar>
#include <QSignalSpy>
#include <QVariantAnimation>
#include "app/blocs/lastdotfm/lastdotfm_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/player_overlay/player_overlay_cubit.h"
#include "app/blocs/timer/timer_bloc.h"
#include "app/core/theme/progress_spinner.h"
#include "app/my_app.h"
#include "app/routes/app_router.h"
#include "app/screens/explore/explore_screen.h"
#include "app/screens/explore/home_layout.h"
#include "app/screens/explore/home_shelves.h"
#include "app/screens/settings/backup_settings.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/utility/about_screen.h"
#include "app/screens/utility/history_view.h"
#include "app/screens/utility/timer_view.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/screens/widgets/track_list_view.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/history_dao.h"
#include "app/services/db/db_provider.h"
#include "tests/app/db/library_fixture.h"
#include "tests/app_support/app_root_test_support.h"

namespace corvane::app::settings::testing {
namespace {

using blocs::TimerState;
using blocs::TimerStateKind;

// A source of random numbers that gives back the listed ones, in turn.
ParticleField::Random sequence(QList<qreal> values) {
  return [values, at = qsizetype(0)]() mutable { return values[at++ % values.size()]; };
}

TEST(AboutParticles, StraysComeBackAndSpentSpecksAreRenewed) {
  struct Case {
    const char* name;
    Particle before;
    qreal dt;
    Particle after;
  };
  // The numbers the field draws for renewals here: always 0.5.
  const std::vector<Case> cases = {
      {"past the left edge", {-0.1, 0.5, 1, -1, 0, 5, 10, true}, 0.01,
       {1.1, 0.5, 1, -1, 0, 4.99, 10, true}},
      {"past the right edge", {1.1, 0.3, 1, 1, 0, 5, 10, true}, 0.01,
       {-0.1, 0.3, 1, 1, 0, 4.99, 10, true}},
      {"above the top", {0.4, -0.2, 1, 0, -1, 5, 10, false}, 0.01,
       {0.4, 1.05, 1, 0, -1, 4.99, 10, false}},
      {"spent", {0.2, 0.2, 2, 0, 0, 0.005, 10, true}, 0.01,
       {0.5, 1.05, 2, 0, -0.012, 8, 8, true}},
      {"after a stall the step is clamped", {0.5, 0.5, 1, 1, 0, 5, 10, true}, 3.0,
       {0.55, 0.5, 1, 1, 0, 4.95, 10, true}},
  };
  for (const Case& c : cases) {
    ParticleField field(sequence({0.5}));
    field.particles() = {c.before};
    field.tick(c.dt);
    const Particle& got = field.particles().first();
    EXPECT_NEAR(got.x, c.after.x, 1e-9) << c.name;
    EXPECT_NEAR(got.y, c.after.y, 1e-9) << c.name;
    EXPECT_NEAR(got.vx, c.after.vx, 1e-9) << c.name;
    EXPECT_NEAR(got.vy, c.after.vy, 1e-9) << c.name;
    EXPECT_NEAR(got.life, c.after.life, 1e-9) << c.name;
    EXPECT_NEAR(got.lifetime, c.after.lifetime, 1e-9) << c.name;
    EXPECT_EQ(got.radius, c.after.radius) << c.name;
    EXPECT_EQ(got.sharp, c.after.sharp) << c.name;
  }
}

TEST(AboutParticles, ASpeckShowsOnlyWithinItsLifetime) {
  ParticleField field(sequence({0.1, 0.9, 0.3, 0.7}));
  EXPECT_EQ(field.particles().size(), ParticleField::count);
  // Life left above the lifetime: invisible until it falls below.
  EXPECT_EQ(ParticleField::opacity({0, 0, 1, 0, 0, 11, 6, true}), 0.0);
  EXPECT_EQ(ParticleField::opacity({0, 0, 1, 0, 0, 6, 6, true}), 0.0);
  EXPECT_NEAR(ParticleField::opacity({0, 0, 1, 0, 0, 3, 6, true}), 0.35, 1e-9);
  EXPECT_NEAR(ParticleField::opacity({0, 0, 1, 0, 0, 0, 6, true}), 0.0, 1e-9);
}

class AboutTest : public AppTest {};

TEST_F(AboutTest, OpensFromTheHubShowsTheVersionAndOpensItsLinks) {
  startApp();
  SettingsView* hub = openHub();
  ASSERT_NE(hub, nullptr);
  auto* row = hub->findChild<QWidget*>("settingsRow-About");
  ASSERT_NE(row, nullptr);
  click(row);
  ASSERT_TRUE(waitUntil([&] { return top<About>() != nullptr; }));
  About* shown = top<About>();
  const platform::PackageInfo info = platform::PackageInfo::current();
  EXPECT_TRUE(waitUntil(
      [&] { return shown->versionText() == "v" + info.version + "+" + info.buildNumber; }));
  grab("about_screen");
  click(shown->topBar()->backButton());
  EXPECT_TRUE(waitUntil([&] { return top<SettingsView>() != nullptr; }));

  // On its own, with a lookup that fails and a record of the addresses it opens.
  QList<QUrl> opened;
  About about([] { return std::optional<platform::PackageInfo>(); },
              [&](const QUrl& url) { opened << url; }, top<SettingsView>());
  about.resize(800, 900);
  about.show();
  drain();
  EXPECT_EQ(about.versionText(), "Version unavailable");
  const AboutLinks& links = about.links();
  const std::vector<std::pair<const char*, QUrl>> pills = {
      {"aboutSite", links.site},       {"aboutGitHubProfile", links.gitHub},
      {"aboutContact", links.x},       {"aboutNetwork", links.network},
      {"aboutSupport", links.project}, {"aboutGitHub", links.project}};
  for (const auto& [name, url] : pills) {
    opened.clear();
    click(about.findChild<QWidget*>(name));
    EXPECT_EQ(opened, QList<QUrl>{url}) << name;
  }
  EXPECT_EQ(about.findChild<QWidget*>("aboutGitHubProfile")->toolTip(), "Follow him on GitHub");

  // Animations asked off stand still, and start again when allowed.
  about.setAnimationsEnabled(false);
  const QList<QVariantAnimation*> animations = {
      about.findChild<ParticleBackground*>()->animation(),
      about.findChild<AnimatedWaveform*>()->animation(),
      about.findChild<GentleRotatingFlower*>()->animation()};
  for (auto* a : animations) EXPECT_NE(a->state(), QAbstractAnimation::Running);
  about.setAnimationsEnabled(true);
  for (auto* a : animations) EXPECT_EQ(a->state(), QAbstractAnimation::Running);
}

// What a layer of a page paints over what lies under it: the widget and its children drawn on
// a clear picture, without the page's background.
QImage paintedLayer(QWidget* layer) {
  QImage image(layer->size(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  layer->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// The About page's layers as they paint: the wave a soft glow around its curve (a thin stroke
// blurred wide), pink at one end and orange at the other, the gradient turning with the wave;
// the maintainer's pill rounded fully at both ends.
TEST_F(AboutTest, TheWaveGlowsAlongItsCurveInATurningGradient) {
  startApp(QSize(1280, 800));
  About about({}, {}, root.get());
  about.resize(1280, 800);
  about.show();
  auto* wave = about.findChild<AnimatedWaveform*>();
  ASSERT_NE(wave, nullptr);
  const qreal w = wave->width(), h = wave->height();
  // The curve's height at `x` with the wave's animation at `p`.
  const auto curve = [&](qreal x, qreal p) {
    return h / 2 + 0.1 * h * std::sin(0.015 * x + 2 * M_PI * p) +
           0.05 * h * std::sin(0.025 * x + 4 * M_PI * p);
  };
  // Blue against red of the glow's colour: high in the pink, low in the orange.
  const auto blueShare = [](const QColor& c) { return c.blueF() / c.redF(); };
  struct Case {
    int atMs;
    qreal p;
    bool pinkOnTheLeft;
  };
  for (const Case& c : {Case{0, 0, true}, Case{2000, 0.5, false}}) {
    SCOPED_TRACE(c.atMs);
    holdAnimationsAt(&about, c.atMs);
    const QImage image = paintedLayer(wave);
    QList<qreal> shares;
    for (const qreal at : {0.1, 0.9}) {
      const int x = int(at * w);
      const int y = qRound(curve(x, c.p));
      const auto alpha = [&](int dy) { return image.pixelColor(x, std::clamp(y + dy, 0, int(h) - 1)).alphaF(); };
      const qreal peak = alpha(0);
      // Soft, not a solid line: faint at its middle and still there 8 units aside.
      EXPECT_GT(peak, 0.05) << at;
      EXPECT_LT(peak, 0.5) << at;
      EXPECT_GT(alpha(-8), peak * 0.4) << at;
      EXPECT_GT(alpha(8), peak * 0.4) << at;
      EXPECT_LT(alpha(-48), peak * 0.05) << at;
      EXPECT_LT(alpha(48), peak * 0.05) << at;
      shares << blueShare(image.pixelColor(x, y));
    }
    if (c.pinkOnTheLeft) {
      EXPECT_GT(shares[0], shares[1] + 0.1) << shares[0] << " " << shares[1];
    } else {
      EXPECT_LT(shares[0] + 0.1, shares[1]) << shares[0] << " " << shares[1];
    }
  }

  QWidget* pill = about.findChild<QWidget*>("aboutMaintainer");
  ASSERT_NE(pill, nullptr);
  const QImage shape = paintedLayer(pill);
  const int middle = shape.height() / 2;
  EXPECT_GT(shape.pixelColor(2, middle).alphaF(), 0.2) << "the round end reaches the edge";
  EXPECT_LT(shape.pixelColor(3, 3).alphaF(), 0.05) << "and leaves the corner out";
  EXPECT_LT(shape.pixelColor(shape.width() - 4, 3).alphaF(), 0.05);
}

// The flower beside the name breathes, tilts and sways on one slow sine: a quarter of the way
// through its 8 s it is 3 % larger, turned 9 degrees and 2 units to the right; three quarters
// of the way, the other way round.
TEST_F(AboutTest, TheFlowerBreathesTiltsAndSways) {
  startApp(QSize(1280, 800));
  About about({}, {}, root.get());
  about.resize(1280, 800);
  about.show();
  auto* flower = about.findChild<GentleRotatingFlower*>();
  ASSERT_NE(flower, nullptr);
  struct Painted {
    qreal area = 0, centreX = 0, tipX = 0;
  };
  // The painted blossom: its coverage, the mean x of it and the mean x of its top rows.
  const auto measure = [&] {
    const QImage image = paintedLayer(flower);
    Painted p;
    qreal sumX = 0;
    int top = -1;
    qreal tipSum = 0, tipWeight = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const qreal a = image.pixelColor(x, y).alphaF();
        p.area += a;
        sumX += a * (x + 0.5);
        if (a > 0.5 && top < 0) top = y;
        if (top >= 0 && y < top + 3) {
          tipSum += a * (x + 0.5);
          tipWeight += a;
        }
      }
    }
    p.centreX = sumX / p.area;
    p.tipX = tipSum / tipWeight;
    return p;
  };
  holdAnimationsAt(&about, 0);
  const Painted still = measure();
  EXPECT_NEAR(still.centreX, flower->width() / 2.0, 0.3);
  EXPECT_NEAR(still.tipX, still.centreX, 0.5);
  struct Case {
    int atMs;
    qreal sway;
  };
  for (const Case& c : {Case{2000, 1}, Case{6000, -1}}) {
    SCOPED_TRACE(c.atMs);
    holdAnimationsAt(&about, c.atMs);
    const Painted p = measure();
    EXPECT_NEAR(p.area / still.area, (1 + 0.03 * c.sway) * (1 + 0.03 * c.sway), 0.02);
    EXPECT_NEAR(p.centreX - still.centreX, 2 * c.sway, 0.5);
    // The top petal leans the way it sways: 9 degrees of a 13-unit petal is 2 units.
    EXPECT_NEAR((p.tipX - p.centreX) / c.sway, 13 * std::sin(M_PI / 20), 0.8);
  }
}

// Links the screens open go to the system's opener through one door, which logs a refusal
// (this machine's offscreen platform opens nothing).
TEST_F(AboutTest, LinksWithoutAnOpenerOfTheirOwnAreLoggedWhenTheSystemRefusesThem) {
  startApp();
  app::testing::LogCapture log;
  About about({}, {}, root.get());
  about.resize(800, 900);
  about.show();
  drain();
  click(about.findChild<QWidget*>("aboutSite"));
  EXPECT_TRUE(log.contains("launch_Url: Could not launch " + about.links().site.toString()))
      << log.lines().join('\n').toStdString();
  LastdotfmCubit::browser()(QUrl("https://www.last.fm/api/auth"));
  EXPECT_TRUE(log.contains("launch_Url: Could not launch https://www.last.fm/api/auth"));
}

class HistoryTest : public AppTest {
 protected:
  void play(const char* id, const char* title) {
    db::HistoryDAO dao(db::DBProvider::db, db::TrackDAO(db::DBProvider::db));
    db::testing::await(dao.recordPlay(db::testing::makeTrack(id, title)));
  }
  static QStringList titles(const HistoryView* view) {
    QStringList shown;
    for (const auto& track : view->list()->shownTracks()) shown << track.title();
    return shown;
  }
};

TEST_F(HistoryTest, ListsEachTrackOnceNewestFirstAndPlaysTheListFromARow) {
  startApp();
  AppRouter::globalRouter().push("/History");
  // The routed page is looked up each time: the app's start may still build its pages again.
  const auto routed = [&] { return root->findChild<HistoryView*>(); };
  ASSERT_TRUE(waitUntil([&] { return routed() != nullptr; }));
  EXPECT_EQ(routed()->topBar()->title()->text(), "History");
  // Loaded and empty: an empty page, with no rows, no spinner and no message.
  ASSERT_TRUE(waitUntil([&] { return routed() && !routed()->showsSpinner(); }));
  EXPECT_EQ(routed()->list()->shownCount(), 0);
  for (const SignBoardWidget* board : routed()->findChildren<SignBoardWidget*>()) {
    EXPECT_FALSE(board->isVisible());
  }
  grab("history_screen_empty");

  for (const auto& [id, title] : std::vector<std::pair<const char*, const char*>>{
           {"p::a", "A"}, {"p::b", "B"}, {"p::a", "A"}, {"p::c", "C"}, {"p::a", "A"},
           {"p::d", "D"}, {"p::e", "E"}}) {
    play(id, title);
  }
  const QStringList expected = {"E", "D", "A", "C", "B"};
  EXPECT_TRUE(waitUntil([&] { return routed() && titles(routed()) == expected; }));
  grab("history_screen");

  // A tap on the fifth row hands the whole list over, starting there, named "History".
  std::optional<std::pair<Playlist, int>> played;
  auto* view = new HistoryView(
      StateProviders::of(root.get())->historyCubit(), nullptr,
      [&](const Playlist& playlist, int index) { played.emplace(playlist, index); }, {}, root.get());
  view->resize(800, 600);
  view->show();
  ASSERT_EQ(titles(view), expected);
  QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {},
                    view->list()->shownRowRect(4).topLeft() + QPoint(120, 20));
  ASSERT_TRUE(played.has_value());
  EXPECT_EQ(played->second, 4);
  EXPECT_EQ(played->first.name(), "History");
  EXPECT_EQ(played->first.type(), PlaylistType::userPlaylist);
  QStringList queued;
  for (const auto& track : played->first.tracks()) queued << track.title();
  EXPECT_EQ(queued, expected);
  delete view;
}

// Before the history's first load the page shows a turning spinner and no rows; the loaded
// list takes its place.
TEST_F(HistoryTest, TheFirstLoadShowsASpinner) {
  startApp();
  play("p::a", "A");
  // A history whose database is still opening, as at the app's start.
  db::DbFuture opening = db::DbFuture::pending();
  HistoryCubit fresh(db::HistoryDAO(opening, db::TrackDAO(opening)));
  ASSERT_TRUE(fresh.state().isInitial);
  HistoryView view(fresh, nullptr, {}, {}, root.get());
  view.resize(800, 600);
  view.show();
  auto* spinner = qobject_cast<ProgressSpinner*>(view.findChild<QWidget*>("historySpinner"));
  ASSERT_NE(spinner, nullptr) << "the first load shows the app's spinner";
  EXPECT_TRUE(spinner->isVisible());
  EXPECT_TRUE(view.showsSpinner());
  EXPECT_FALSE(view.list()->isVisible());
  opening.complete(db::testing::await(db::DBProvider::db.get()));
  ASSERT_TRUE(waitUntil([&] { return titles(&view) == QStringList{"A"}; }));
  EXPECT_FALSE(spinner->isVisible());
  EXPECT_TRUE(view.list()->isVisible());
  fresh.close();
}

// A history published again with the same tracks (the newest one played once more) leaves the
// rows, their scroll position and the current row where they were.
TEST_F(HistoryTest, KeepsItsRowsInPlaceWhenTheSameHistoryIsPublishedAgain) {
  startApp();
  for (int i = 0; i < 40; ++i) {
    const QByteArray id = "p::" + QByteArray::number(i);
    const QByteArray title = "T" + QByteArray::number(i);
    play(id.constData(), title.constData());
  }
  HistoryCubit& history = StateProviders::of(root.get())->historyCubit();
  ASSERT_TRUE(waitUntil([&] { return history.state().tracks.size() == 40; }));
  auto* view = new HistoryView(history, nullptr, {}, {}, root.get());
  view->resize(600, 400);
  view->show();
  TrackListView* list = view->list();
  ASSERT_EQ(list->shownCount(), 40);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
  const int scrolled = list->verticalScrollBar()->value();
  ASSERT_GT(scrolled, 0);
  list->setCurrentIndex(list->model()->index(20, 0));
  QSignalSpy resets(list->model(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(list->model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy published(&history, &StateHolderBase::stateChanged);

  play("p::39", "T39");
  ASSERT_TRUE(waitUntil([&] { return published.count() > 0; }));
  EXPECT_EQ(titles(view).front(), "T39");
  EXPECT_EQ(list->shownCount(), 40);
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 0);
  EXPECT_EQ(list->verticalScrollBar()->value(), scrolled);
  EXPECT_EQ(list->currentIndex().row(), 20);
  delete view;
}

// The home page's recently played shelf leads to the history by its title, and the history's
// title bar to the storage page, where its clean-up period is set.
TEST_F(HistoryTest, OpensFromTheRecentlyPlayedShelfTitleAndLeadsToTheStoragePage) {
  startApp();
  play("p::a", "A");
  play("p::b", "B");
  ASSERT_TRUE(waitUntil([&] {
    auto* explore = root->findChild<ExploreScreen*>();
    return explore && explore->recentlyShelf() && explore->recentlyShelf()->isVisible();
  }));
  auto* title = root->findChild<ExploreScreen*>()->recentlyShelf()->findChild<HomeCategoryLabel*>();
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->isTappable());
  // Through the window, as a pointer's click arrives: the press goes to whoever takes it.
  QWindow* window = title->window()->windowHandle();
  const QPoint at = title->mapTo(title->window(), title->rect().center());
  QTest::mouseClick(window, Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitUntil([&] { return top<HistoryView>() != nullptr; }));
  HistoryView* history = top<HistoryView>();
  EXPECT_TRUE(waitUntil([&] { return titles(history) == QStringList{"B", "A"}; }));
  grab("history_from_shelf");

  click(history->storageButton());
  ASSERT_TRUE(waitUntil([&] { return top<BackupSettings>() != nullptr; }));
  click(top<BackupSettings>()->topBar()->backButton());
  EXPECT_TRUE(waitUntil([&] { return top<HistoryView>() == history; }));
}

}  // namespace
}  // namespace corvane::app::settings::testing

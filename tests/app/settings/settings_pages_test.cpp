#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>

#include "app/blocs/local_music/local_music_cubit.h"
#include "app/blocs/notification/notification_cubit.h"
#include "app/blocs/media_player/corvane_player_cubit.h"
#include "app/blocs/settings/settings_cubit.h"
#include "app/l10n/app_localizations.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/player/equalizer_view.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/player_settings.h"
#include "app/screens/settings/plugin_defaults_settings.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/setting_dropdown_tile.h"
#include "app/screens/settings/settings_page.h"
#include "app/screens/settings/settings_top_bar.h"
#include "app/screens/settings/settings_view.h"
#include "app/services/bootstrap.h"
#include "app/services/corvane_music_player.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/db_provider.h"
#include "app/services/desktop_tray.h"
#include "app/services/desktop_window.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/screen_texts.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app::settings::testing {
namespace {

using db::testing::await;

class SettingsPagesTest;

// One settings page as the user meets it: what is there before, what the user does on the
// page, and what must follow, in the stored setting and in the part of the app that reads it.
struct PageCase {
  const char* name;
  const char* pageName;
  std::function<void(SettingsPagesTest&)> before;
  std::function<void(SettingsPagesTest&, SettingsPage*)> act;
  std::function<void(SettingsPagesTest&)> follows;
};

class PagesTestBase : public AppTest {
 public:
  using AppTest::home;
  using AppTest::packages;
  using AppTest::root;
  using AppTest::snackbar;
  using AppTest::topPage;

  SettingsPage* openPage(const QString& pageName) {
    auto* row = openHub()->findChild<SettingsTile*>("settingsRow-" + pageName);
    EXPECT_NE(row, nullptr) << pageName.toStdString();
    if (!row) return nullptr;
    click(row);
    Navigator* navigator = AppRouter::globalRouter().branchNavigator(0);
    EXPECT_TRUE(waitUntil([&] { return navigator->routes().last().name == pageName; }));
    return qobject_cast<SettingsPage*>(navigator->top());
  }

  // The widget of the page's current build with that name.
  template <class T = QWidget>
  T* find(SettingsPage* page, const QString& name) {
    T* found = nullptr;
    waitUntil([&] {
      found = page->body() ? page->body()->findChild<T*>(name) : nullptr;
      return found != nullptr;
    });
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
  }

  std::optional<QString> stored(const QString& key) {
    return await(db::SettingsDAO(db::DBProvider::db).getSettingStr(key));
  }
  std::optional<bool> storedBool(const QString& key) {
    return await(db::SettingsDAO(db::DBProvider::db).getSettingBool(key));
  }
  bool storedIs(const QString& key, const QString& value) {
    return waitUntil([&] { return stored(key) == value; });
  }

  void chooseFolderInDialog(SettingsPage* page, const QString& folder) {
    ASSERT_TRUE(waitUntil([&] { return page->folderDialog() && page->folderDialog()->isVisible(); }));
    QFileDialog* dialog = page->folderDialog();
    dialog->setDirectory(folder);
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->clear();
    QTest::keyClicks(name, folder);
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->folderDialog() == nullptr; }));
  }

  void chooseInSheet(SettingDropdownRow* row, const QString& label) {
    click(row);
    ASSERT_TRUE(waitUntil([&] { return row->sheet() && row->sheet()->isVisible(); }));
    // The choice rebuilds the page, row and all; the sheet is followed on its own.
    QPointer<DropdownBottomSheet> sheet = row->sheet();
    DropdownOption* option = nullptr;
    for (DropdownOption* candidate : sheet->options()) {
      if (candidate->label() == label) option = candidate;
    }
    ASSERT_NE(option, nullptr) << label.toStdString();
    // The user scrolls the long list to the option first.
    for (QWidget* w = option->parentWidget(); w; w = w->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(w)) {
        area->ensureWidgetVisible(option);
        break;
      }
    }
    drain();
    click(option);
    ASSERT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(root.get()) == nullptr; }));
  }

  void installLoaded(const std::string& id, const std::string& type) {
    const auto package = packages() / (id + ".cvx");
    writePackage(package, id, type);
    bloc().add(plugins::InstallPlugin{QString::fromStdString(package.string()), true});
    ASSERT_TRUE(waitUntil([&] { return bloc().state().isPluginLoaded(QString::fromStdString(id)); }))
        << id;
  }

  void TearDown() override {
    AppTest::TearDown();
    DesktopWindow::resetForTesting();
    DesktopTray::resetForTesting();
  }

  SettingsCubit& settingsCubit() { return root->providers()->settingsCubit(); }
};

class SettingsPagesTest : public PagesTestBase, public ::testing::WithParamInterface<PageCase> {};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

const std::vector<PageCase>& pageCases() {
  static const std::vector<PageCase> cases = {
      {"PluginDefaults", "PluginDefaultsSettings",
       [](SettingsPagesTest& t) {
         t.installLoaded("res.a", "content-resolver");
         t.installLoaded("res.b", "content-resolver");
         // "res.gone" is installed on another day and not loaded now.
         t.settingsCubit().setResolverPriority({"res.b", "res.gone"});
       },
       [](SettingsPagesTest& t, SettingsPage* page) {
         auto* list = t.find<ResolverPriorityList>(page, "resolverPriorityList");
         ASSERT_NE(list, nullptr);
         EXPECT_EQ(list->order(), (QStringList{"res.b", "res.a"}));
         // The user drags the second row above the first.
         QTest::mousePress(list, Qt::LeftButton, {}, list->rowCentre(1));
         QTest::mouseMove(list, list->rowCentre(0));
         QTest::mouseRelease(list, Qt::LeftButton, {}, list->rowCentre(0));
         drain();
         click(t.find(page, "discoverRow-res.b"));
       },
       [](SettingsPagesTest& t) {
         // The plug-in that is not loaded keeps its place behind the one it followed.
         const QStringList expected = {"res.a", "res.b", "res.gone"};
         EXPECT_TRUE(waitUntil([&] {
           const auto text = t.stored("resolverPriority");
           if (!text) return false;
           QStringList ids;
           for (const auto& v : QJsonDocument::fromJson(text->toUtf8()).array()) ids << v.toString();
           return ids == expected;
         })) << t.stored("resolverPriority").value_or("-").toStdString();
         EXPECT_EQ(t.settingsCubit().state().resolverPriority, expected);
         EXPECT_TRUE(t.storedIs("homePluginId", "res.b"));
         EXPECT_EQ(t.settingsCubit().state().homePluginId, "res.b");
       }},
      {"Updates", "UpdatesSettings", {},
       [](SettingsPagesTest& t, SettingsPage* page) {
         auto* notify = t.find<SettingToggleTile>(page, "autoUpdateNotifyRow");
         ASSERT_NE(notify, nullptr);
         click(notify->toggle());
         auto* onHome = t.find<SettingToggleTile>(page, "feedOnHomeRow");
         ASSERT_NE(onHome, nullptr);
         click(onHome->toggle());
       },
       [](SettingsPagesTest& t) {
         EXPECT_TRUE(waitUntil([&] { return t.storedBool("auto_update_notify") == false; }));
         EXPECT_TRUE(waitUntil([&] { return t.storedBool("feedOnHome") == false; }));
         // The home screen's feed card follows the inbox's published state.
         EXPECT_FALSE(t.root->providers()->notificationCubit().state().showOnHome);
       }},
      {"Player", "PlayerSettings", [](SettingsPagesTest&) { await(setupPlayerCubit()); },
       [](SettingsPagesTest& t, SettingsPage* page) {
         auto* quality = t.find<SettingQualityChipRow>(page, "streamQualityRow");
         ASSERT_NE(quality, nullptr);
         click(quality->chips().first());
         auto* slider = t.find<QSlider>(page, "crossfadeSlider");
         ASSERT_NE(slider, nullptr);
         slider->setFocus();
         QTest::keyClick(slider, Qt::Key_Right);
         QTest::keyClick(t.find<QSlider>(page, "crossfadeSlider"), Qt::Key_Right);
       },
       [](SettingsPagesTest& t) {
         EXPECT_TRUE(t.storedIs("streamQuality", "Low"));
         EXPECT_TRUE(t.storedIs("crossfadeDuration", "6"));
         // The running player crossfades the next change by the new length at once.
         blocs::CorvanePlayerCubit* player = corvanePlayerCubit();
         ASSERT_NE(player, nullptr);
         EXPECT_EQ(player->musicPlayer().engine().crossfadeDuration,
                   std::chrono::duration_cast<player::Duration>(std::chrono::seconds(6)));
       }},
      {"Downloads", "DownloadSettings", {},
       [](SettingsPagesTest& t, SettingsPage* page) {
         auto* quality = t.find<SettingQualityChipRow>(page, "downloadQualityRow");
         ASSERT_NE(quality, nullptr);
         click(quality->chips().last());
         QDir().mkpath(t.home() + "/Music/Saved");
         click(t.find(page, "downloadFolderRow"));
         t.chooseFolderInDialog(page, t.home() + "/Music/Saved");
       },
       [](SettingsPagesTest& t) {
         EXPECT_TRUE(t.storedIs("downloadQuality", "High"));
         EXPECT_TRUE(t.storedIs("downloadPath", t.home() + "/Music/Saved"));
         EXPECT_EQ(t.settingsCubit().state().downPath, t.home() + "/Music/Saved");
       }},
      {"Interface", "AppUISettings", {},
       [](SettingsPagesTest& t, SettingsPage* page) {
         auto* slide = t.find<SettingToggleTile>(page, "autoSlideRow");
         ASSERT_NE(slide, nullptr);
         click(slide->toggle());
         // Last.fm is not signed in here: the picks are refused and turned back off. Each
         // change builds the page again; the row built for the turned-back value takes over
         // its switch where the row before drew it and slides it back, not jumping.
         auto* picks = t.find<SettingToggleTile>(page, "lastFmPicksRow");
         ASSERT_NE(picks, nullptr);
         bool shownOn = false;
         QPointer<CorvaneSwitch> turnedBack;
         qreal drawnBefore = -1;
         qreal takenOver = -1;
         // Connected after the page, so the page has built its rows when this runs; the row
         // of the build before is still there (it goes once the event is done), just before
         // the new one among the page's children.
         const auto watch = QObject::connect(
             &t.settingsCubit(), &SettingsCubit::stateChanged, page,
             [&](const SettingsState& state) {
               if (state.lFMPicks) shownOn = true;
               if (state.lFMPicks || !shownOn || turnedBack) return;
               const auto rows = page->findChildren<SettingToggleTile*>("lastFmPicksRow");
               ASSERT_GE(rows.size(), 2);
               ASSERT_TRUE(page->body()->isAncestorOf(rows.last()));
               turnedBack = rows.last()->toggle();
               drawnBefore = rows[rows.size() - 2]->toggle()->position();
               takenOver = turnedBack->position();
             });
         click(picks->toggle());
         EXPECT_TRUE(waitUntil([&] { return t.snackbar() == "Please login to Last.FM first."; }));
         ASSERT_TRUE(waitUntil([&] { return turnedBack != nullptr; }));
         QObject::disconnect(watch);
         EXPECT_FALSE(turnedBack->isChecked());
         EXPECT_GT(takenOver, 0.0) << "the turned-back switch jumped off";
         EXPECT_EQ(takenOver, drawnBefore);
         EXPECT_TRUE(waitUntil([&] { return turnedBack && turnedBack->position() == 0.0; }));
       },
       [](SettingsPagesTest& t) {
         EXPECT_TRUE(waitUntil([&] { return t.storedBool("auto_slide_charts") == false; }));
         EXPECT_FALSE(t.settingsCubit().state().autoSlideCharts);
         EXPECT_TRUE(waitUntil([&] {
           return !t.settingsCubit().state().lFMPicks && t.storedBool("lastFMUIPicks") == false;
         }));
       }},
      {"LocalMusic", "LocalMusicSettings", {},
       [](SettingsPagesTest& t, SettingsPage* page) {
         QDir().mkpath(t.home() + "/Tunes");
         click(t.find(page, "addFolderRow"));
         t.chooseFolderInDialog(page, t.home() + "/Tunes");
         EXPECT_NE(t.find(page, "folderRow"), nullptr);
       },
       [](SettingsPagesTest& t) {
         // The scan reads the new folder.
         EXPECT_TRUE(waitUntil([&] {
           return await(t.root->providers()->localMusicCubit().getFolders())
               .contains(t.home() + "/Tunes");
         }));
       }},
      {"LanguageAndCountry", "CountrySettings", {},
       [](SettingsPagesTest& t, SettingsPage* page) {
         auto* country = t.find<SettingDropdownRow>(page, "countryRow");
         ASSERT_NE(country, nullptr);
         t.chooseInSheet(country, "Germany");
         auto* language = t.find<SettingDropdownRow>(page, "languageRow");
         ASSERT_NE(language, nullptr);
         t.chooseInSheet(language, "Deutsch");
       },
       [](SettingsPagesTest& t) {
         EXPECT_TRUE(t.storedIs("countryCode", "DE"));
         EXPECT_TRUE(t.storedIs("languageCode", "de"));
         // The open page and the app around it speak the new language at once.
         const auto& german = l10n::lookupAppLocalizations(l10n::AppLocale{"de", ""});
         EXPECT_TRUE(waitUntil([&] {
           auto* page = qobject_cast<SettingsPage*>(t.topPage());
           return page && page->topBar()->title()->text() == german.countrySettingTitle();
         }));
       }},
      {"Window", "WindowSettings",
       [](SettingsPagesTest& t) {
         DesktopWindow::setWindow(t.root.get());
         await(DesktopWindow::initialize());
         await(DesktopWindow::attach());
       },
       [](SettingsPagesTest& t, SettingsPage* page) {
         // Without a tray the tray choice explains that closing minimises instead.
         EXPECT_NE(t.find(page, "trayUnavailableNote"), nullptr);
         click(t.find(page, "closeOption-minimize"));
         EXPECT_TRUE(waitUntil([&] { return !page->body()->findChild<QWidget*>("trayUnavailableNote"); }));
       },
       [](SettingsPagesTest& t) {
         EXPECT_EQ(DesktopWindow::closeAction().value(), DesktopCloseAction::minimize);
         EXPECT_EQ(DesktopWindow::effectiveCloseAction(), DesktopCloseAction::minimize);
         EXPECT_TRUE(t.storedIs("desktopCloseAction", "minimize"));
       }},
  };
  return cases;
}

TEST_P(SettingsPagesTest, TheSettingChangesAndWhatDependsOnItFollows) {
  const PageCase& c = GetParam();
  startApp(QSize(1280, 800));
  if (c.before) c.before(*this);
  if (HasFatalFailure()) return;
  SettingsPage* page = openPage(c.pageName);
  ASSERT_NE(page, nullptr);
  grab(QStringLiteral("settings_page_%1_wide").arg(c.name));
  root->resize(500, 800);
  drain();
  grab(QStringLiteral("settings_page_%1_narrow").arg(c.name));
  root->resize(1280, 800);
  drain();
  c.act(*this, page);
  if (HasFatalFailure()) return;
  c.follows(*this);
  // Back returns to the hub.
  click(page->topBar()->backButton());
  EXPECT_TRUE(waitUntil([&] { return top<SettingsView>() != nullptr; }));
}

class WindowPageTest : public PagesTestBase {
 protected:
  // The Window & Tray page of an app whose window handling is set up as the program's is.
  SettingsPage* openWindowPage() {
    startApp(QSize(1280, 800));
    DesktopWindow::setWindow(root.get());
    await(DesktopWindow::initialize());
    await(DesktopWindow::attach());
    return openPage("WindowSettings");
  }
};

// The three close choices show icons of one size and weight, as the page's other icons are.
TEST_F(WindowPageTest, TheCloseChoicesIconsAreOfOneSize) {
  SettingsPage* page = openWindowPage();
  ASSERT_NE(page, nullptr);
  QList<int> sides;
  for (const char* option : {"tray", "minimize", "quit"}) {
    auto* row = find(page, QStringLiteral("closeOption-") + QLatin1String(option));
    ASSERT_NE(row, nullptr);
    auto* icon = row->findChild<SettingIconBox*>();
    ASSERT_NE(icon, nullptr);
    const QRect ink = app::testing::inkBox(app::testing::paintedArea(icon));
    sides << std::max(ink.width(), ink.height());
  }
  // Drawn on the grid of the page's other icons, which keeps a margin inside the 20 px box.
  const auto [least, most] = std::minmax_element(sides.begin(), sides.end());
  EXPECT_LE(*most, 16) << "the widest sides: " << sides[0] << ", " << sides[1] << ", " << sides[2];
  EXPECT_LE(*most - *least, 4);
}

class PlayerPageTest : public PagesTestBase {
 protected:
  // The player lives to the process's end: its equalizer goes back to off and flat, as the next
  // test's fresh profile has it.
  void TearDown() override {
    if (auto* cubit = corvanePlayerCubit()) {
      player::PlayerEngine& engine = cubit->musicPlayer().engine();
      await(engine.setEqualizerEnabled(false));
      await(engine.resetEqualizer());
    }
    PagesTestBase::TearDown();
  }
};

TEST_F(PlayerPageTest, ATapOrADragOfTheCrossfadeSliderWritesOnlyWhereItEnds) {
  startApp(QSize(1280, 800));
  SettingsPage* page = openPage("PlayerSettings");
  ASSERT_NE(page, nullptr);
  QList<std::int64_t> published;
  QObject::connect(&settingsCubit(), &SettingsCubit::stateChanged, page,
                   [&](const SettingsState& s) {
                     if (published.isEmpty() || published.last() != s.crossfadeDuration) {
                       published << s.crossfadeDuration;
                     }
                   });
  auto* slider = find<QSlider>(page, "crossfadeSlider");
  ASSERT_NE(slider, nullptr);
  ASSERT_EQ(slider->value(), 2);
  // The handle's place for a number of seconds, as the slider lays itself out.
  const auto at = [&](int seconds) {
    const int span = slider->width() - 16;
    return QPoint(8 + span * seconds / 12, slider->height() / 2);
  };
  // A tap on the 6 s mark, away from the handle at 2 s, sets 6 s.
  QTest::mouseClick(slider, Qt::LeftButton, {}, at(6));
  EXPECT_TRUE(storedIs("crossfadeDuration", "6"));
  EXPECT_EQ(published, QList<std::int64_t>{6});

  slider = find<QSlider>(page, "crossfadeSlider");
  QTest::mousePress(slider, Qt::LeftButton, {}, at(6));
  for (int s : {8, 10, 12, 10, 8}) QTest::mouseMove(slider, at(s));
  EXPECT_EQ(slider->value(), 8);
  EXPECT_EQ(published, QList<std::int64_t>{6});
  QTest::mouseRelease(slider, Qt::LeftButton, {}, at(8));
  EXPECT_TRUE(storedIs("crossfadeDuration", "8"));
  EXPECT_EQ(published, (QList<std::int64_t>{6, 8}));

  // Off shows the off label and the instant subtitle.
  slider = find<QSlider>(page, "crossfadeSlider");
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Home);
  EXPECT_TRUE(storedIs("crossfadeDuration", "0"));
  auto* row = find<CrossfadeSlider>(page, "crossfadeRow");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->valueLabel()->text(), "Off");
  EXPECT_EQ(row->subtitleLabel()->text(), "Tracks switch instantly");
  EXPECT_EQ(row->highlightedTick(), 0);
}

TEST_F(PlayerPageTest, TheEqualizerRowOpensTheEqualizerOnTheRunningPlayer) {
  await(setupPlayerCubit());
  startApp(QSize(1280, 800));
  SettingsPage* page = openPage("PlayerSettings");
  ASSERT_NE(page, nullptr);
  auto* row = find<SettingNavTile>(page, "equalizerRow");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->subtitleLabel()->text(), "10-band parametric EQ via FFmpeg.");
  click(row);
  Navigator* navigator = AppRouter::globalRouter().branchNavigator(0);
  EqualizerView* view = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    view = navigator->top() ? navigator->top()->findChild<EqualizerView*>() : nullptr;
    return view && view->isVisible();
  }));
  player::PlayerEngine& engine = corvanePlayerCubit()->musicPlayer().engine();
  click(view->enabledSwitch());
  click(view->presetChip("R&B"));
  EXPECT_TRUE(engine.equalizerEnabledStream().value());
  EXPECT_EQ(engine.equalizerBands().at(0).gain, 3);
  EXPECT_TRUE(storedIs("eqPreset", "R&B"));
  // Back on the settings page the row names the preset.
  click(view->topBar()->backButton());
  ASSERT_TRUE(waitUntil([&] { return navigator->routes().last().name == "PlayerSettings"; }));
  row = find<SettingNavTile>(page, "equalizerRow");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->subtitleLabel()->text(), QString::fromUtf8("Enabled — R&B preset"));
}

// A new choice of the close action moves across in 180 ms: half-way, the tint of the row left
// and of the row chosen are both part of the way, as painted.
TEST_F(WindowPageTest, TheCloseActionsSelectionMovesAcrossTheRows) {
  SettingsPage* page = openWindowPage();
  ASSERT_NE(page, nullptr);
  ASSERT_NE(find(page, "closeOption-tray"), nullptr);
  holdAnimationsAt(page, 10000);
  // The red of a row's fill near its top right corner, where only the tint lies, in the window.
  const auto red = [&](const char* option) {
    QWidget* row = page->body()->findChild<QWidget*>(option);
    const QPoint at = row->mapTo(root.get(), QPoint(row->width() - 40, 3));
    return qRed(root->grab(QRect(at, QSize(1, 1))).toImage().pixel(0, 0));
  };
  const int plain = red("closeOption-quit");
  const int chosen = red("closeOption-tray");
  ASSERT_GT(chosen, plain + 8);
  // The share of the chosen tint a row shows.
  const auto share = [&](const char* option) { return qreal(red(option) - plain) / (chosen - plain); };

  // The move stands at its start until the test holds it, however long the waits below take.
  const app::testing::StillAnimationClock still;
  click(find(page, "closeOption-minimize"));
  ASSERT_TRUE(waitUntil([&] { return DesktopWindow::closeAction().value() == DesktopCloseAction::minimize; }));
  ASSERT_NE(find(page, "closeOption-minimize"), nullptr);
  // The pointer leaves the rows, so no hover shade lies over the tint.
  QTest::mouseMove(page, QPoint(4, page->height() - 4));
  drain();
  struct Case {
    int atMs;
    qreal tray, minimize;
  };
  for (const Case& c : {Case{0, 1, 0}, Case{90, 0.5, 0.5}, Case{180, 0, 1}}) {
    SCOPED_TRACE(c.atMs);
    holdAnimationsAt(page, c.atMs);
    EXPECT_NEAR(share("closeOption-tray"), c.tray, 0.2);
    EXPECT_NEAR(share("closeOption-minimize"), c.minimize, 0.2);
    EXPECT_NEAR(share("closeOption-quit"), 0, 0.1);
  }
}

// Headers in capitals follow the rules of the language they are shown in: Turkish writes the
// capital of "i" with its dot ("İ"), which a language-blind upper case drops.
TEST_F(PlayerPageTest, TurkishHeadersKeepTheDotOfTheirCapitalI) {
  await(setupPlayerCubit());
  startApp(QSize(1280, 800));
  DesktopWindow::setWindow(root.get());
  await(DesktopWindow::initialize());
  await(DesktopWindow::attach());
  settingsCubit().setLanguageCode("tr");
  const auto& turkish = l10n::lookupAppLocalizations(l10n::AppLocale{"tr", ""});
  ASSERT_TRUE(waitUntil([&] { return &textsOf(root.get()) == &turkish; }));
  const auto headers = [](QWidget* page) {
    QStringList texts;
    for (auto* header : page->findChildren<SettingSectionHeader*>()) {
      if (header->isVisible()) texts << header->text();
    }
    return texts;
  };
  Navigator* navigator = AppRouter::globalRouter().branchNavigator(0);

  SettingsPage* window = openPage("WindowSettings");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(waitUntil([&] { return headers(window).contains(QString::fromUtf8("PENCEREYİ KAPATTIĞINIZDA")); }))
      << headers(window).join(" | ").toStdString();
  click(window->topBar()->backButton());
  ASSERT_TRUE(waitUntil([&] { return top<SettingsView>() != nullptr; }));

  click(top<SettingsView>()->findChild<SettingsTile*>("settingsRow-PlayerSettings"));
  ASSERT_TRUE(waitUntil([&] { return navigator->routes().last().name == "PlayerSettings"; }));
  auto* player = qobject_cast<SettingsPage*>(navigator->top());
  ASSERT_NE(player, nullptr);
  click(find<SettingNavTile>(player, "equalizerRow"));
  EqualizerView* equalizer = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    equalizer = navigator->top() ? navigator->top()->findChild<EqualizerView*>() : nullptr;
    return equalizer && equalizer->isVisible();
  }));
  EXPECT_TRUE(waitUntil([&] { return headers(equalizer).contains(QString::fromUtf8("ÖZEL EĞRİ")); }))
      << headers(equalizer).join(" | ").toStdString();
}

class FolderRowsTest : public PagesTestBase {
 protected:
  // How many pixels of `icon`, as its page paints it, differ from an icon box of `glyph` painted
  // in its place instead.
  int pixelsUnlike(SettingIconBox* icon, Glyph glyph) {
    const QImage shown = app::testing::paintedArea(icon);
    QSizePolicy keepsPlace = icon->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    icon->setSizePolicy(keepsPlace);
    icon->hide();
    auto* reference = new SettingIconBox(glyph, std::nullopt, icon->parentWidget());
    reference->setGeometry(icon->geometry());
    reference->show();
    const QImage drawn = app::testing::paintedArea(reference);
    delete reference;
    icon->show();
    int unlike = 0;
    for (int y = 0; y < shown.height(); ++y) {
      for (int x = 0; x < shown.width(); ++x) {
        if (app::testing::colourDistance(shown.pixelColor(x, y), drawn.pixelColor(x, y)) > 40) {
          ++unlike;
        }
      }
    }
    return unlike;
  }
};

// A row that names a folder shows the folder the side rail and the local-music page show.
TEST_F(FolderRowsTest, TheDownloadAndMusicFolderRowsShowTheFolderIcon) {
  startApp(QSize(1280, 800));
  QDir().mkpath(home() + "/Tunes");
  await(root->providers()->localMusicCubit().addFolder(home() + "/Tunes"));
  struct Case {
    const char* page;
    const char* row;
  };
  for (const Case& c : {Case{"DownloadSettings", "downloadFolderRow"},
                        Case{"LocalMusicSettings", "folderRow"}}) {
    SCOPED_TRACE(c.page);
    SettingsPage* page = openPage(c.page);
    ASSERT_NE(page, nullptr);
    QWidget* row = find(page, c.row);
    ASSERT_NE(row, nullptr);
    auto* icon = row->findChild<SettingIconBox*>();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(waitUntil([&] { return icon->isVisible(); }));
    EXPECT_LE(pixelsUnlike(icon, Glyph::folder), 4);
    EXPECT_GT(pixelsUnlike(icon, Glyph::file), 20) << "the comparison tells the two icons apart";
    // Back home, where the next page is opened from.
    click(page->topBar()->backButton());
    ASSERT_TRUE(waitUntil([&] { return top<SettingsView>() != nullptr; }));
    click(top<SettingsView>()->topBar()->backButton());
    ASSERT_TRUE(waitUntil([&] { return top<SettingsView>() == nullptr; }));
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, SettingsPagesTest, ::testing::ValuesIn(pageCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::app::settings::testing

/*
 * Tests the plug-in manager screen inside the running app, using packages written for each test
 * and installed either through the file dialog or by an event sent to the plug-in holder.
 * Installing, loading and deleting finish later than the click that starts them, so the tests poll
 * the holder's state and the widgets before they check a result. The fixture's helpers walk from
 * the settings hub to the manager, then to a plug-in's sheet and its keys dialog, each expecting
 * the step before it to be open. Results are checked on screen, in the plug-in storage and, for
 * layout and drawing, in sizes and grabbed pixels.
 */
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>

#include "app/service_locator.h"
#include "app/plugins/blocs/plugin_bloc.h"
#include "app/routes/app_router.h"
#include "app/screens/settings/api_keys_dialog.h"
#include "app/screens/widgets/corvane_switch.h"
#include "app/screens/settings/plugin_card.h"
#include "app/screens/settings/plugin_detail_sheet.h"
#include "app/screens/settings/plugin_manager_screen.h"
#include "app/screens/settings/setting_controls.h"
#include "app/screens/settings/settings_view.h"
#include "app/screens/widgets/corvane_dialog.h"
#include "app/screens/widgets/icon_button.h"
#include "app/screens/widgets/modal_route.h"
#include "app/screens/widgets/sign_board_widget.h"
#include "app/services/db/dao/plugin_storage_dao.h"
#include "tests/app/db/db_test_support.h"
#include "tests/app_support/app_root_test_support.h"
#include "tests/app_support/painted_pixels.h"

namespace corvane::app::settings::testing {
namespace {

using db::testing::await;

// Helpers that return a widget record a failure and hand back null when it does not appear, so the
// caller has to assert before using it.
class PluginManagerTest : public AppTest {
 protected:
  // The size is that of the whole app window. It decides whether the cards form a grid or a single
  // column, so the layout tests pass their own.
  PluginManagerScreen* openManager(QSize size = QSize(1100, 760)) {
    startApp(size);
    click(openHub()->findChild<SettingsTile*>("settingsRow-PluginManagerScreen"));
    EXPECT_TRUE(waitUntil([&] { return top<PluginManagerScreen>() != nullptr; }));
    return top<PluginManagerScreen>();
  }
  // Picks the package in the install button's file dialog, as a user types its path.
  void installThroughDialog(PluginManagerScreen* screen, const std::filesystem::path& package) {
    click(screen->findChild<QWidget*>("installButton"));
    // The dialog is created by the click and shown later, so both its existence and its visibility
    // are awaited. ASSERT can be used because the function returns void.
    ASSERT_TRUE(waitUntil([&] { return screen->fileDialog() && screen->fileDialog()->isVisible(); }));
    QFileDialog* dialog = screen->fileDialog();
    EXPECT_EQ(dialog->windowTitle(), "Select Plugin Package (.cvx)");
    EXPECT_EQ(dialog->nameFilters(), QStringList{"*.cvx"});
    // "fileNameEdit" is the object name inside Qt's own file dialog; a native dialog of the
    // platform would have no such child.
    auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    QTest::keyClicks(name, QString::fromStdString(package.string()));
    QTest::keyClick(name, Qt::Key_Return);
    drain();
  }
  bool loaded(const QString& id) const { return bloc().state().isPluginLoaded(id); }
  // Loaded and idle are separate parts of the state. The tests wait for both, so that an operation
  // still listed for the plug-in does not run into the next step.
  bool idle(const QString& id) const { return !bloc().state().operationFor(id).has_value(); }
  // The dialog button with that label on the topmost route.
  CorvaneDialogButton* dialogButton(const QString& label) const {
    ModalRoute* route = ModalRoute::topmostOver(root.get());
    if (!route) return nullptr;
    // Only the topmost route is searched, so a button with the same label in a dialog underneath
    // is not found. Null means "not there yet", which lets callers poll with this function.
    for (auto* button : route->findChildren<CorvaneDialogButton*>()) {
      if (button->action().label == label) return button;
    }
    return nullptr;
  }
  // The keys dialog of the sheet, once it has read the stored values.
  ApiKeysDialogContent* openKeys(PluginDetailSheet* sheet) {
    click(sheet->keysButton());
    // Until the keys dialog has opened, the topmost route is the detail sheet, for which the cast
    // gives null. The dialog also counts as absent until its stored values are read, since typing
    // earlier could be overwritten.
    auto shown = [&] {
      auto* route = ModalRoute::topmostOver(root.get());
      auto* dialog = route ? qobject_cast<ApiKeysDialogContent*>(route->content()) : nullptr;
      return dialog && dialog->isReady() ? dialog : nullptr;
    };
    EXPECT_TRUE(waitUntil([&] { return shown() != nullptr; }));
    return shown();
  }
  PluginDetailSheet* openSheet(PluginManagerScreen* screen, const QString& id) {
    // The card also carries the load switch, so the click goes to a fixed spot in the card, away
    // from its default position.
    click(screen->card(id), QPoint(60, 20));
    EXPECT_TRUE(waitUntil([&] { return ModalRoute::topmostOver(root.get()) != nullptr; }));
    ModalRoute* route = ModalRoute::topmostOver(root.get());
    return route ? qobject_cast<PluginDetailSheet*>(route->content()) : nullptr;
  }
};

// Follows one plug-in through its whole life: installed, switched off and on, unloaded from the
// sheet and deleted. Each part relies on the state the previous one ended in.
TEST_F(PluginManagerTest, APackageInstalledThroughTheManagerLoadsCanBeSwitchedAndDeletedWithItsData) {
  PluginManagerScreen* screen = openManager();
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->findChild<SignBoardWidget*>("pluginsEmpty")->isVisible());
  grab("plugin_manager_empty");

  const auto package = packages() / "echo.cvx";
  writePackage(package, "echo");
  installThroughDialog(screen, package);
  // Read without a wait, before the success message takes its place.
  EXPECT_EQ(snackbar(), "Installing plugin...");
  ASSERT_TRUE(waitUntil([&] { return screen->card("echo") && loaded("echo") && idle("echo"); }));
  EXPECT_TRUE(waitUntil([&] { return snackbar() == "Plugin \"echo\" installed successfully."; }))
      << snackbar().toStdString();
  // This pointer is used until the switch checks are over, so the list has to keep the same card
  // object while the plug-in unloads and loads.
  PluginCard* card = screen->card("echo");
  EXPECT_TRUE(card->isVisible());
  EXPECT_EQ(card->shownName(), "Plug-in echo");
  EXPECT_TRUE(waitUntil([&] { return card->loadSwitch()->isChecked(); }));
  grab("plugin_manager_wide");

  // Off: the knob moves at once, the plug-in unloads; on again: it loads. The switch takes a
  // tap only once it shows the host's last answer (no spinner), as a user sees it.
  const auto switchReady = [&] { return !card->loadSwitch()->isBusy(); };
  ASSERT_TRUE(waitUntil(switchReady));
  click(card->loadSwitch());
  EXPECT_FALSE(card->loadSwitch()->isChecked());
  // Waits for three things: the plug-in is out, no operation is left, and the switch has lost its
  // spinner. A click on a busy switch would not be taken, and the next step clicks it again.
  ASSERT_TRUE(waitUntil([&] { return !loaded("echo") && idle("echo") && switchReady(); }));
  // Asked a second time because the first answer came from the click alone; this one shows that
  // the host's reply did not move the knob back.
  EXPECT_FALSE(card->loadSwitch()->isChecked());
  click(card->loadSwitch());
  ASSERT_TRUE(waitUntil([&] { return loaded("echo") && idle("echo"); }));
  EXPECT_TRUE(card->loadSwitch()->isChecked());

  // The detail sheet's button unloads too, and the sheet stays open.
  PluginDetailSheet* sheet = openSheet(screen, "echo");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->mainButton()->label(), "Unload Plugin");
  // The manifest of "echo" declares no keys, so the sheet has no button for them.
  EXPECT_EQ(sheet->keysButton(), nullptr);
  grab("plugin_detail_sheet");
  click(sheet->mainButton());
  ASSERT_TRUE(waitUntil([&] { return !loaded("echo") && idle("echo"); }));
  // The label has changed on the sheet that was already open, which shows that it follows the
  // state and is not fixed when the sheet is built.
  EXPECT_EQ(sheet->mainButton()->label(), "Enable Plugin");

  // Deleting a plug-in without declared keys asks once and removes its stored data.
  await(ServiceLocator::pluginStorageDao().putEntry("echo", "token", "kept until deleted"));
  click(sheet->deleteButton());
  ASSERT_TRUE(waitUntil([&] { return dialogButton("Delete") != nullptr; }));
  click(dialogButton("Delete"));
  ASSERT_TRUE(waitUntil([&] { return screen->card("echo") == nullptr; }));
  EXPECT_TRUE(waitUntil([&] { return snackbar() == "Plugin \"echo\" deleted successfully."; }))
      << snackbar().toStdString();
  // The folder is checked at once, while the stored entry is polled: the entry may be removed
  // after the card has already gone from the list.
  EXPECT_FALSE(QDir(pluginsDir() + "/echo").exists());
  EXPECT_TRUE(waitUntil([&] {
    return !await(ServiceLocator::pluginStorageDao().getEntry("echo", "token")).has_value();
  }));
  EXPECT_TRUE(screen->findChild<SignBoardWidget*>("pluginsEmpty")->isVisible());
}

TEST_F(PluginManagerTest, CancellingTheFileDialogSendsNothing) {
  PluginManagerScreen* screen = openManager();
  click(screen->findChild<QWidget*>("installButton"));
  ASSERT_TRUE(waitUntil([&] { return screen->fileDialog() && screen->fileDialog()->isVisible(); }));
  QTest::keyClick(screen->fileDialog(), Qt::Key_Escape);
  ASSERT_TRUE(waitUntil([&] { return screen->fileDialog() == nullptr; }));
  // Gives anything the cancelled dialog might still have queued the time to run; without it the
  // two checks below could pass merely by being early.
  drain();
  EXPECT_EQ(snackbar(), "");
  EXPECT_FALSE(bloc().state().hasActiveOperations());
}

TEST_F(PluginManagerTest, FilterChipsShowOneKindAndTheLayoutFollowsTheWidth) {
  PluginManagerScreen* screen = openManager(QSize(1280, 760));
  // The packages go in one at a time, each awaited until it is loaded and idle, so a failure names
  // the plug-in and the holder's error.
  for (const auto& [id, type] : {std::pair{"alpha", "content-resolver"},
                                 std::pair{"words", "lyrics-provider"}}) {
    const auto package = packages() / (std::string(id) + ".cvx");
    writePackage(package, id, type);
    bloc().add(plugins::InstallPlugin{QString::fromStdString(package.string()), true});
    ASSERT_TRUE(waitUntil([&] { return screen->card(id) && loaded(id) && idle(id); }))
        << id << " " << bloc().state().error.value_or("").toStdString();
  }
  // A plug-in of an older manifest, put into the plug-ins folder by an earlier version.
  writePluginFolder(pluginsDir().toStdString() + "/ranks", "ranks", "chart-provider", 2);
  // The folder was written directly to disk, so the holder learns of it only by the refresh. Only
  // its card is awaited, not its loading.
  click(screen->findChild<QWidget*>("refreshButton"));
  ASSERT_TRUE(waitUntil([&] { return screen->card("ranks") != nullptr; }));
  ASSERT_EQ(screen->chips().size(), 6);
  // Returns the ids in the order they are shown, so the comparisons below cover the order of the
  // cards as well as the selection.
  auto shownIds = [&] {
    QStringList ids;
    for (PluginCard* card : screen->list()->shown()) ids << card->pluginId();
    return ids;
  };
  const QStringList all = shownIds();
  EXPECT_EQ(all.size(), 3);
  // Only the plug-in of an old manifest shows the warning sign.
  EXPECT_NE(screen->card("ranks")->outdatedSign(), nullptr);
  EXPECT_EQ(screen->card("alpha")->outdatedSign(), nullptr);

  struct Case {
    int chip;
    QStringList ids;
    bool noMatch;
  };
  // Chips are picked by position: 3 leaves the lyrics plug-in, 2 the chart plug-in, and 5 a kind
  // that none of the three has, which brings up the "no match" notice. Chip 0 comes last so that
  // all three cards are back for the size checks that follow.
  for (const Case& c : {Case{3, {"words"}, false}, Case{2, {"ranks"}, false},
                        Case{5, {}, true}, Case{0, all, false}}) {
    click(screen->chips()[c.chip]);
    EXPECT_EQ(shownIds(), c.ids) << c.chip;
    EXPECT_TRUE(screen->chips()[c.chip]->isSelected());
    EXPECT_EQ(screen->findChild<QWidget*>("noMatch")->isVisible(), c.noMatch) << c.chip;
  }
  EXPECT_TRUE(screen->list()->isGrid());
  grab("plugin_manager_grid");
  // In the grid the height is fixed and the width has an upper limit, so a wide window gets more
  // or looser tiles, not wider ones.
  for (PluginCard* card : screen->list()->shown()) {
    EXPECT_EQ(card->height(), PluginCardList::tileHeight);
    EXPECT_LE(card->width(), PluginCardList::maxTileWidth);
  }
  root->resize(560, 760);
  drain();
  EXPECT_FALSE(screen->list()->isGrid());
  grab("plugin_manager_narrow");

  struct Width {
    int width;
    bool grid;
  };
  // The limit is on the list's own width, not the window's, so the list is resized directly: 750
  // is still one column and 751 is a grid. No wait is needed, as the choice is made during the
  // resize.
  for (const Width& w : {Width{750, false}, Width{751, true}}) {
    screen->list()->resize(w.width, screen->list()->height());
    EXPECT_EQ(screen->list()->isGrid(), w.grid) << w.width;
  }
}

// In a narrow window the filter chips scroll sideways under no bar: nothing is drawn under
// them that would read as an underline.
TEST_F(PluginManagerTest, InANarrowWindowTheFilterChipsScrollWithNoBarUnderThem) {
  PluginManagerScreen* screen = openManager(QSize(560, 760));
  // The chips show over a list of plug-ins.
  const auto package = packages() / "alpha.cvx";
  writePackage(package, "alpha");
  bloc().add(plugins::InstallPlugin{QString::fromStdString(package.string()), true});
  ASSERT_TRUE(waitUntil([&] { return screen->card("alpha") && loaded("alpha") && idle("alpha"); }));
  QScrollArea* strip = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    // There can be more than one area of this name, so only a visible one is taken. A scroll range
    // above 0 means the chips do not fit; if they did, no scroll bar would be due and the test
    // would show nothing.
    for (auto* area : screen->findChildren<QScrollArea*>("filterChips")) {
      if (area->isVisible()) strip = area;
    }
    return strip && strip->horizontalScrollBar()->maximum() > 0;
  })) << "six chips are wider than the window";
  int chipsBottom = 0;
  for (auto* chip : screen->chips()) {
    // The lower edge is converted to the strip's coordinates, the same ones the grabbed picture
    // uses, and the lowest of all chips counts.
    chipsBottom = std::max(chipsBottom, chip->mapTo(strip, QPoint(0, chip->height())).y());
  }
  const QImage picture = app::testing::paintedArea(strip);
  // Makes sure at least two rows remain to look at. With the chips ending at 40 and a strip 48
  // high, the copy starts at row 41 and has 7 rows.
  ASSERT_LT(chipsBottom + 2, picture.height());
  const QImage below = picture.copy(0, chipsBottom + 1, picture.width(), picture.height() - chipsBottom - 1);
  // A bar or a line would stand out from the background colour; a distance below 20 passes as one
  // even colour.
  EXPECT_LT(app::testing::colourDistance(app::testing::inkOf(below), app::testing::backgroundOf(below)), 20)
      << "something is drawn under the chips";
}

TEST_F(PluginManagerTest, APluginWithKeysAsksWhetherToKeepItsDataAndSavesPlainKeysTrimmed) {
  PluginManagerScreen* screen = openManager();
  const auto package = packages() / "keyed.cvx";
  // The last argument is pasted into the manifest after its other fields, which is why it begins
  // with a comma.
  writePackage(package, "keyed", "content-resolver",
               ", \"keys_required\": {\"region_code\": {\"description\": \"Where you listen\", "
               "\"default\": \"US\", \"is_secret\": false}}, \"last_updated\": "
               "\"2024-03-05T23:30:00-02:00\", \"homepage\": \"https://example.invalid/keyed\"");
  bloc().add(plugins::InstallPlugin{QString::fromStdString(package.string()), true});
  ASSERT_TRUE(waitUntil([&] { return screen->card("keyed") && loaded("keyed") && idle("keyed"); }));

  PluginDetailSheet* sheet = openSheet(screen, "keyed");
  ASSERT_NE(sheet, nullptr);
  // 23:30 at two hours behind UTC is 01:30 UTC on the next day, so the sheet is expected to show
  // the 6th and not the 5th as written in the manifest.
  EXPECT_EQ(sheet->findChild<QWidget*>("detail-lastUpdated")->findChild<QLabel*>("value")->text(),
            "2024-03-06");
  ASSERT_NE(sheet->keysButton(), nullptr);
  ApiKeysDialogContent* keys = openKeys(sheet);
  ASSERT_NE(keys, nullptr);
  QLineEdit* region = keys->field("region_code");
  ASSERT_NE(region, nullptr);
  // The default is the hint under the field's label once it floats.
  region->setFocus();
  ASSERT_TRUE(waitUntil([&] { return region->hasFocus(); }));
  EXPECT_EQ(region->placeholderText(), "US");
  // Typed with two spaces on either side; the stored value below must be exactly "DE".
  QTest::keyClicks(region, "  DE  ");
  grab("plugin_api_keys");
  click(keys->saveButton());
  ASSERT_TRUE(waitUntil([&] { return snackbar() == "API keys saved"; })) << snackbar().toStdString();
  const auto stored = await(ServiceLocator::pluginStorageDao().getEntry("keyed", "region_code"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->value, "DE");

  click(sheet->deleteButton());
  ASSERT_TRUE(waitUntil([&] { return dialogButton("Delete") != nullptr; }));
  click(dialogButton("Delete"));
  // A second question follows the first because this plug-in declares keys; the one without keys
  // was deleted after a single "Delete".
  ASSERT_TRUE(waitUntil([&] { return dialogButton("Keep Data") != nullptr; }));
  click(dialogButton("Keep Data"));
  ASSERT_TRUE(waitUntil([&] { return screen->card("keyed") == nullptr; }));
  // Removal of stored data can come after the card has gone, so the entry is read only once
  // pending work has run. Read sooner, it could still be there just because the removal was late.
  drain();
  EXPECT_TRUE(await(ServiceLocator::pluginStorageDao().getEntry("keyed", "region_code")).has_value());
}

// At each of the window sizes the gallery shows, the keys sheet of a plug-in with many keys
// has its Save button inside the window, or its body scrolls to it: the button is painted
// there from end to end.
TEST_F(PluginManagerTest, TheKeysSheetReachesItsSaveButtonAtEveryWindowSize) {
  PluginManagerScreen* screen = openManager(QSize(1280, 800));
  QString keys;
  // Builds six entries, key_0 to key_5. %1 is the separator, empty for the first entry so that the
  // object does not open with a comma, and %2 is the number, used in both the name and the
  // description.
  for (int i = 0; i < 6; ++i) {
    keys += QStringLiteral("%1\"key_%2\": {\"description\": \"What the service calls key %2, "
                           "from its account page\", \"is_secret\": false}")
                .arg(i ? QStringLiteral(", ") : QString())
                .arg(i);
  }
  const auto package = packages() / "many.cvx";
  writePackage(package, "many", "content-resolver",
               ", \"keys_required\": {" + keys.toStdString() + "}");
  bloc().add(plugins::InstallPlugin{QString::fromStdString(package.string()), true});
  ASSERT_TRUE(waitUntil([&] { return screen->card("many") && idle("many"); }));
  PluginDetailSheet* sheet = openSheet(screen, "many");
  ASSERT_NE(sheet, nullptr);
  ApiKeysDialogContent* dialog = openKeys(sheet);
  ASSERT_NE(dialog, nullptr);
  ModalRoute* route = ModalRoute::of(dialog);
  ASSERT_NE(route, nullptr);
  SheetButton* save = dialog->saveButton();
  ASSERT_NE(save, nullptr);
  // The whole button must lie in the window, not just a part of it. The position is worked out on
  // each call, since resizing and scrolling both move the button.
  const auto inWindow = [&] {
    return root->rect().contains(QRect(save->mapTo(root.get(), QPoint(0, 0)), save->size()));
  };
  for (const QSize size : {QSize(400, 800), QSize(800, 800), QSize(1280, 800)}) {
    SCOPED_TRACE(size.width());
    root->resize(size);
    drain();
    // The route has to take on its parent's new size before the sheet's position means anything.
    // QRect::bottom() is the last row inside the rectangle, so in a route 800 high the sheet's
    // edge is at 799.
    ASSERT_TRUE(waitUntil([&] { return route->size() == route->parentWidget()->size(); }));
    // Once risen into place, the sheet's lower edge is the window's.
    EXPECT_TRUE(waitUntil([&] { return route->contentGeometry().bottom() == route->height() - 1; }))
        << route->contentGeometry().bottom() << " in " << route->height();
    // Scrolls only when the button is not already in view, so both ways of reaching it are
    // accepted; after that it must be fully inside.
    if (!inWindow()) route->sheetBody()->ensureWidgetVisible(save);
    ASSERT_TRUE(inWindow());
    const QImage picture = root->grab().toImage();
    // Two points at half height, 8 pixels in from either end: a button cut off or covered on one
    // side would fail at that end even though its geometry looks right.
    for (QPoint at : {save->mapTo(root.get(), QPoint(8, save->height() / 2)),
                      save->mapTo(root.get(), QPoint(save->width() - 8, save->height() / 2))}) {
      const QColor c = picture.pixelColor(at);
      // Tells the reddish fill from a neutral surface: a colour with red 230 and green 60 differs
      // by 170, while any grey gives 0.
      EXPECT_GT(c.red() - c.green(), 100) << "the button's accent fill at " << at.x();
    }
  }
}

// Only the secret keys need the keyring: without one the plain keys are entered and saved, and
// each secret key says why it takes no text.
TEST_F(PluginManagerTest, WithoutAKeyringPlainKeysAreStillSavedAndSecretOnesSayWhyNot) {
  PluginManagerScreen* screen = openManager();
  const auto package = packages() / "secret.cvx";
  writePackage(package, "secret", "content-resolver",
               ", \"keys_required\": {\"api_key\": {\"description\": \"\", \"is_secret\": true}, "
               "\"region_code\": {\"description\": \"Where you listen\", \"is_secret\": false}}");
  bloc().add(plugins::InstallPlugin{QString::fromStdString(package.string()), true});
  ASSERT_TRUE(waitUntil([&] { return screen->card("secret") && idle("secret"); }));
  PluginDetailSheet* sheet = openSheet(screen, "secret");
  ASSERT_NE(sheet, nullptr);
  ApiKeysDialogContent* keys = openKeys(sheet);
  ASSERT_NE(keys, nullptr);
  grab("plugin_api_keys_no_keyring");
  // The missing keyring is not reported as a problem of the whole dialog; it is told at the one
  // key it affects.
  EXPECT_EQ(keys->problem(), QString());
  QLineEdit* secret = keys->field("api_key");
  QLineEdit* region = keys->field("region_code");
  ASSERT_NE(secret, nullptr);
  ASSERT_NE(region, nullptr);
  EXPECT_FALSE(secret->isEnabled());
  const QString why =
      "Secret keys are kept in the system keyring, and none is available: this key cannot be "
      "entered here.";
  // The reason is checked twice, as the dialog's answer and as the text of the label the user
  // reads. The plain key has none.
  EXPECT_EQ(keys->unavailableReason("api_key"), why);
  EXPECT_EQ(keys->findChild<QLabel*>("keyUnavailable-api_key")->text(), why);
  EXPECT_EQ(keys->unavailableReason("region_code"), QString());
  EXPECT_TRUE(region->isEnabled());

  QTest::keyClicks(region, "DE");
  ASSERT_NE(keys->saveButton(), nullptr);
  click(keys->saveButton());
  ASSERT_TRUE(waitUntil([&] { return snackbar() == "API keys saved"; })) << snackbar().toStdString();
  EXPECT_EQ(await(ServiceLocator::pluginStorageDao().getEntry("secret", "region_code"))->value,
            "DE");
  // The secret key leaves no entry in the plug-in storage, not even an empty one, although saving
  // succeeded for the other key.
  EXPECT_FALSE(await(ServiceLocator::pluginStorageDao().getEntry("secret", "api_key")).has_value());
}

}  // namespace
}  // namespace corvane::app::settings::testing

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/blocs/library/library_items_cubit.h"
#include "app/screens/library/create_playlist_dialog.h"
#include "app/screens/widgets/modal_route.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

class CreatePlaylistDialogTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    host = hostWindow();
    cubit = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
  }
  void TearDown() override {
    cubit.reset();
    host.reset();
    LibraryFixture::TearDown();
  }
  CreatePlaylistDialog* open() {
    route = createPlaylistDialog(host.get(), *cubit);
    QCoreApplication::processEvents();
    return qobject_cast<CreatePlaylistDialog*>(route->content());
  }
  QStringList stored() {
    QStringList names;
    for (const auto& row : await(playlistDao().getAllPlaylists())) names << row.name;
    return names;
  }
  std::unique_ptr<QWidget> host;
  std::unique_ptr<LibraryItemsCubit> cubit;
  QPointer<ModalRoute> route;
};

TEST_F(CreatePlaylistDialogTest, OnlyNamesOfThreeCharactersOrMoreAreCreatedTrimmed) {
  auto* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(route->accessibleName(), "Create playlist dialog");
  QTest::keyClicks(dialog->nameField(), "  ab  ");
  EXPECT_FALSE(dialog->isInputValid());
  QTest::keyClick(dialog->nameField(), Qt::Key_Return);
  QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
  drainEvents();
  EXPECT_FALSE(route.isNull());
  EXPECT_TRUE(stored().isEmpty());

  dialog->nameField()->setText("  abc  ");
  EXPECT_TRUE(dialog->isInputValid());
  QTest::qWait(300);  // the entrance, for the picture only
  grabTo(*host, "create_playlist_dialog");
  QTest::keyClick(dialog->nameField(), Qt::Key_Return);
  EXPECT_TRUE(route.isNull() || route->isClosing());
  EXPECT_TRUE(waitUntil([&] { return stored() == QStringList{"abc"}; }));
}

TEST_F(CreatePlaylistDialogTest, TheNameOfAHiddenPlaylistIsRefusedWithAMessage) {
  auto* dialog = open();
  const QLabel* message = dialog->reservedNameMessage();
  EXPECT_TRUE(message->isHidden());
  for (const char* name : {"_local_music", " _DOWNLOADS ", "Recently_played"}) {
    SCOPED_TRACE(name);
    dialog->nameField()->setText(name);
    EXPECT_FALSE(dialog->isInputValid());
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(message->text(), "This name is reserved for the app's own lists.");
    QTest::keyClick(dialog->nameField(), Qt::Key_Return);
    QTest::mouseClick(dialog->createButton(), Qt::LeftButton);
    drainEvents();
    EXPECT_FALSE(route.isNull() || route->isClosing());
  }
  EXPECT_TRUE(stored().isEmpty());
  dialog->nameField()->setText("_local_music mix");
  EXPECT_TRUE(message->isHidden());
  EXPECT_TRUE(dialog->isInputValid());
}

TEST_F(CreatePlaylistDialogTest, TheThirtySixthCharacterCannotBeTyped) {
  auto* dialog = open();
  QTest::keyClicks(dialog->nameField(), QString(40, QLatin1Char('x')));
  EXPECT_EQ(dialog->nameField()->text().size(), 35);
}

TEST_F(CreatePlaylistDialogTest, CancelAndTheBarrierCloseWithoutCreating) {
  auto* dialog = open();
  dialog->nameField()->setText("Valid name");
  QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
  EXPECT_TRUE(route.isNull() || route->isClosing());

  open()->nameField()->setText("Other name");
  QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_TRUE(route.isNull() || route->isClosing());
  drainEvents();
  EXPECT_TRUE(stored().isEmpty());
}

}  // namespace
}  // namespace corvane::app::library::testing

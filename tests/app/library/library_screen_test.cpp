#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "app/blocs/library/library_items_cubit.h"
#include "app/screens/screen/library_screen.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

class LibraryScreenTest : public LibraryFixture {
 protected:
  void SetUp() override {
    LibraryFixture::SetUp();
    host = hostWindow(720, 800);
  }
  void TearDown() override {
    screen.reset();
    library.reset();
    host.reset();
    LibraryFixture::TearDown();
  }
  LibraryScreen& open() {
    library = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
    EXPECT_TRUE(waitUntil([&] { return !library->state().isLoading(); }));
    screen = std::make_unique<LibraryScreen>(
        *library, nullptr,
        [this](const QString& name, const QMap<QString, QString>& query, QVariant extra) {
          pushed << name + "|" + query.value("pluginId") + "|" + extra.toString();
        },
        host.get());
    screen->resize(host->size());
    screen->show();
    drainEvents();
    return *screen;
  }
  std::unique_ptr<QWidget> host;
  std::unique_ptr<LibraryItemsCubit> library;
  std::unique_ptr<LibraryScreen> screen;
  QStringList pushed;
};

TEST_F(LibraryScreenTest, AnEmptyLibrarySaysSo) {
  auto& page = open();
  EXPECT_EQ(page.signBoardMessage(),
            "Your library is empty. Add songs and playlists to get started.");
  page.openImport();
  EXPECT_EQ(pushed, QStringList{"ImportMediaFromPlatforms||"});
}

TEST_F(LibraryScreenTest, ListsSearchesAndOpensEntries) {
  filledPlaylist("Morning Mix", 2);
  filledPlaylist("Jazz", 1, "j");
  await(libraryDao().saveAlbum(bridge::AlbumSummary("p::al", "Moonlight", {}, std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt),
                               "Src"));
  auto& page = open();
  EXPECT_EQ(page.shownTitles().size(), 3);
  grabTo(*host, "library_screen");

  page.openSearch();
  QTest::keyClicks(page.searchField(), "mo");
  ASSERT_TRUE(waitUntil([&] {
    return page.searchCubit().state().kind == LibrarySearchState::Kind::success;
  }));
  EXPECT_EQ(page.shownTitles(), QStringList({"Morning Mix", "Moonlight"}));
  page.searchField()->setText("zzz");
  ASSERT_TRUE(waitUntil([&] { return page.signBoardMessage() == "No matches found"; }));
  page.closeSearch();
  EXPECT_EQ(page.shownTitles().size(), 3);

  for (const auto& title : {QStringLiteral("Jazz"), QStringLiteral("Moonlight")}) {
    for (const auto& entry : library->state().playlists) {
      if (entry.title == title) page.openEntry(entry);
    }
  }
  // The saved album opens on its plug-in's page, which the library does not hold.
  EXPECT_EQ(pushed, QStringList{"PlaylistView||Jazz"});
}

}  // namespace
}  // namespace corvane::app::library::testing

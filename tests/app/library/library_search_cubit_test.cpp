#include <gtest/gtest.h>

#include <QTest>

#include "app/blocs/library/library_search_cubit.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

PlaylistItemProperties namedEntry(const QString& title, const QString& name) {
  return {title, name, std::nullopt, std::nullopt, PlaylistType::userPlaylist, false, 0, 0};
}

class LibrarySearchCubitTest : public ::testing::Test {
 protected:
  void SetUp() override { app(); }
  LibraryItemsState library = LibraryItemsState::loaded({namedEntry("Morning", "Morning"),
                                                         namedEntry("Album Title", "plug::album"),
                                                         namedEntry("Jazz", "Jazz")});
  QStringList asked;
  LibrarySearchCubit cubit{[this](QString q) -> QCoro::Task<QList<bridge::Track>> {
    asked << q;
    if (q == "boom") throw std::runtime_error("broken");
    co_return QList<bridge::Track>{song("s1", "Song " + q)};
  }};
  bool settled() {
    return waitUntil([&] {
      const auto k = cubit.state().kind;
      return k == LibrarySearchState::Kind::success || k == LibrarySearchState::Kind::error;
    });
  }
};

TEST_F(LibrarySearchCubitTest, FiltersTitlesAndSearchesSongsFromTwoLetters) {
  cubit.search("M", library);
  ASSERT_TRUE(settled());
  EXPECT_EQ(cubit.state().playlists.size(), 2);  // "Morning" and "Album Title"
  EXPECT_TRUE(cubit.state().songs.isEmpty());
  EXPECT_TRUE(asked.isEmpty());

  cubit.search("al", library);
  ASSERT_TRUE(waitUntil([&] { return cubit.state().query == "al"; }));
  // Found by its display title, not by the stored media id.
  ASSERT_EQ(cubit.state().playlists.size(), 1);
  EXPECT_EQ(cubit.state().playlists[0].name, "plug::album");
  ASSERT_EQ(cubit.state().songs.size(), 1);
  EXPECT_EQ(cubit.state().songs[0].source, "Library");

  cubit.search("zz", LibraryItemsState::loading());
  ASSERT_TRUE(waitUntil([&] { return cubit.state().query == "zz"; }));
  EXPECT_TRUE(cubit.state().playlists.isEmpty());
}

TEST_F(LibrarySearchCubitTest, OnlyTheLastOfABurstRuns) {
  cubit.search("ja", library);
  cubit.search("jaz", library);
  ASSERT_TRUE(settled());
  EXPECT_EQ(asked, QStringList{"jaz"});
  EXPECT_EQ(cubit.state().query, "jaz");
}

TEST_F(LibrarySearchCubitTest, ClearingCancelsAndErrorsAreShown) {
  cubit.search("ja", library);
  cubit.search("", library);
  EXPECT_EQ(cubit.state(), LibrarySearchState::initial());
  cubit.search("mo", library);
  cubit.clearSearch();
  EXPECT_EQ(cubit.state(), LibrarySearchState::initial());
  drainEvents();
  QTest::qWait(int(LibrarySearchCubit::debounce.count()) + 50);
  EXPECT_TRUE(asked.isEmpty());

  cubit.search("boom", library);
  ASSERT_TRUE(settled());
  EXPECT_EQ(cubit.state(), LibrarySearchState::error());
}

}  // namespace
}  // namespace corvane::app::library::testing

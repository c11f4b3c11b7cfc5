#include <gtest/gtest.h>

#include "app/blocs/library/library_items_cubit.h"
#include "app/core/services/snackbar_service.h"
#include "app/l10n/localization_scope.h"
#include "tests/app/library/library_test_support.h"

namespace corvane::app::library::testing {
namespace {

class LibraryItemsCubitTest : public LibraryFixture {
 protected:
  std::unique_ptr<LibraryItemsCubit> makeCubit() {
    auto cubit = std::make_unique<LibraryItemsCubit>(libraryDao(), playlistDao());
    EXPECT_TRUE(waitUntil([&] { return !cubit->state().isLoading(); }));
    return cubit;
  }
  // Waits for the watch to catch up with the last write.
  void settle(LibraryItemsCubit& cubit, const std::function<bool()>& condition) {
    EXPECT_TRUE(waitUntil(condition));
    drainEvents();
    (void)cubit;
  }
  const PlaylistItemProperties* entry(const LibraryItemsCubit& cubit, const QString& name) {
    for (const auto& e : cubit.state().playlists) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }
};

TEST_F(LibraryItemsCubitTest, ListsVisibleRowsWithSubtitlesAndCovers) {
  for (const char* hidden : {"_DOWNLOADS", "_LOCAL_MUSIC", "recently_played", "   "}) {
    playlist(QString::fromLatin1(hidden));
  }
  playlist("Liked");
  playlist("Empty");
  auto dao = playlistDao();
  const qint64 one = await(dao.ensurePlaylist("One"));
  await(dao.addTrackToPlaylist(one, song("a", "A", "http://x/first.jpg")));
  const qint64 blankSubtitle = playlist("Blank");
  write([&] {
    auto row = *db::playlistDBs(database).get(blankSubtitle);
    row.subtitle = QStringLiteral("   ");
    db::playlistDBs(database).put(row);
  });
  auto library = libraryDao();
  await(library.saveAlbum(bridge::AlbumSummary("plug::al", "  Album Title ", {}, std::nullopt,
                                               std::nullopt, std::nullopt, std::nullopt),
                          "Src"));
  const auto artistArt =
      bridge::Artwork("http://x/artist.jpg", std::nullopt, std::nullopt, bridge::ImageLayout::circular);
  await(library.saveArtist(
      bridge::ArtistSummary("plug::ar", "Singer", artistArt, std::nullopt, std::nullopt), "Src"));

  auto cubit = makeCubit();
  ASSERT_TRUE(cubit->state().isLoaded());
  QStringList names;
  for (const auto& e : cubit->state().playlists) names << e.name;
  for (const char* hidden : {"_DOWNLOADS", "_LOCAL_MUSIC", "recently_played", "   "}) {
    EXPECT_FALSE(names.contains(QString::fromLatin1(hidden))) << hidden;
  }
  EXPECT_TRUE(names.contains("Liked"));

  struct Case {
    QString name;
    QString title;
    std::optional<QString> subtitle;
    std::optional<QString> cover;
  };
  const std::vector<Case> cases = {
      {"Empty", "Empty", QStringLiteral("0 tracks"), std::nullopt},
      {"One", "One", QStringLiteral("1 track"), QStringLiteral("http://x/first.jpg")},
      {"Blank", "Blank", QStringLiteral("0 tracks"), std::nullopt},
      {"plug::al", "Album Title", QStringLiteral("Album • Src"), std::nullopt},
      {"plug::ar", "Singer", QStringLiteral("Artist • Src"), QStringLiteral("http://x/artist.jpg")},
  };
  for (const auto& c : cases) {
    const auto* e = entry(*cubit, c.name);
    ASSERT_NE(e, nullptr) << c.name.toStdString();
    EXPECT_EQ(e->title, c.title);
    EXPECT_EQ(e->subtitle, c.subtitle) << c.name.toStdString();
    EXPECT_EQ(e->coverUrl, c.cover) << c.name.toStdString();
  }
  EXPECT_EQ(entry(*cubit, "plug::al")->type, PlaylistType::album);
}

TEST_F(LibraryItemsCubitTest, FollowsWritesThroughTheWatch) {
  auto cubit = makeCubit();
  EXPECT_TRUE(cubit->state().playlists.isEmpty());
  // A hidden playlist's name, in any letter case, is refused rather than merged into it.
  EXPECT_THROW(await(cubit->createPlaylist("_downloads")), db::ReservedPlaylistNameError);
  await(cubit->createPlaylist("Road Trip"));
  settle(*cubit, [&] { return entry(*cubit, "Road Trip") != nullptr; });
  // An existing name in another letter case creates nothing new.
  await(cubit->createPlaylist("road trip"));
  drainEvents();
  EXPECT_EQ(cubit->state().playlists.size(), 1);

  await(cubit->addToPlaylist(song("x", "X"), "Road Trip"));
  settle(*cubit, [&] { return entry(*cubit, "Road Trip")->subtitle == "1 track"; });
  for (const QString name : {QString(), QStringLiteral("Null")}) {
    await(cubit->addToPlaylist(song("y", "Y"), name));
    await(cubit->removeFromPlaylist(song("x", "X"), name));
  }
  EXPECT_EQ(await(cubit->getPlaylistsContainingTrack("x")), QSet<QString>{"Road Trip"});
  EXPECT_EQ(await(cubit->getPlaylistsContainingTrack("y")), QSet<QString>{});

  const qint64 id = entry(*cubit, "Road Trip")->id;
  await(cubit->togglePin(id));
  settle(*cubit, [&] { return entry(*cubit, "Road Trip")->isPinned; });
  const auto before = cubit->state();
  await(cubit->togglePin(id + 1000));
  drainEvents();
  EXPECT_EQ(cubit->state(), before);

  await(cubit->removeFromPlaylist(song("x", "X"), "road trip"));
  settle(*cubit, [&] { return entry(*cubit, "Road Trip")->subtitle == "0 tracks"; });

  cubit->removePlaylistByName("Road Trip");
  settle(*cubit, [&] { return cubit->state().playlists.isEmpty(); });
}

TEST_F(LibraryItemsCubitTest, ReorderIsShownAtOnceAndStored) {
  for (int i = 0; i < 5; ++i) playlist(QStringLiteral("P%1").arg(i), false, i);
  auto cubit = makeCubit();
  auto order = [&] {
    QStringList names;
    for (const auto& e : cubit->state().playlists) names << e.name;
    return names;
  };
  ASSERT_EQ(order(), QStringList({"P0", "P1", "P2", "P3", "P4"}));

  auto task = cubit->reorderLibrary(1, 4);
  EXPECT_EQ(order(), QStringList({"P0", "P2", "P3", "P1", "P4"}));
  await(std::move(task));
  auto second = cubit->reorderLibrary(4, 1);
  EXPECT_EQ(order(), QStringList({"P0", "P4", "P2", "P3", "P1"}));
  await(std::move(second));
  drainEvents();
  EXPECT_EQ(order(), QStringList({"P0", "P4", "P2", "P3", "P1"}));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cubit->state().playlists[i].sortOrder, i);
}

TEST_F(LibraryItemsCubitTest, LikesSavesAndLooksUp) {
  auto cubit = makeCubit();
  const auto liked = song("p::1", "Shine");
  EXPECT_FALSE(await(cubit->isTrackLiked(liked)));
  await(cubit->setTrackLiked(liked, true));
  EXPECT_TRUE(await(cubit->isTrackLiked(liked)));
  EXPECT_TRUE(waitUntil([&] { return entry(*cubit, "Liked") != nullptr; }));
  EXPECT_EQ(ids(*await(cubit->getPlaylistTracks("liked"))), QStringList{"p::1"});
  EXPECT_EQ(await(cubit->getPlaylistTracks("nothing")), std::nullopt);
  EXPECT_EQ(await(cubit->getPlaylistByName("LIKED"))->tracks().size(), 1);
  EXPECT_EQ(await(cubit->getPlaylistByName("nothing")), std::nullopt);
  EXPECT_EQ(await(cubit->searchTracks("hin")).size(), 1);
  EXPECT_TRUE(await(cubit->searchTracks("  ")).isEmpty());
  await(cubit->setTrackLiked(liked, false));
  EXPECT_FALSE(await(cubit->isTrackLiked(liked)));

  const bridge::PlaylistSummary remote("p::pl", "Mix", QStringLiteral("Dj"),
                                       bridge::Artwork("", std::nullopt, std::nullopt,
                                                       bridge::ImageLayout::square),
                                       std::nullopt);
  EXPECT_FALSE(await(cubit->isRemoteSaved("p::pl", PlaylistType::remotePlaylist)));
  await(cubit->saveRemotePlaylist(remote, "Src"));
  EXPECT_TRUE(await(cubit->isRemoteSaved("p::pl", PlaylistType::remotePlaylist)));
  EXPECT_EQ(await(cubit->resolveLibraryItem("p::pl"))->name(), "Mix");
  await(cubit->removeRemoteSaved("p::pl", PlaylistType::remotePlaylist));
  EXPECT_FALSE(await(cubit->isRemoteSaved("p::pl", PlaylistType::remotePlaylist)));
  // Removing what was never saved still completes.
  await(cubit->removeRemoteSaved("p::none", PlaylistType::album));
}

TEST_F(LibraryItemsCubitTest, ItsMessagesComeInTheLanguageOfTheAppShowingThem) {
  auto cubit = makeCubit();
  QWidget host;
  l10n::LocalizationScope scope(&host);
  scope.setLocale(l10n::AppLocale{QStringLiteral("de"), {}});
  ScaffoldMessenger messenger(&host);
  SnackbarService::messengerKey().attach(&messenger);
  const auto shown = [&] {
    return messenger.currentSnackbar() ? messenger.currentSnackbar()->message() : QString();
  };
  const bridge::AlbumSummary album("plug::al", "Blau", {}, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt);
  const struct {
    std::function<void()> act;
    QString message;
  } cases[] = {
      {[&] { await(cubit->createPlaylist("Sommer")); },
       QStringLiteral("Playlist „Sommer“ erstellt!")},
      {[&] { await(cubit->saveRemoteAlbum(album, "Src")); },
       QStringLiteral("Album „Blau“ in der Bibliothek gespeichert")},
      {[&] { await(cubit->removeRemoteSaved("plug::al", PlaylistType::album)); },
       QStringLiteral("Aus der Bibliothek entfernt")},
      {[&] { cubit->removePlaylistByName("Sommer"); }, QStringLiteral("Playlist „Sommer“ entfernt")},
  };
  for (const auto& c : cases) {
    c.act();
    EXPECT_EQ(shown(), c.message);
  }
  SnackbarService::messengerKey().attach(nullptr);
}

}  // namespace
}  // namespace corvane::app::library::testing

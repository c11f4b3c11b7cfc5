/*
 * Runs LocalMusicCubit on generated tone files and checks which states it passes through while
 * loading, scanning, and changing folders or tracks. The fixture's listener notes the kind of each
 * state it hears, so a test can compare the whole sequence as well as the final state. The calls
 * are coroutines: most are awaited, and where work may go on afterwards the test waits for a state
 * or for the listener.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/blocs/local_music/local_music_cubit.h"
#include "tests/app/local_music/local_music_test_support.h"

namespace corvane::app::testing {
namespace {

// The variant's index picks the name, so the names must stay in the order of the alternatives in
// LocalMusicState.
const char* kindOf(const LocalMusicState& state) {
  static const char* names[] = {"Initial", "Loading", "Scanning", "Loaded", "Error"};
  return names[state.index()];
}

class LocalMusicCubitTest : public LocalMusicTest {
 protected:
  // Listening starts before the test makes its first call, so no later state is missed. There is
  // one subscription member, and a second cubit in the same test would replace the first one's.
  std::unique_ptr<LocalMusicCubit> cubit(LocalMusicCubit::FolderPicker picker = {}) {
    auto made = std::make_unique<LocalMusicCubit>(service(), std::move(picker));
    subscription = made->listen([this](const LocalMusicState& s) { seen.push_back(kindOf(s)); });
    return made;
  }
  // Throws std::bad_variant_access when the state is another kind, which fails the test instead of
  // reading a wrong state.
  static const LocalMusicLoaded& loaded(const LocalMusicCubit& c) {
    return std::get<LocalMusicLoaded>(c.state());
  }

  std::vector<std::string> seen;
  Subscription subscription;
};

TEST_F(LocalMusicCubitTest, LoadWithNothingStoredShowsTheEmptyLibraryAndThenScans) {
  makeTone(music + "/one.ogg", "One");
  await(service().addFolder(music));
  auto c = cubit();
  await(c->load());
  // The first Loaded state has no tracks, so waiting for Loaded alone could end before the scan
  // has found the file.
  ASSERT_TRUE(waitUntil([&] {
    return std::holds_alternative<LocalMusicLoaded>(c->state()) && !loaded(*c).tracks.isEmpty();
  }));
  // The listener may lag behind state(). The result is not checked because the comparison below
  // fails with the full sequence.
  waitUntil([&] { return seen.size() >= 4; });
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading", "Loaded", "Scanning", "Loaded"}));
  EXPECT_EQ(loaded(*c).folders, QStringList{music});

  // Stored tracks now: a load shows them without scanning again.
  seen.clear();
  await(c->load());
  waitUntil([&] { return seen.size() >= 2; });
  EXPECT_EQ(seen, (std::vector<std::string>{"Loading", "Loaded"}));
  EXPECT_EQ(loaded(*c).tracks.size(), 1);
}

TEST_F(LocalMusicCubitTest, ScanAndLoadAreIgnoredWhileAScanRuns) {
  makeTone(music + "/one.ogg", "One");
  await(service().addFolder(music));
  auto c = cubit();
  // Kept without awaiting it, so the calls below meet a scan that is still running.
  auto first = c->scan();
  ASSERT_TRUE(waitUntil([&] { return c->isScanning(); }));
  await(c->scan());
  await(c->load());
  // Still scanning after both calls returned, so neither waited for the first scan to end.
  EXPECT_TRUE(c->isScanning());
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<LocalMusicLoaded>(c->state()); }));
  waitUntil([&] { return seen.size() >= 2; });
  EXPECT_EQ(seen, (std::vector<std::string>{"Scanning", "Loaded"}));
}

TEST_F(LocalMusicCubitTest, RemovingAFolderRescansAndItsTracksLeave) {
  const QString other = root + "/other";
  makeTone(music + "/one.ogg", "One");
  const QString away = makeTone(other + "/two.ogg", "Two");
  auto c = cubit();
  await(c->addFolder(music));
  await(c->addFolder(other));
  await(c->scan());
  ASSERT_EQ(loaded(*c).tracks.size(), 2);
  await(c->removeFolder(other));
  // No scan is requested here: removeFolder has already rescanned when its task ends.
  ASSERT_EQ(loaded(*c).tracks.size(), 1);
  EXPECT_EQ(loaded(*c).tracks[0].title(), "One");
  EXPECT_EQ(loaded(*c).folders, QStringList{music});
  EXPECT_NE(loaded(*c).tracks[0].id(), sha256Id(away));
}

TEST_F(LocalMusicCubitTest, FolderPickerAddsAndScansOrChangesNothingWhenCancelled) {
  makeTone(music + "/one.ogg", "One");
  std::optional<QString> answer;
  // The answer is captured by reference and read on each call. Empty stands for a cancelled
  // picker, and setting it later makes the same cubit pick a folder.
  auto c = cubit([&]() -> QCoro::Task<std::optional<QString>> { co_return answer; });
  await(c->addFolderViaPicker());
  EXPECT_TRUE(std::holds_alternative<LocalMusicInitial>(c->state()));
  EXPECT_TRUE(await(c->getFolders()).isEmpty());

  answer = music;
  await(c->addFolderViaPicker());
  EXPECT_EQ(loaded(*c).folders, QStringList{music});
  EXPECT_EQ(loaded(*c).tracks.size(), 1);
}

TEST_F(LocalMusicCubitTest, AFailedDeletionLeavesTheStateAndReachesTheCaller) {
  const QString one = makeTone(music + "/one.ogg", "One");
  auto c = cubit();
  await(c->addFolder(music));
  await(c->scan());
  const auto before = c->state();
  // The file disappears without the cubit knowing, so deleting its track fails. The copy taken
  // before shows that the track stays listed.
  ASSERT_TRUE(QFile::remove(one));
  EXPECT_THROW(await(c->deleteTrack(loaded(*c).tracks[0])), std::exception);
  EXPECT_EQ(c->state(), before);
}

}  // namespace
}  // namespace corvane::app::testing

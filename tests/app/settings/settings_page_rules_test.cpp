/*
 * Checks two rules of the settings pages on plain values, without starting the app: how a stored
 * plug-in order merges with the shown one, and how a stored scan time is worded.
 */
#include <gtest/gtest.h>

#include <QDateTime>

#include "app/screens/settings/local_music_settings.h"
#include "app/screens/settings/plugin_defaults_settings.h"

namespace corvane::app::settings::testing {
namespace {

struct MergeCase {
  const char* name;
  QStringList stored;
  // Ids in `stored` but missing here stand for plug-ins that are not loaded.
  QStringList shown;
  QStringList expected;
};

class PriorityMergeTest : public ::testing::TestWithParam<MergeCase> {};

TEST_P(PriorityMergeTest, PlugInsThatAreNotLoadedKeepTheirPlace) {
  const MergeCase& c = GetParam();
  EXPECT_EQ(mergePriority(c.stored, c.shown), c.expected);
}

// An unloaded id travels with the shown id it followed: when a, x, y, b, z is shown as b, a, then
// z goes with b, and x, y with a.
INSTANTIATE_TEST_SUITE_P(
    Orders, PriorityMergeTest,
    ::testing::Values(
        MergeCase{"NothingStored", {}, {"a", "b"}, {"a", "b"}},
        MergeCase{"UnloadedBehindTheOneItFollowed", {"b", "x"}, {"a", "b"}, {"a", "b", "x"}},
        MergeCase{"UnloadedAtTheHeadStaysFirst", {"x", "b", "a"}, {"a", "b"}, {"x", "a", "b"}},
        MergeCase{"SeveralUnloadedKeepTheirOrder", {"a", "x", "y", "b", "z"}, {"b", "a"},
                  {"b", "z", "a", "x", "y"}},
        MergeCase{"ARepeatedStoredIdIsKeptOnce", {"a", "x", "x"}, {"a"}, {"a", "x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LastScanText, ShowsLocalTimeToTheMinuteAndAnythingElseAsStored) {
  // Local time is written without an offset, so the result doesn't depend on the machine's zone.
  // The 42 seconds are cut, not rounded up to 09:06.
  const QDateTime local(QDate(2025, 3, 7), QTime(9, 5, 42, 123));
  EXPECT_EQ(LocalMusicSettings::formatLastScan(local.toString(Qt::ISODateWithMs)),
            "2025-03-07 09:05");
  EXPECT_EQ(LocalMusicSettings::formatLastScan("yesterday"), "yesterday");
}

}  // namespace
}  // namespace corvane::app::settings::testing

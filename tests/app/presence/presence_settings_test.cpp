/*
 * Checks how DiscordPresenceSettings is read from and written to its stored JSON. Reading never
 * fails in these cases: a field that is missing or unusable keeps its default while the others are
 * still taken. Writing gives one fixed text, and reading that text back gives equal settings.
 */
#include <gtest/gtest.h>

#include "app/services/discord/discord_presence_settings.h"

namespace corvane::app::discord {
namespace {

TEST(DiscordPresenceSettingsTest, ReadsStoredJsonFieldByFieldWithDefaultsForTheRest) {
  DiscordPresenceSettings off;
  off.enabled = false;
  DiscordPresenceSettings chosen;
  chosen.statusDisplay = DiscordStatusDisplay::details;
  chosen.whenPaused = DiscordPausedBehavior::hide;
  chosen.showLinks = false;
  struct Case {
    const char* json;
    DiscordPresenceSettings expected;
  };
  const DiscordPresenceSettings defaults;
  for (const auto& c : {
           // Names of choices match by exact case, and values of the wrong type are not converted:
           // the string "false", null and 0 leave their fields true. Text that is not a JSON
           // object gives the defaults throughout.
           Case{"{}", defaults},
           Case{"{\"enabled\":false}", off},
           Case{"{\"whenPaused\":\"Hide\"}", defaults},
           Case{"{\"whenPaused\":2}", defaults},
           Case{"{\"enabled\":\"false\",\"showArtwork\":null,\"showProgress\":0}", defaults},
           Case{"{\"statusDisplay\":\"details\",\"whenPaused\":\"hide\",\"showLinks\":false}",
                chosen},
           Case{"not json", defaults},
           Case{"[false]", defaults},
           Case{"", defaults},
       }) {
    EXPECT_EQ(DiscordPresenceSettings::fromJson(QString::fromUtf8(c.json)), c.expected) << c.json;
  }
}

TEST(DiscordPresenceSettingsTest, JsonFormRoundTripsAndKeepsItsMemberOrder) {
  const DiscordPresenceSettings defaults;
  // Compared as text, so renaming or reordering a member fails here.
  EXPECT_EQ(defaults.toJson(),
            "{\"enabled\":true,\"statusDisplay\":\"appName\",\"whenPaused\":\"hideAfterDelay\","
            "\"showArtwork\":true,\"showProgress\":true,\"showLinks\":true,"
            "\"shareLocalFiles\":true}");
  EXPECT_EQ(DiscordPresenceSettings::fromJson(defaults.toJson()), defaults);
  // Fields not named in the argument keep their values, which is why enabled is still true below.
  const auto changed = defaults.copyWith({.statusDisplay = DiscordStatusDisplay::state,
                                          .whenPaused = DiscordPausedBehavior::keep,
                                          .shareLocalFiles = false});
  EXPECT_EQ(DiscordPresenceSettings::fromJson(changed.toJson()), changed);
  EXPECT_TRUE(changed.enabled);
  EXPECT_NE(changed.hashCode(), defaults.hashCode());
  EXPECT_EQ(changed.copyWith({}), changed);
}

}  // namespace
}  // namespace corvane::app::discord

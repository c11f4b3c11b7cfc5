/*
 * Builds activities in memory and compares the JSON made from them, without opening a connection.
 * An activity passes through two steps: prepare_presence_activity works out the time bar from a
 * given clock value, then presence_activity_json filters texts, links, images and buttons into the
 * final object. The clock is always 1'000'000 here, which makes the timestamps exact. Text fitting
 * and retry delays are called directly.
 */
#include <gtest/gtest.h>

#include "native/discord_rpc/worker.h"

namespace corvane::native::discord_rpc {
namespace {

using discord::DiscordActivityKind;
using discord::DiscordButton;
using discord::DiscordProgress;
using discord::DiscordStatusDisplay;

// U+200B, a zero-width space: it fills up texts that are too short.
const std::string kZwsp = "\xE2\x80\x8B";
// U+2026 takes three UTF-8 bytes but one UTF-16 unit, so it costs one place of a text's limit.
const std::string kEllipsis = "\xE2\x80\xA6";

// Sets just enough for a valid result; each test gets its own copy and adds the fields it checks.
DiscordActivity base() {
  DiscordActivity a;
  a.kind = DiscordActivityKind::listening;
  a.status_display = DiscordStatusDisplay::details;
  a.details = "Song";
  return a;
}

Json json_of(const DiscordActivity& a, bool images_disabled = false) {
  return presence_activity_json(prepare_presence_activity(a, 1'000'000), images_disabled);
}

TEST(PresenceActivityJson, TheSmallestActivity) {
  // Compares the whole object, so an unset field that showed up as null or as an empty text would
  // fail here.
  EXPECT_EQ(
      json_of(base()),
      (Json{{"type", 2}, {"status_display_type", 2}, {"details", "Song"}, {"instance", false}}));
  auto playing = base();
  playing.kind = DiscordActivityKind::playing;
  playing.status_display = DiscordStatusDisplay::appName;
  EXPECT_EQ(json_of(playing)["type"], 0);
  EXPECT_EQ(json_of(playing)["status_display_type"], 0);
  playing.kind = DiscordActivityKind::watching;
  EXPECT_EQ(json_of(playing)["type"], 3);
}

TEST(PresenceActivityJson, PresenceTexts) {
  const std::string long_text(200, 'x');
  const std::string emoji = "\xF0\x9F\x8E\xB5";  // two UTF-16 units
  // Trimming comes before measuring: "  ab  " shrinks to two units and needs no filler. A cut text
  // keeps 127 units and gives the last place to the ellipsis.
  const std::pair<std::string, std::string> cases[] = {
      {"a", "a" + kZwsp},
      {"  ab  ", "ab"},
      {"", kZwsp + kZwsp},
      {long_text, std::string(127, 'x') + kEllipsis},
      {std::string(128, 'y'), std::string(128, 'y')},
      // The cut never splits a character: 126 units and the emoji would be 128.
      {std::string(126, 'z') + emoji + "tail", std::string(126, 'z') + kEllipsis},
  };
  // At most 128 units, at least 2.
  for (const auto& [in, out] : cases) EXPECT_EQ(presence_text(in, 128, 2), out) << in;
  EXPECT_EQ(presence_text(std::string(40, 'b'), 32, 1), std::string(31, 'b') + kEllipsis);
}

TEST(PresenceActivityJson, LinksImagesAndAssets) {
  auto a = base();
  a.details_url = " https://example.org/track ";
  a.state = "Artist";
  a.state_url = "javascript:alert(1)";
  a.large_text = "Album";
  // Hover text alone does not make an assets object.
  Json j = json_of(a);
  EXPECT_EQ(j["details_url"], "https://example.org/track");
  EXPECT_EQ(j["state"], "Artist");
  // A link that fails the check is left out alone; the text it belonged to stays.
  EXPECT_FALSE(j.contains("state_url"));
  EXPECT_FALSE(j.contains("assets"));

  // An image is a bare key or an https address; plain http is refused here, although buttons
  // accept it. The last address has 320 characters and is too long.
  const std::pair<std::optional<std::string>, bool> images[] = {
      {"http://example.org/c.jpg", false},
      {"cover_art", true},
      {"https://example.org/c.jpg", true},
      {"   ", false},
      {"https://example.org/" + std::string(300, 'p'), false},
  };
  for (const auto& [image, kept] : images) {
    // The activity is reused, so the hover text set above appears as soon as an image passes.
    a.large_image = image;
    j = json_of(a);
    EXPECT_EQ(j.contains("assets"), kept) << *image;
    if (kept) {
      EXPECT_EQ(j["assets"]["large_image"], *image);
      EXPECT_EQ(j["assets"]["large_text"], "Album");
    }
  }
  a.large_image = "cover_art";
  a.small_image = "logo";
  a.large_url = "https://example.org/album";
  EXPECT_EQ(json_of(a)["assets"], (Json{{"large_image", "cover_art"},
                                        {"large_text", "Album"},
                                        {"large_url", "https://example.org/album"},
                                        {"small_image", "logo"}}));
  // Both images are valid, so it is the switch that removes the object.
  EXPECT_FALSE(json_of(a, /*images_disabled=*/true).contains("assets"));
}

TEST(PresenceActivityJson, AtMostTwoPassingButtons) {
  auto a = base();
  // Filtering comes before the limit of two: the blank label and the ftp link use up no place, so
  // the third and fourth buttons are shown and the valid fifth is dropped.
  a.buttons = {DiscordButton{" ", "https://example.org/0"},
               DiscordButton{"Bad", "ftp://example.org/1"},
               DiscordButton{std::string(40, 'L'), " https://example.org/2 "},
               DiscordButton{"Two", "http://example.org/3"},
               DiscordButton{"Three", "https://example.org/4"}};
  EXPECT_EQ(json_of(a)["buttons"],
            (Json::array({Json{{"label", std::string(31, 'L') + kEllipsis},
                               {"url", "https://example.org/2"}},
                          Json{{"label", "Two"}, {"url", "http://example.org/3"}}})));
  a.buttons = {DiscordButton{"x", "https://example.org/" + std::string(600, 'u')}};
  // With no button left the key is absent, rather than an empty array.
  EXPECT_FALSE(json_of(a).contains("buttons"));
}

TEST(PresenceActivityJson, TheTimeBar) {
  auto a = base();
  a.progress = DiscordProgress{30'000, 200'000};
  auto p = prepare_presence_activity(a, 1'000'000);
  // Start is the clock minus the position, 1'000'000 - 30'000; end is that start plus the length,
  // 970'000 + 200'000.
  EXPECT_EQ(p.start_ms, 970'000);
  EXPECT_EQ(p.end_ms, 1'170'000);
  EXPECT_EQ(presence_activity_json(p, false)["timestamps"],
            (Json{{"start", 970'000}, {"end", 1'170'000}}));
  // The end would be 700'000 + 200'000 = 900'000, already behind the clock.
  a.progress = DiscordProgress{300'000, 200'000};  // past the end: no end
  p = prepare_presence_activity(a, 1'000'000);
  EXPECT_EQ(presence_activity_json(p, false)["timestamps"], (Json{{"start", 700'000}}));
  a.progress = DiscordProgress{0, std::nullopt};
  EXPECT_EQ(json_of(a)["timestamps"], (Json{{"start", 1'000'000}}));
}

TEST(PresenceRetry, DelaysGrowThenStayAtAMinute) {
  // Attempts count from 1, hence the index n - 1. From 5 on the delay doubles until the cap: 80
  // becomes 60.
  const std::uint32_t expected[] = {2, 5, 10, 20, 40, 60, 60, 60};
  for (std::uint32_t n = 1; n <= 8; ++n) EXPECT_EQ(presence_retry_delay(n), expected[n - 1]);
  // A huge attempt count must reach the cap too, without overflowing on the way.
  EXPECT_EQ(presence_retry_delay(UINT32_MAX), 60u);
}

}  // namespace
}  // namespace corvane::native::discord_rpc

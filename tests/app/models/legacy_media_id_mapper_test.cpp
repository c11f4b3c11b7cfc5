/*
 * Table-driven checks of how old track ids, together with a link and a source name, become ids
 * scoped by plugin: a plugin id, "::" and the local id. The first test passes loose values, the
 * second reads them out of stored records, and the last covers the prefix helpers alone. Input
 * that cannot be mapped is expected as nullopt, not as an empty string.
 */
#include "app/core/utils/legacy_media_id_mapper.h"

#include <gtest/gtest.h>

#include "tests/app/models/model_test_support.h"

namespace corvane::app::legacy_media_id {
namespace {

const QString kMusicLink = QStringLiteral("https://music.youtube.com/watch?v=dQw4");

TEST(LegacyMediaIdMapper, LegacyIdsGetTheirPluginsScope) {
  struct Case {
    QString link, id, source;
    std::optional<QString> mediaId;
  };
  // With an empty link both "YTM" and "ytv" give the video plugin, since it is the link's host
  // that selects music. Source names match despite case and outer spaces, and "My YouTube" still
  // counts as youtube. The id "youtube" fails because nothing is left after its prefix. An id that
  // is already scoped is only trimmed, whatever the source says.
  const Case cases[] = {
      {"", "abc123", "Saavn ", kSaavnPluginId + "::abc123"},
      {"https://www.youtube.com/watch?v=dQw4", "youtubedQw4", "youtube",
       kYtVideoPluginId + "::dQw4"},
      {kMusicLink, "youtubedQw4", "youtube", kYtMusicPluginId + "::dQw4"},
      {kMusicLink, " YouTubedQw4 ", "My YouTube", kYtMusicPluginId + "::dQw4"},
      {"", "v1", "YTM", kYtVideoPluginId + "::v1"},
      {"", "v1", "ytv", kYtVideoPluginId + "::v1"},
      {"", "v1", "yt", std::nullopt},
      {"", "v1", "spotify", std::nullopt},
      {"", "youtube", "youtube", std::nullopt},
      {"", " content-resolver.x.y::1 ", "anything", "content-resolver.x.y::1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(buildPluginScopedMediaId(c.link, c.id, c.source), c.mediaId)
        << c.id.toStdString() << " / " << c.source.toStdString();
  }
  // The fourth argument names the music host, so a link to that host now selects the music plugin
  // for "ytm".
  EXPECT_EQ(buildPluginScopedMediaId("https://tunes.example/x", "v1", "ytm", "tunes.example"),
            kYtMusicPluginId + "::v1");
}

TEST(LegacyMediaIdMapper, RecordsAreReadByTheirFirstPresentKeys) {
  struct Case {
    QVariantMap record;
    std::optional<QString> mediaId;
  };
  // A null mediaID falls through to id, and a number is read as its text. When the source is
  // unknown, a permaURL that already holds a scoped id is used instead, while an ordinary web link
  // there gives nothing.
  const Case cases[] = {
      {{{"mediaID", "abc"}, {"id", "ignored"}, {"source", "saavn"}}, kSaavnPluginId + "::abc"},
      {{{"mediaId", "abc"}, {"source", "saavn"}}, kSaavnPluginId + "::abc"},
      {{{"mediaID", QVariant()}, {"id", "abc"}, {"source", "saavn"}}, kSaavnPluginId + "::abc"},
      {{{"mediaID", 4711}, {"source", "saavn"}}, kSaavnPluginId + "::4711"},
      {{{"id", "dQw4"}, {"source", "youtube"}, {"permaUrl", kMusicLink}},
       kYtMusicPluginId + "::dQw4"},
      {{{"permaURL", "  content-resolver.a.b::9 "}}, "content-resolver.a.b::9"},
      {{{"mediaID", "x"}, {"source", "other"}, {"permaURL", "content-resolver.a.b::9"}},
       "content-resolver.a.b::9"},
      {{{"mediaID", ""}, {"permaURL", "https://www.jiosaavn.example/song/x"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(buildPluginScopedMediaIdFromLegacyMap(c.record), c.mediaId);
}

TEST(LegacyMediaIdMapper, PrefixHelpers) {
  // Trimming comes before the prefix is cut, so the space after the prefix survives: "YOUTUBE abc"
  // becomes " abc".
  EXPECT_EQ(stripYoutubePrefix("  YOUTUBE abc "), " abc");
  EXPECT_EQ(stripYoutubePrefix("you"), "you");
  EXPECT_TRUE(isPluginScopedMediaId(" content-resolver.a"));
  // Unlike the youtube prefix, the scope prefix is case-sensitive.
  EXPECT_FALSE(isPluginScopedMediaId("Content-resolver.a"));
  EXPECT_EQ(coercePluginScopedMediaId("youtubecontent-resolver.a::1"), "content-resolver.a::1");
  EXPECT_EQ(coercePluginScopedMediaId("https://x"), std::nullopt);
}

}  // namespace
}  // namespace corvane::app::legacy_media_id

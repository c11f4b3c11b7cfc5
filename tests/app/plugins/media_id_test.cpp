#include <gtest/gtest.h>

#include "app/plugins/utils/media_id.h"
#include "tests/app/db/db_test_support.h"

namespace corvane::app::plugins {
namespace {

struct Case {
  const char* id;
  std::optional<MediaIdParts> parts;
  bool local;
};

TEST(MediaId, SplitsAtTheFirstSeparator) {
  const Case cases[] = {
      {"content-resolver.a::123", MediaIdParts{"content-resolver.a", "123"}, false},
      {"p::a::b", MediaIdParts{"p", "a::b"}, false},
      {"::x", MediaIdParts{"", "x"}, false},
      {"p::", MediaIdParts{"p", ""}, false},
      {"local::/music/a.flac", MediaIdParts{"local", "/music/a.flac"}, true},
      {"Local::a", MediaIdParts{"Local", "a"}, false},
      {"local:a", std::nullopt, false},
      {"plain", std::nullopt, false},
      {"", std::nullopt, false},
  };
  for (const auto& c : cases) {
    const QString id = QString::fromUtf8(c.id);
    SCOPED_TRACE(c.id);
    EXPECT_EQ(tryParseMediaId(id), c.parts);
    EXPECT_EQ(isLocalMediaId(id), c.local);
    if (c.parts) {
      EXPECT_EQ(pluginIdOf(id), c.parts->pluginId);
      EXPECT_EQ(localIdOf(id), c.parts->localId);
      EXPECT_EQ(c.parts->toString(), id);
    } else {
      EXPECT_FALSE(pluginIdOf(id));
      EXPECT_FALSE(localIdOf(id));
    }
  }
}

TEST(MediaId, BuildsLocalIdsThatReadBack) {
  const QString id = buildMediaId(QStringLiteral("/music/x::y.mp3"));
  EXPECT_EQ(id, QStringLiteral("local::/music/x::y.mp3"));
  EXPECT_TRUE(isLocalMediaId(id));
  EXPECT_EQ(localIdOf(id), QStringLiteral("/music/x::y.mp3"));
}

}  // namespace
}  // namespace corvane::app::plugins

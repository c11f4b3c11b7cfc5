/*
 * Checks how feed JSON becomes items, which of them an install sees, and how the reader's memory
 * steers the inbox and the home card. The literals pass through parseFeed or FeedItem::tryParse,
 * and the items then go to targets, actionUrlFor and FeedRules. The current time is handed in as
 * an argument, so window edges can be tested to the second. FeedRules returns changed memories
 * instead of altering the one passed in, so a test has to keep the result to see the effect.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/services/feed/feed_item.h"
#include "tests/app/db/db_test_support.h"

namespace corvane::app::feed {
namespace {

// Text that is not an object comes back as an array, and text that fails to parse as an empty
// array, so a typo in a literal shows up only in the caller's checks.
QJsonValue json(const char* text) {
  const QJsonDocument d = QJsonDocument::fromJson(QByteArray(text));
  return d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array());
}

// The text needs its trailing Z: Qt reads an ISO time without a zone as local time, and the
// results would then depend on the machine.
QDateTime utc(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate);
}

// ASSERT macros cannot be used in a function that returns a value, so a failed parse is recorded
// with its text and the caller goes on with a default item.
FeedItem item(const char* text) {
  auto parsed = FeedItem::tryParse(json(text));
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(FeedItem{});
}

TEST(FeedParsing, SkipsBadItemsAndKeepsTheFirstOfAnId) {
  // Of seven entries three survive, in feed order. " a " is trimmed to "a", which makes the second
  // entry a duplicate; a blank id, a title blank in every language and an entry that is no object
  // are dropped without failing the rest.
  const auto items = parseFeed(json(R"({"items":[
    {"id":" a ","title":"First"},
    {"id":"a","title":"Second"},
    {"id":"  ","title":"blank id"},
    {"id":"b","title":{"en":"  ","de":" "}},
    {"id":"c","kind":"Notice","title":{"de":"Hallo"},"image":"http://x/i.png","icon":"https://x/i.png"},
    {"id":"d","kind":"form","title":"T","action":{"label":"Go","url":{"Store":"ms-windows-store://pdp","web":"http://x","mail":"mailto:me@example.org"}}},
    "not an object"],"other":1})"));
  ASSERT_EQ(items.size(), 3);
  EXPECT_EQ(items[0].id, QStringLiteral("a"));
  EXPECT_EQ(items[0].title.resolve(QLocale(QStringLiteral("en"))), QStringLiteral("First"));
  // A kind that does not match leaves the item in the feed as an announcement.
  EXPECT_EQ(items[1].kind, FeedKind::announcement);  // member names match exactly
  // Neither French nor English is present, so the German text is used.
  EXPECT_EQ(items[1].title.resolve(QLocale(QStringLiteral("fr_FR"))), QStringLiteral("Hallo"));
  // A plain http image is left out while the item and its https icon stay.
  EXPECT_FALSE(items[1].image.has_value());
  EXPECT_EQ(items[1].icon, QStringLiteral("https://x/i.png"));
  EXPECT_EQ(items[2].kind, FeedKind::form);
  // The key "Store" is stored in lower case, and the http entry "web" is missing. The extra
  // parentheses keep the commas inside the braces from being read as macro arguments.
  EXPECT_EQ(
      items[2].actionUrls,
      (QMap<QString, QString>{{QStringLiteral("store"), QStringLiteral("ms-windows-store://pdp")},
                              {QStringLiteral("mail"), QStringLiteral("mailto:me@example.org")}}));
  // The top level must be an object with an "items" array: a bare array, an "items" object and a
  // missing "items" are all refused as a whole, unlike a single bad entry.
  for (const char* bad : {R"([1,2])", R"({"items":{}})", R"({"entries":[]})"}) {
    try {
      parseFeed(json(bad));
      // Reached only when nothing was thrown; without it a feed wrongly accepted would pass
      // unnoticed.
      ADD_FAILURE() << bad;
    } catch (const FeedFormatError& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Not a feed: expected ")));
    }
  }
}

TEST(FeedParsing, TextsByLocale) {
  const auto text = FeedText::parse(json(R"({"pt_BR":"Olá","en":"Hello","de":"Hallo"})"));
  ASSERT_TRUE(text.has_value());
  // The look-up goes from the exact locale to the bare language, so de_AT finds "de", and then to
  // English, as for ja_JP.
  EXPECT_EQ(text->resolve(QLocale(QStringLiteral("pt_BR"))), QStringLiteral("Olá"));
  EXPECT_EQ(text->resolve(QLocale(QStringLiteral("de_AT"))), QStringLiteral("Hallo"));
  EXPECT_EQ(text->resolve(QLocale(QStringLiteral("ja_JP"))), QStringLiteral("Hello"));
  EXPECT_FALSE(FeedText::parse(QJsonValue(3)).has_value());
}

TEST(FeedParsing, SafeUrlsAndVersions) {
  // Surrounding spaces are tolerated, https needs a host, and mail and store schemes pass, while
  // relative paths and the other schemes listed do not.
  const std::vector<std::pair<const char*, bool>> urls = {{"https://example.org/x", true},
                                                          {" https://example.org ", true},
                                                          {"http://example.org", false},
                                                          {"https:///nohost", false},
                                                          {"mailto:me@example.org", true},
                                                          {"market://details?id=x", true},
                                                          {"ms-windows-store://pdp", true},
                                                          {"javascript:alert(1)", false},
                                                          {"/relative", false},
                                                          {"ftp://example.org", false}};
  for (const auto& [url, safe] : urls) EXPECT_EQ(isSafeUrl(QString::fromLatin1(url)), safe) << url;

  // Parts compare as numbers, so 1.10 is above 1.9, and missing parts count as zero. A leading v,
  // a build after + and suffixes such as rc1 or -beta do not count, and "x" reads as 0.
  const std::vector<std::tuple<const char*, const char*, int>> versions = {
      {"1.2", "1.2.0", 0},     {"v1.2+5", "1.2", 0}, {"1.10", "1.9", 1}, {"1.99", "2.0", -1},
      {"2.0.0+208", "2.0", 0}, {"3rc1", "3", 0},     {"x", "0", 0},      {"1.2-beta", "1.2", 0}};
  for (const auto& [a, b, r] : versions) {
    EXPECT_EQ(compareVersions(QString::fromLatin1(a), QString::fromLatin1(b)), r) << a << " " << b;
  }
}

TEST(FeedTargeting, TimeWindowsPlatformsStoreAndVersions) {
  const FeedAudience audience{QStringLiteral("windows"), false, QStringLiteral("2.0.0+208")};
  const auto day = item(R"({"id":"d","title":"T","end":"2025-03-31"})");
  // An end given as a bare date includes that whole day in UTC.
  EXPECT_TRUE(day.targets(audience, utc("2025-03-31T23:59:59Z"), false));
  EXPECT_FALSE(day.targets(audience, utc("2025-04-01T00:00:00Z"), false));
  const auto noon = item(
      R"({"id":"n","title":"T","start":"2025-03-01T08:00:00+02:00","end":"2025-03-31T12:00:00"})");
  // 08:00 at +02:00 is 06:00 UTC, so this is one second early. The end has no zone and is taken as
  // UTC; the end moment itself is already outside the window.
  EXPECT_FALSE(noon.targets(audience, utc("2025-03-01T05:59:59Z"), false));
  EXPECT_TRUE(noon.targets(audience, utc("2025-03-31T11:59:59Z"), false));
  EXPECT_FALSE(noon.targets(audience, utc("2025-03-31T12:00:00Z"), false));
  EXPECT_TRUE(noon.targets(audience, utc("2030-01-01T00:00:00Z"), true));  // preview lifts time

  const QDateTime now = utc("2025-01-01T00:00:00Z");
  EXPECT_TRUE(item(R"({"id":"p","title":"T","platforms":["Windows","linux"]})")
                  .targets(audience, now, false));
  // An empty list names no platform and so matches none, even in preview. A value that is not a
  // list, as in the next case, sets no limit.
  EXPECT_FALSE(item(R"({"id":"p","title":"T","platforms":[]})").targets(audience, now, true));
  EXPECT_TRUE(item(R"({"id":"p","title":"T","platforms":"linux"})").targets(audience, now, false));
  EXPECT_FALSE(item(R"({"id":"s","title":"T","store":true})").targets(audience, now, false));
  // Only a JSON boolean restricts by store; the string "yes" is ignored.
  EXPECT_TRUE(item(R"({"id":"s","title":"T","store":"yes"})").targets(audience, now, false));
  // The install's 2.0.0+208 equals 2.0 and meets the minimum, yet it is above the maximum of 1.99
  // in the next case.
  EXPECT_TRUE(item(R"({"id":"v","title":"T","minVersion":"2.0"})").targets(audience, now, false));
  EXPECT_FALSE(item(R"({"id":"v","title":"T","maxVersion":"1.99"})").targets(audience, now, false));
  EXPECT_FALSE(item(R"({"id":"r","title":"T","draft":true})").targets(audience, now, false));
}

TEST(FeedTargeting, ActionUrlForThisInstall) {
  const auto it = item(
      R"({"id":"a","title":"T","action":{"url":{"store":"https://s.example","windows":"https://w.example","default":"https://d.example"}}})");
  // A store install takes the "store" address first, otherwise the one for its platform comes
  // before "default".
  EXPECT_EQ(it.actionUrlFor({QStringLiteral("windows"), true, QStringLiteral("1")}),
            QStringLiteral("https://s.example"));
  EXPECT_EQ(it.actionUrlFor({QStringLiteral("windows"), false, QStringLiteral("1")}),
            QStringLiteral("https://w.example"));
  EXPECT_EQ(item(R"({"id":"b","title":"T","action":{"url":"https://d.example"}})")
                .actionUrlFor({QStringLiteral("windows"), true, QStringLiteral("1")}),
            QStringLiteral("https://d.example"));
  // An action that is a bare string gives no address; only an object with "url" does.
  EXPECT_FALSE(item(R"({"id":"c","title":"T","action":"https://d.example"})")
                   .actionUrlFor({QStringLiteral("windows"), false, QStringLiteral("1")})
                   .has_value());
}

TEST(FeedRulesTest, InboxOrderAndTheHomeCard) {
  const auto items = parseFeed(json(R"({"items":[
    {"id":"plain","title":"T"},
    {"id":"home1","title":"T","home":true},
    {"id":"urgent","title":"T","urgent":true},
    {"id":"gone","title":"T"}]})"));
  const FeedAudience audience{QStringLiteral("windows"), false, QStringLiteral("1.0")};
  const QDateTime now = utc("2025-06-01T00:00:00Z");
  FeedMemory memory;
  memory.dismissed = {QStringLiteral("gone")};
  memory.firstRun = now.addDays(-2);
  // The dismissed item is gone, the urgent one moves to the front, and the others keep their feed
  // order.
  const auto inbox = FeedRules::inbox(items, audience, now, memory, false);
  QStringList ids;
  for (const auto& i : inbox) ids << i.id;
  EXPECT_EQ(ids, (QStringList{QStringLiteral("urgent"), QStringLiteral("plain"),
                              QStringLiteral("home1")}));

  // An urgent item wins even when seen, but not once closed.
  memory.seen = {QStringLiteral("urgent")};
  EXPECT_EQ(FeedRules::homeCard(inbox, now, memory, true, false)->id, QStringLiteral("urgent"));
  memory = FeedRules::closeHomeCard(memory, inbox[0]);
  EXPECT_EQ(FeedRules::homeCard(inbox, now, memory, true, false)->id, QStringLiteral("home1"));
  // With the fourth argument false there is no card; the last one, when true, overrides that and
  // also brings back the urgent item closed above.
  EXPECT_FALSE(FeedRules::homeCard(inbox, now, memory, false, false).has_value());
  EXPECT_EQ(FeedRules::homeCard(inbox, now, memory, false, true)->id, QStringLiteral("urgent"));
  // A new install gets a day before its first home card.
  memory.firstRun = now.addSecs(-3600);
  EXPECT_FALSE(FeedRules::homeCard(inbox, now, memory, true, false).has_value());
  // With no first start recorded, no card is shown either.
  memory.firstRun.reset();
  EXPECT_FALSE(FeedRules::homeCard(inbox, now, memory, true, false).has_value());
}

TEST(FeedMemoryTest, JsonFormAndChanges) {
  EXPECT_EQ(FeedMemory::fromJson(json("[1]")), FeedMemory{});
  const FeedMemory read = FeedMemory::fromJson(json(
      R"({"seen":["a",3,"b"],"closed":"x","firstRun":"2025-01-02T03:04:05.000Z","seenUpdate":"2.0+1"})"));
  // The number 3 is skipped and its neighbours are kept; "closed" is a string, not a list, and
  // reads as empty.
  EXPECT_EQ(read.seen, (QSet<QString>{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_TRUE(read.closed.isEmpty());
  EXPECT_EQ(read.firstRun, utc("2025-01-02T03:04:05Z"));
  EXPECT_EQ(FeedMemory::fromJson(read.toJson()), read);
  // Empty fields are not written, so a fresh memory is an empty object.
  EXPECT_EQ(QJsonDocument(FeedMemory{}.toJson().toObject()).toJson(QJsonDocument::Compact),
            QByteArray("{}"));

  const FeedItem a = item(R"({"id":"a","title":"T"})");
  // Dismissing an item also marks it as seen.
  const FeedMemory dismissed = FeedRules::dismiss(FeedMemory{}, a);
  EXPECT_TRUE(dismissed.dismissed.contains(QStringLiteral("a")) &&
              dismissed.seen.contains(QStringLiteral("a")));
  const FeedMemory marked = FeedRules::markSeen(read, {a}, QStringLiteral("3.0+1"));
  EXPECT_EQ(marked.seenUpdate, QStringLiteral("3.0+1"));
  // Pruning drops "b", whose item is no longer in the feed, but leaves the first start alone.
  const FeedMemory pruned = marked.prunedTo({QStringLiteral("a")});
  EXPECT_EQ(pruned.seen, QSet<QString>{QStringLiteral("a")});
  EXPECT_EQ(pruned.firstRun, read.firstRun);
}

}  // namespace
}  // namespace corvane::app::feed

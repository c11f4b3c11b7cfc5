/*
 * Checks how a country code is normalised, read from the locale, looked up over HTTP and cached in
 * the settings. The first tests need only static functions and the country table.
 * CountryLookupTest opens a database for each case and replaces the static list of lookup
 * addresses, so that answers come from a loopback server or not at all. Results are then compared
 * with the stored "countryCode" row.
 */
#include "app/utils/country_info.h"

#include <gtest/gtest.h>

#include <QSet>

#include "app/services/db/db_provider.h"
#include "tests/app/core/core_test_support.h"
#include "tests/support/loopback_http_server.h"

namespace corvane::app {
namespace {

using corvane::testing::CannedResponse;
using corvane::testing::LoopbackHttpServer;

// Characters other than letters A to Z are dropped and the rest put in upper case; exactly two
// must remain. "D3E" loses its digit and gives "DE", while "DEU" keeps three letters and "1A" one,
// so both give an empty string, as an absent input does.
TEST(CountryCode, NormalFormIsTwoLettersAToZ) {
  const std::pair<std::optional<QString>, QString> cases[] = {
      {"de", "DE"}, {" De- ", "DE"}, {"D3E", "DE"}, {"us ", "US"},      {"DEU", ""},
      {"D", ""},    {"1A", ""},      {"", ""},      {std::nullopt, ""}, {"ÄÖ", ""},
  };
  for (const auto& [input, normal] : cases) {
    EXPECT_EQ(CountryInfoService::normalizeCountryCode(input), normal)
        << input.value_or("<none>").toStdString();
  }
}

TEST(CountryCode, TheDeviceLocaleGivesItsCountryUnderItsCurrentCode) {
  // Script, encoding and modifier parts are skipped to reach the two-letter country. Withdrawn
  // codes are replaced, ZR by CD and BU by MM, and a numeric region such as 419 counts as no
  // country.
  const std::pair<QString, std::optional<QString>> cases[] = {
      {"en_US.UTF-8", "US"},    {"de-DE", "DE"},      {"fr_ZR", "CD"},
      {"my_BU", "MM"},          {"zh_Hans_CN", "CN"}, {"fr_FR.UTF-8@euro", "FR"},
      {"en", std::nullopt},     {"C", std::nullopt},  {"", std::nullopt},
      {"es_419", std::nullopt},
  };
  for (const auto& [name, code] : cases) {
    EXPECT_EQ(CountryInfoService::countryCodeOfLocaleName(name), code) << name.toStdString();
  }
  const QByteArray before = qgetenv("LC_ALL");
  // LC_ALL outranks the other locale variables, so the answer does not depend on the machine's own
  // settings.
  qputenv("LC_ALL", "fr_ZR.UTF-8");
  EXPECT_EQ(testing::await(CountryInfoService::resolveCountryCodeFromDeviceLocale()), "CD");
  qputenv("LC_ALL", "C");
  EXPECT_EQ(testing::await(CountryInfoService::resolveCountryCodeFromDeviceLocale()), std::nullopt);
  qputenv("LC_ALL", before);
}

TEST(CountryTable, HoldsTheCountriesByNameWithUniqueCodes) {
  const QList<CountryEntry>& table = CountryInfoService::countries();
  ASSERT_EQ(table.size(), 195);
  QSet<QString> codes, names;
  for (qsizetype i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name.toStdString());
    EXPECT_EQ(CountryInfoService::normalizeCountryCode(table[i].code), table[i].code);
    // QString compares by code unit, so the order is strict and case-sensitive, not that of a
    // language's dictionary.
    if (i > 0) EXPECT_LT(table[i - 1].name, table[i].name);
    codes << table[i].code;
    names << table[i].name;
  }
  // A set drops duplicates, so a size equal to the table's proves that each code and each name
  // occurs once.
  EXPECT_EQ(codes.size(), 195);
  EXPECT_EQ(names.size(), 195);
  EXPECT_EQ(CountryInfoService::countryForCode("IN"), (CountryEntry{"India", "IN"}));
  EXPECT_EQ(CountryInfoService::countryForCode("XK"), (CountryEntry{"Kosovo", "XK"}));
  EXPECT_EQ(CountryInfoService::countryForCode("HK"), std::nullopt);
}

class CountryLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::app();
    testing::await(db::DBProvider::init(testing::folderOf(dir) + "/docs",
                                        testing::folderOf(dir) + "/support"));
    saved = CountryInfoService::countryLookupUris();
  }
  // The lookup addresses and the database future are static and would leak into the next case. The
  // database is closed here, before the dir member is destroyed.
  void TearDown() override {
    CountryInfoService::setCountryLookupUris(saved);
    if (auto open = db::Database::getInstance(db::DBProvider::instanceName)) open->close();
    db::DBProvider::db = db::DbFuture();
  }
  db::SettingsDAO dao() const { return db::SettingsDAO(db::DBProvider::db); }
  // Reads the row as it stands, without the normalising that readCachedCountryCode does.
  std::optional<QString> stored() { return testing::await(dao().getSettingStr("countryCode")); }
  static QUrl urlOf(const LoopbackHttpServer& server, const char* path) {
    return QUrl(QString::fromStdString(server.url(path)));
  }
  // Nothing listens there.
  static QUrl unreachable() { return QUrl(QStringLiteral("http://127.0.0.1:1/json")); }

  corvane::testing::TempDir dir;
  QList<QUrl> saved;
};

TEST_F(CountryLookupTest, TheStoredCodeIsReadInItsNormalForm) {
  testing::await(dao().putSettingStr("countryCode", "us "));
  EXPECT_EQ(testing::await(CountryInfoService::readCachedCountryCode(dao())), "US");
  EXPECT_EQ(testing::await(CountryInfoService::resolveCountryCodeForPolicyCheck(dao())), "US");
  // Three letters have no normal form, so the cached read finds nothing, and the policy check
  // turns that into an empty string.
  testing::await(dao().putSettingStr("countryCode", "USA"));
  EXPECT_EQ(testing::await(CountryInfoService::readCachedCountryCode(dao())), std::nullopt);
  EXPECT_EQ(testing::await(CountryInfoService::resolveCountryCodeForPolicyCheck(dao())), "");
}

TEST_F(CountryLookupTest, UnusableAnswersMoveTheLookupOnUntilACodeIsFound) {
  LoopbackHttpServer server([](const corvane::testing::RecordedRequest& r) {
    if (r.target == "/array") return CannedResponse::text(R"(["DE"])");
    if (r.target == "/number") return CannedResponse::text(R"({"country": 49})");
    if (r.target == "/missing") return CannedResponse::text(R"({"country": "DE"})", 404);
    // The byte C4 followed by a quotation mark is not valid UTF-8, so this body cannot be read as
    // proper JSON text.
    if (r.target == "/latin1") return CannedResponse::text("{\"country\": \"\xC4\"}");
    // A null field is passed over and country_code is taken ahead of country, so "se" wins over
    // "DE" and becomes "SE".
    return CannedResponse::text(R"({"countryCode": null, "country_code": "se", "country": "DE"})");
  });
  CountryInfoService::setCountryLookupUris({unreachable(), urlOf(server, "/array"),
                                            urlOf(server, "/number"), urlOf(server, "/missing"),
                                            urlOf(server, "/latin1"), urlOf(server, "/json")});
  // A usable stored code must not stop the lookup: FR is there beforehand and SE replaces it.
  testing::await(dao().putSettingStr("countryCode", "FR"));
  testing::LogCapture log;
  EXPECT_EQ(testing::await(CountryInfoService::resolveAndCacheCountryCode(dao())), "SE");
  EXPECT_EQ(stored(), "SE");
  EXPECT_TRUE(log.contains("CountryInfoService: Resolved country code: SE"));
  // Five of the six addresses lead to this server, and each is asked once; the first one refuses
  // the connection.
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(CountryLookupTest, WithoutAnAnswerTheStoredCodeOrTheFallbackIsUsed) {
  CountryInfoService::setCountryLookupUris({unreachable(), unreachable()});
  testing::await(dao().putSettingStr("countryCode", "fr"));
  EXPECT_EQ(testing::await(CountryInfoService::resolveAndCacheCountryCode(dao())), "FR");
  // The stored code is returned in its normal form, but its row is not rewritten.
  EXPECT_EQ(stored(), "fr");

  // Too many letters for a code, so neither the lookup nor the row helps; the fallback IN is
  // returned and, unlike above, stored.
  testing::await(dao().putSettingStr("countryCode", "nowhere"));
  testing::LogCapture log;
  EXPECT_EQ(testing::await(CountryInfoService::resolveAndCacheCountryCode(dao())), "IN");
  EXPECT_EQ(stored(), "IN");
  EXPECT_TRUE(log.contains("CountryInfoService: Country lookup failed; using fallback country IN"));
}

}  // namespace
}  // namespace corvane::app

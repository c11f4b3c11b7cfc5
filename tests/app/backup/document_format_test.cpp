/*
 * Pins down which backup texts decode, what the decoded document holds and the exact message of
 * each rejection. Most cases build a text with the support helpers, pass it through doc and
 * compare either the document or the string that failure returns. Size and tree limits are probed
 * on both sides of their edge where the edge itself matters. The last two tests leave documents
 * aside and check the settings rules and the JSON reader directly. The tests share no state, so
 * they can run in any order.
 */
#include <QByteArray>

#include "app/core/models/backup/backup_settings_policy.h"
#include "tests/app/backup/backup_test_support.h"

namespace corvane::app::backup {
namespace {

using namespace testing;

TEST(BackupDocumentTest, ReadsACurrentBackupAndKeepsMemberOrder) {
  // The extra members are out of alphabetical order on purpose (b before a inside zExtra), so a
  // reader that sorted its keys would fail the text comparison below.
  const QString text = backupText({track("p::1", "One"), track("p::2", "Two")},
                                  {playlist("Mine", {"p::2", "p::1"})},
                                  R"("history":[{"mediaId":"p::1","playedAt":"2024-03-05T17:04:09.120Z"}],"zExtra":{"b":1,"a":2})");
  const BackupDocument d = doc(text);
  EXPECT_EQ(d.kind(), "backup");
  EXPECT_EQ(d.trackCount(), 2);
  EXPECT_EQ(d.playlistCount(), 1);
  EXPECT_TRUE(d.has("history"));
  EXPECT_FALSE(d.has("settings"));
  // Asking for the rows of an absent section gives an empty list and does not throw.
  EXPECT_TRUE(d.rows("settings").empty());
  EXPECT_TRUE(d.allowsReplacement());
  EXPECT_TRUE(d.warnings().isEmpty());
  // Unknown members stay where they were; the written text is the read text, compact.
  EXPECT_EQ(d.toJson(), text);
  // Decoding the written text again has to give equal data, so writing loses nothing that reading
  // would notice.
  EXPECT_EQ(doc(d.toJson()).data(), d.data());
}

TEST(BackupDocumentTest, ByteOrderMarkIsSkipped) {
  const QString text = backupText({track("p::1")}, {});
  // U+FEFF is put before the opening brace, where a JSON parser would otherwise meet an unexpected
  // character.
  EXPECT_EQ(doc(QChar(0xFEFF) + text).data(), doc(text).data());
}

TEST(BackupDocumentTest, SizeLimitCountsUtf8Bytes) {
  // The closing brace that backupText appends lands after the opening quote of "pad", so it
  // becomes the first character of that text instead of ending the document.
  const QString head = backupText({}, {}, R"("pad":")");
  // The 2 stands for the quote and brace that really close the document. The filler letter takes
  // two bytes, so room / 2 of them fill an even room, and an odd room gets one final "a".
  const qsizetype room = BackupDocument::maxTextBytes - head.toUtf8().size() - 2;
  // Two-byte letters, so the limit is in bytes, not characters.
  QString exact = head + QString(room / 2, QChar(0xE9)) + QString(room % 2, u'a') + "\"}";
  ASSERT_EQ(exact.toUtf8().size(), BackupDocument::maxTextBytes);
  // The long text is also above the per-text limit, so only the size limit is checked here.
  EXPECT_EQ(failure([&] { doc(exact); }), "JSON string is too large.");
  // One trailing space is harmless as JSON but makes the text a single byte too long. The changed
  // message shows that the size is checked before the text is parsed.
  EXPECT_EQ(failure([&] { doc(exact + u' '); }), "File exceeds the 32 MB import limit.");
}

TEST(BackupDocumentTest, RejectionsCarryTheirMessages) {
  const QString v = R"("format":"corvane","schemaVersion":1)";
  struct Case {
    QString text;
    QString message;
  };
  // Each row breaks one rule, and its other parts stay valid so that no earlier check answers
  // first. Names are compared without regard to case: "MIX" collides with "Mix", and "LIKED" is
  // still the liked playlist. A duration must be written as an integer, so 1000.0 fails, and
  // 9007199254740992 is 2^53, past the range where a double holds each integer exactly. The last
  // row stops after ten characters, hence offset 10.
  const std::vector<Case> cases = {
      {"[]", "Expected a JSON object."},
      {R"({"format":"corvane","schemaVersion":2,"kind":"backup","tracks":[],"playlists":[]})",
       "Unsupported backup schema version."},
      {R"({"format":"corvane","kind":"backup","tracks":[],"playlists":[]})",
       "Unsupported backup schema version."},
      {"{" + v + R"(,"kind":"album","tracks":[],"playlists":[]})", "Unsupported document kind."},
      {"{" + v + R"(,"kind":"backup","tracks":[]})", "Missing tracks or playlists section."},
      {"{" + v + R"(,"kind":"backup","tracks":{},"playlists":[]})", "Invalid tracks section."},
      {"{" + v + R"(,"kind":"backup","tracks":[1],"playlists":[]})", "Invalid tracks section."},
      {backupText({}, {}, R"("searchHistory":5)"), "Invalid searchHistory section."},
      {backupText({R"({"title":"x"})"}, {}), "Missing or empty mediaId."},
      {backupText({R"({"mediaId":"  ","title":"x"})"}, {}), "Missing or empty mediaId."},
      {backupText({R"({"mediaId":"a"})"}, {}), "Missing or empty title."},
      {backupText({track("a"), track("a")}, {}), "Duplicate track ID: a"},
      {backupText({R"({"mediaId":"a","title":"t","durationMs":1000.0})"}, {}),
       "durationMs must be a non-negative integer."},
      {backupText({R"({"mediaId":"a","title":"t","durationMs":-1})"}, {}),
       "durationMs must be a non-negative integer."},
      {backupText({R"({"mediaId":"a","title":"t","durationMs":9007199254740992})"}, {}),
       "durationMs must be a non-negative integer."},
      {backupText({}, {playlist("", {})}), "Missing or empty name."},
      {backupText({}, {playlist("Mix", {}), playlist("MIX", {})}), "Duplicate playlist name: MIX"},
      {backupText({}, {playlist("Mix", {}, "folder")}), "Invalid playlist type."},
      {backupText({}, {playlist("LIKED", {}, "album")}), "Liked must be a user playlist."},
      {backupText({}, {R"({"name":"x","type":"album","entries":"a"})"}),
       "Invalid playlist entries."},
      {backupText({track("a")}, {playlist("x", {"a", "a"})}),
       "Missing or duplicate playlist track reference."},
      {backupText({track("a")}, {playlist("x", {"b"})}),
       "Missing or duplicate playlist track reference."},
      {backupText({track("a")}, {}, R"("history":[{"mediaId":"b","playedAt":"2024-01-01"}])"),
       "Invalid playback history reference or date."},
      {backupText({track("a")}, {}, R"("history":[{"mediaId":"a","playedAt":"yesterday"}])"),
       "Invalid playback history reference or date."},
      {backupText({}, {}, R"("searchHistory":[{"query":" ","lastSearched":"2024-01-01"}])"),
       "Missing or empty query."},
      {backupText({}, {}, R"("searchHistory":[{"query":"q","lastSearched":"2024-13-01"}])"),
       "Invalid search history date."},
      {backupText({}, {}, R"("settings":[{"key":"","value":"x"}])"), "Missing or empty key."},
      {backupText({}, {}, R"("settings":[{"key":"a","value":"x"},{"key":"a","value":true}])"),
       "Duplicate preference: a"},
      {backupText({}, {}, R"("settings":[{"key":"a","value":3}])"),
       "Settings must be strings or booleans."},
      {backupText({}, {}, R"("settings":[{"key":"crossfadeDuration","value":"20"}])"),
       "Invalid preference value: crossfadeDuration"},
      {R"({"format":"corvane","schemaVersion":1,"kind":"playlist","tracks":[],"playlists":[]})",
       "A playlist document must contain exactly one playlist."},
      {R"({"format":"corvane","schemaVersion":1,"kind":"track","tracks":[]})",
       "A track document must contain exactly one track."},
      {"{\"format\":", "Unexpected end of input (at offset 10)"},
  };
  for (const auto& c : cases) {
    // The rows share this line, so the document text is printed to tell which one failed. EXPECT
    // lets the rest still run.
    EXPECT_EQ(failure([&] { doc(c.text); }), c.message) << c.text.toStdString();
  }
}

TEST(BackupDocumentTest, TreeLimits) {
  // With itemInside the innermost list holds a number, which counts as one level more than the
  // list around it.
  auto nested = [](int lists, bool itemInside) {
    return backupText({}, {},
                      "\"deep\":" + QString(lists, u'[') + (itemInside ? "1" : "") +
                          QString(lists, u']'));
  };
  // The member is depth 1, so sixteen nested lists reach depth 16.
  EXPECT_EQ(failure([&] { doc(nested(16, false)); }), "(no error)");
  // Seventeen empty lists and sixteen lists around a number both reach depth 17, so they fail
  // alike.
  EXPECT_EQ(failure([&] { doc(nested(17, false)); }), "JSON nesting is too deep.");
  EXPECT_EQ(failure([&] { doc(nested(16, true)); }), "JSON nesting is too deep.");

  auto withFields = [](int n) {
    // For n = 1000 the loop adds f0 to f994, which is 995 fields, and the five fixed root members
    // make up the rest.
    QString fields;
    // The root already has five members.
    for (int i = 0; i < n - 5; ++i) fields += QStringLiteral("\"f%1\":0,").arg(i);
    // Drops the comma after the last field, which would make the JSON invalid and hide the limit
    // under a syntax error.
    fields.chop(1);
    return backupText({}, {}, fields);
  };
  EXPECT_EQ(failure([&] { doc(withFields(1000)); }), "(no error)");
  EXPECT_EQ(failure([&] { doc(withFields(1001)); }), "Too many object fields.");

  // The repeat gives 100,000 zeros and the closing part one more, so the list has 100,001
  // elements.
  QString many = "[" + QString("0,").repeated(100000) + "0]";
  EXPECT_EQ(failure([&] { doc(backupText({}, {}, "\"big\":" + many)); }), "Too many records.");
  // One character over the limit. The same text is used first as a value, which fails, and then as
  // a member name, which passes.
  const QString longText(BackupDocument::maxStringLength + 1, u'x');
  EXPECT_EQ(failure([&] { doc(backupText({}, {}, "\"s\":\"" + longText + "\"")); }),
            "JSON string is too large.");
  // Member names are exempt.
  EXPECT_EQ(failure([&] { doc(backupText({}, {}, "\"" + longText + "\":1")); }), "(no error)");
}

TEST(BackupDocumentTest, TrackDocumentGetsTheImportedPlaylist) {
  // The document has no playlists member at all. For a backup that is an error, but for a single
  // track the decoder supplies the section itself.
  const BackupDocument d =
      doc(R"({"format":"corvane","schemaVersion":1,"kind":"track","tracks":[{"mediaId":"p::9","title":"T"}]})");
  // A fatal check, because front() on an empty list below would be undefined behaviour.
  ASSERT_EQ(d.playlistCount(), 1);
  EXPECT_EQ(d.rows("playlists").front().toJson(),
            R"({"name":"Imported","type":"userPlaylist","entries":["p::9"]})");
}

TEST(BackupDocumentTest, OtherSettingKeysAreCarriedWithAnyTextOrBoolean) {
  // Decoding keeps both rows, one with text and one with a boolean. A number as value is still
  // refused, as the rejection table shows.
  const auto d = doc(backupText({}, {}, R"("settings":[{"key":"lastfmSecret","value":"x"},{"key":"eqEnabled","value":false}])"));
  EXPECT_EQ(d.rows("settings").size(), 2u);
}

TEST(BackupSettingsPolicyTest, Values) {
  struct Case {
    QString key;
    JsonValue value;
    bool valid;
  };
  // Rows sit in pairs around each edge. A crossfade runs from 0 to 12 and may carry a plus sign;
  // band gains are exactly ten numbers from -15 to 15, fractions allowed; a preset name may have
  // 256 characters but not 257. The JSON type counts too: eqEnabled takes the boolean true but not
  // the text "true", and streamQuality refuses a boolean.
  const std::vector<Case> cases = {
      {"crossfadeDuration", "0", true},
      {"crossfadeDuration", "12", true},
      {"crossfadeDuration", "+7", true},
      {"crossfadeDuration", "13", false},
      {"crossfadeDuration", "-1", false},
      {"crossfadeDuration", "ten", false},
      {"eqBandGains", "[0,0,0,0,0,0,0,0,0,0]", true},
      {"eqBandGains", "[-15,15,1.5,0,0,0,0,0,0,0]", true},
      {"eqBandGains", "[0,0,0,0,0,0,0,0,0]", false},
      {"eqBandGains", "[0,0,0,0,0,0,0,0,0,0,0]", false},
      {"eqBandGains", "[15.5,0,0,0,0,0,0,0,0,0]", false},
      {"eqBandGains", "[\"0\",0,0,0,0,0,0,0,0,0]", false},
      {"eqBandGains", "not json", false},
      {"chartShowMap", "{}", true},
      {"chartShowMap", "{\"a\":true,\"b\":false}", true},
      {"chartShowMap", "{\"a\":\"yes\"}", false},
      {"chartShowMap", "[]", false},
      {"countryCode", "de", true},
      {"countryCode", "US", true},
      {"countryCode", "USA", false},
      {"languageCode", "", true},
      {"languageCode", "ja", true},
      {"languageCode", "fr", false},
      {"autoHistoryCleanupTime", "30", true},
      {"autoHistoryCleanupTime", "31", false},
      {"eqSource", "device", true},
      {"eqSource", "system", false},
      {"eqEnabled", true, true},
      {"eqEnabled", "true", false},
      {"streamQuality", true, false},
      {"eqPreset", QString(256, u'x'), true},
      {"eqPreset", QString(257, u'x'), false},
      {"localMusicConfirmDelete", false, true},
      {"lastFMSessionKey", "abc", false},
      {"autoLoadPluginIds", "[]", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackupSettingsPolicy::valid(c.key, c.value), c.valid)
        << c.key.toStdString() << " " << c.value.toJson().toStdString();
  }
}

TEST(BackupJsonTest, IntegersAreToldApartFromNumbersWithAFraction) {
  EXPECT_TRUE(json("1000").isInteger());
  // The spelling decides, not the value: 1000.0 and 1e3 both equal 1000 but are not integers here.
  // The durationMs rule of the document relies on this.
  EXPECT_FALSE(json("1000.0").isInteger());
  EXPECT_FALSE(json("1e3").isInteger());
  // The raw string hands the escapes to the parser untouched, so it is the JSON reader that turns
  // them into the letter, the line break and the quotes.
  EXPECT_EQ(json(R"({"a":"\u00e9\n\"x\""})")["a"].toString(), QString::fromUtf8("é\n\"x\""));
  EXPECT_EQ(json(R"({"b":1,"a":[true,null,1.5]})").toJson(), R"({"b":1,"a":[true,null,1.5]})");
}

}  // namespace
}  // namespace corvane::app::backup

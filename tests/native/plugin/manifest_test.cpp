/*
 * Checks plugin manifests at three levels: the rules on a filled record, the reading of JSON text
 * into a record, and the loading of a file, which runs both after reading the bytes. Each level
 * starts from a small good manifest and changes it row by row, so a failure points at one rule.
 * Messages are compared as text, which makes their wording part of what these tests fix. The
 * reader is strict about types and repeated members, while the validator deals with blank values,
 * version digits and URL schemes.
 */
#include "native/api/plugin/manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace corvane::native::plugin {
namespace {

using testing::TempDir;
using testing::write_file;

// Sets just what validation requires. A newly required field must be filled in here too, or the
// rows that expect success will fail. The plugin's own version is a string, unlike the integer
// manifest_version.
Manifest valid_manifest() {
  Manifest m;
  m.manifest_version = 1;
  m.id = "demo";
  m.name = "Demo";
  m.version = "3";
  m.type = "content-resolver";
  m.description = "A demo";
  m.publisher.name = "Someone";
  return m;
}

TEST(ManifestValidation, EveryRuleAndItsMessage) {
  struct Case {
    std::string what;
    // Edits a fresh copy of the valid manifest, so no row sees the changes of another.
    std::function<void(Manifest&)> change;
    std::string message;  // empty: the manifest passes
  };
  // Used for versions that hold something but not a usable integer. A blank version fails earlier,
  // with the message for an empty required field.
  const std::string version_message =
      "Invalid plugin version: expected an integer string (e.g. '1', '2', '42')";
  // The largest version accepted is 18446744073709551615, the top of an unsigned 64-bit integer,
  // and one more is refused. Leading zeros and surrounding blanks pass; a sign, a dot or a digit
  // outside ASCII does not. URL schemes must be lower case and stand at the very start. A blank
  // homepage passes as if it were not given, whereas a blank icon is an error because an absent
  // icon has its own state.
  const std::vector<Case> cases = {
      {"valid", [](Manifest&) {}, ""},
      {"blank id", [](Manifest& m) { m.id = " "; }, "Required field 'id' cannot be empty"},
      {"empty name", [](Manifest& m) { m.name = ""; }, "Required field 'name' cannot be empty"},
      {"ideographic space name", [](Manifest& m) { m.name = "\u3000\t"; },
       "Required field 'name' cannot be empty"},
      {"blank version", [](Manifest& m) { m.version = "   "; },
       "Required field 'version' cannot be empty"},
      {"blank type", [](Manifest& m) { m.type = "\n"; }, "Required field 'type' cannot be empty"},
      {"blank description", [](Manifest& m) { m.description = ""; },
       "Required field 'description' cannot be empty"},
      {"name and description blank", [](Manifest& m) { m.name = m.description = " "; },
       "Required field 'name' cannot be empty"},
      {"version 007", [](Manifest& m) { m.version = "007"; }, ""},
      {"version with blanks", [](Manifest& m) { m.version = " 42 "; }, ""},
      {"largest version", [](Manifest& m) { m.version = "18446744073709551615"; }, ""},
      {"version too large", [](Manifest& m) { m.version = "18446744073709551616"; },
       version_message},
      {"version of 21 digits", [](Manifest& m) { m.version = "100000000000000000000"; },
       version_message},
      {"version 1.2", [](Manifest& m) { m.version = "1.2"; }, version_message},
      {"version +1", [](Manifest& m) { m.version = "+1"; }, version_message},
      {"version a1", [](Manifest& m) { m.version = "a1"; }, version_message},
      {"version -1", [](Manifest& m) { m.version = "-1"; }, version_message},
      {"version in Arabic-Indic digits", [](Manifest& m) { m.version = "\u0663"; },
       version_message},
      {"blank publisher", [](Manifest& m) { m.publisher.name = " "; },
       "Publisher name cannot be empty"},
      {"icon empty", [](Manifest& m) { m.icon = ""; }, "Icon field cannot be empty if provided"},
      {"icon blank", [](Manifest& m) { m.icon = "  "; }, "Icon field cannot be empty if provided"},
      {"icon given", [](Manifest& m) { m.icon = "icon.png"; }, ""},
      {"host sites",
       [](Manifest& m) {
         // Both schemes are accepted, and a list may mix them.
         m.host_site = {"https://a", "http://b"};
       },
       ""},
      {"empty host site",
       [](Manifest& m) {
         // The faulty entry comes second, so a check of the first entry alone would not pass this
         // row.
         m.host_site = {"https://a", ""};
       },
       "host_site entries cannot be empty"},
      {"ftp host site", [](Manifest& m) { m.host_site = {"ftp://a"}; },
       "host_site 'ftp://a' must be a valid HTTP/HTTPS URL"},
      {"capital scheme host site", [](Manifest& m) { m.host_site = {"HTTPS://a"}; },
       "host_site 'HTTPS://a' must be a valid HTTP/HTTPS URL"},
      {"host site after a blank", [](Manifest& m) { m.host_site = {" https://a"}; },
       "host_site ' https://a' must be a valid HTTP/HTTPS URL"},
      {"blank capability",
       [](Manifest& m) {
         // An entry made up of blanks counts as empty, just like one of length zero.
         m.capabilities = {"search", " "};
       },
       "capabilities entries cannot be empty"},
      {"blank homepage", [](Manifest& m) { m.homepage = "  "; }, ""},
      {"homepage", [](Manifest& m) { m.homepage = "https://x.example"; }, ""},
      {"homepage without scheme", [](Manifest& m) { m.homepage = "x.example"; },
       "homepage 'x.example' must be a valid HTTP/HTTPS URL"},
      {"homepage with capital scheme", [](Manifest& m) { m.homepage = "HTTPS://x"; },
       "homepage 'HTTPS://x' must be a valid HTTP/HTTPS URL"},
      {"homepage after a blank", [](Manifest& m) { m.homepage = " https://x"; },
       "homepage ' https://x' must be a valid HTTP/HTTPS URL"},
      {"checks run in order",
       [](Manifest& m) {
         // Breaks four fields at once and expects the icon's message alone: validation stops at
         // the first failure, and the icon is checked before host sites, capabilities and
         // homepage. Reordering those checks would change which error a user sees.
         m.homepage = "x";
         m.capabilities = {""};
         m.host_site = {"ftp://a"};
         m.icon = "";
       },
       "Icon field cannot be empty if provided"},
      {"fields left alone",
       [](Manifest& m) {
         // None of these values is judged by validation: an unknown type, another manifest_version
         // and an empty country entry all pass. Code that relies on them has to check them itself.
         m.manifest_version = 7;
         m.type = "no-such-kind";
         m.country_allowlist = {"", "x"};
         // Unlike homepage and host_site, these two addresses are not tested for an HTTP or HTTPS
         // scheme.
         m.remote_url = m.thumbnail_url = "not an address";
         m.publisher.url = "";
       },
       ""},
  };
  for (const auto& c : cases) {
    Manifest m = valid_manifest();
    c.change(m);
    const auto result = validate_manifest(m);
    if (c.message.empty()) {
      // The streamed text of an assertion is evaluated only when the assertion fails, so error()
      // is not called on a result that holds a value.
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error().to_string();
    } else {
      // ASSERT rather than EXPECT, because error() below may be called only when there is no
      // value.
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), PluginError::ManifestParseError(c.message)) << c.what;
      // The error keeps the bare message, and to_string() puts the prefix in front. Both forms are
      // fixed here.
      EXPECT_EQ(result.error().to_string(), "Manifest parsing failed: " + c.message);
    }
  }
}

// A manifest document whose members can be replaced or added.
std::string manifest_text(const std::string& version_member, const std::string& extra = "") {
  std::string text = "{\n";
  // The argument is raw JSON, so a string version has to bring its own quotes. An empty argument
  // leaves the member out altogether.
  if (!version_member.empty()) text += "  \"manifest_version\": " + version_member + ",\n";
  text += R"(  "id": "demo", "name": "Demo", "version": "3", "type": "chart-provider",
  "description": "d", "publisher": {"name": "P"})";
  // The extra text follows the publisher object directly and must therefore start with a comma.
  // Naming a member that is already present yields a duplicate.
  text += extra;
  text += "\n}\n";
  return text;
}

TEST(ManifestReading, ManifestVersionForms) {
  const std::string integer_like =
      "manifest_version must be an integer or integer-like string (e.g. '1' or '1.0')";
  struct Case {
    std::string json;
    // No value means that the read must fail with the message beside it.
    std::optional<std::uint32_t> version;
    std::string message;
  };
  // Rows with inner quotes are JSON strings, the others are numbers or other JSON values, and the
  // two follow different rules. As a string, "1.0" or "1." reads as 1 because nothing but zeros
  // may follow the dot; as a number, 1.0 is refused. Both forms end at 4294967295, the largest
  // unsigned 32-bit value. Past it the message depends on the form: the string "4294967296" is not
  // integer-like, "4294967296.0" has an invalid format, and the bare number is too large.
  const std::vector<Case> cases = {
      {R"("1")", 1, ""},
      {R"(" 1 ")", 1, ""},
      {R"("+1")", 1, ""},
      {R"("1.0")", 1, ""},
      {R"("1.00")", 1, ""},
      {R"("1.")", 1, ""},
      {R"("4294967295")", 4294967295u, ""},
      {R"("1.5")", {}, integer_like},
      {R"("1.0.0")", {}, integer_like},
      {R"("v1")", {}, integer_like},
      {R"("")", {}, integer_like},
      {R"("4294967296")", {}, integer_like},
      {R"(".0")", {}, "Invalid manifest_version format"},
      {R"("1 .0")", {}, "Invalid manifest_version format"},
      {R"("4294967296.0")", {}, "Invalid manifest_version format"},
      {"1", 1, ""},
      {"0", 0, ""},
      {"4294967295", 4294967295u, ""},
      {"4294967296", {}, "manifest_version is too large"},
      {"1.0", {}, "manifest_version must be a positive integer"},
      {"-1", {}, "manifest_version must be a positive integer"},
      {"1e2", {}, "manifest_version must be a positive integer"},
      {"null", {}, "manifest_version must be a number or string"},
      {"true", {}, "manifest_version must be a number or string"},
      {"[1]", {}, "manifest_version must be a number or string"},
      {R"({"v": 1})", {}, "manifest_version must be a number or string"},
  };
  for (const auto& c : cases) {
    const auto manifest = read_manifest_json(manifest_text(c.json));
    if (c.version) {
      ASSERT_TRUE(manifest.has_value()) << c.json << ": " << manifest.error();
      EXPECT_EQ(manifest->manifest_version, *c.version) << c.json;
    } else {
      ASSERT_FALSE(manifest.has_value()) << c.json;
      // The reader adds where in the text it stopped: the version's line.
      EXPECT_TRUE(manifest.error().starts_with(c.message + " at line 2 column"))
          << c.json << ": " << manifest.error();
    }
  }
}

TEST(ManifestReading, StrictAboutTypesRepeatsAndRequiredMembers) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // Null is accepted for icon, which can be absent, but not for license, which may be left out yet
  // must be a string when present. Unknown members are skipped whatever they contain. A wrong type
  // is reported as soon as it is met: the row with id 7 also lacks several members, but the error
  // is about the 7. Text after the closing brace is a syntax error.
  const std::vector<Case> cases = {
      {manifest_text("1", R"(, "unknown": {"any": [null, 1.5]}, "icon": null)"), ""},
      {manifest_text("1", R"(, "keys_required": {"k": {"description": "d"}})"), ""},
      {R"({"name": "x"})", "missing field `manifest_version`"},
      {manifest_text(""), "missing field `manifest_version`"},
      {R"({"manifest_version": 1, "id": "d", "name": "n", "version": "1", "type": "t",
          "description": "d"})",
       "missing field `publisher`"},
      {manifest_text("1", R"(, "publisher": {"name": "Q"})"), "duplicate field `publisher`"},
      {manifest_text("1", R"(, "resolver": "true")"),
       "invalid type: string \"true\", expected a boolean"},
      {manifest_text("1", R"(, "license": null)"), "invalid type: null, expected a string"},
      {manifest_text("1", R"(, "homepage": 5)"), "invalid type: integer `5`, expected a string"},
      {manifest_text("1", R"(, "host_site": null)"), "invalid type: null, expected a sequence"},
      {manifest_text("1", R"(, "capabilities": ["a", 1])"),
       "invalid type: integer `1`, expected a string"},
      {manifest_text("1", R"(, "country_allowlist": "DE")"),
       "invalid type: string \"DE\", expected a sequence"},
      {manifest_text("1", R"(, "keys_required": null)"), "invalid type: null, expected a map"},
      {manifest_text("1", R"(, "keys_required": {"k": {"is_secret": true}})"),
       "missing field `description`"},
      {manifest_text("1", R"(, "keys_required": {"k": {"description": "a", "description": "b"}})"),
       "duplicate field `description`"},
      {R"({"manifest_version": 1, "id": "d", "name": "n", "version": "1", "type": "t",
          "description": "d", "publisher": {"url": "u"}})",
       "missing field `name`"},
      {R"({"manifest_version": 1, "id": 7})", "invalid type: integer `7`, expected a string"},
      {"[1, \"demo\"]", "invalid type: sequence, expected struct Manifest"},
      {manifest_text("1") + "{}", "syntax error"},
      {"", "syntax error"},
  };
  for (const auto& c : cases) {
    const auto manifest = read_manifest_json(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(manifest.has_value()) << c.text << "\n" << manifest.error();
    } else {
      ASSERT_FALSE(manifest.has_value()) << c.text;
      // A search instead of an exact comparison, because the reader adds the position where it
      // stopped.
      EXPECT_NE(manifest.error().find(c.error), std::string::npos)
          << c.text << "\nwant: " << c.error << "\ngot:  " << manifest.error();
      // Syntax errors have to carry a position as well, not just errors about fields.
      EXPECT_NE(manifest.error().find("line "), std::string::npos) << manifest.error();
    }
  }
}

TEST(ManifestReading, EveryFieldIsRead) {
  // The values are chosen to show what reading leaves alone: the blanks around the name stay, and
  // "yesterday" is accepted as a date because these members are plain strings. Only
  // manifest_version is converted, from "1.0" to 1.
  const auto manifest = read_manifest_json(R"({
    "manifest_version": "1.0", "id": "demo", "name": " Demo ", "version": "12",
    "type": "lyrics-provider", "description": "Lyrics",
    "publisher": {"name": "P", "url": "https://p", "contact": null, "key_id": "k1"},
    "license": "MIT", "homepage": "https://h", "icon": "i.png",
    "host_site": ["https://a", "https://b"], "capabilities": ["lyrics"],
    "created_at": "2024-01-01", "remote_url": null,
    "keys_required": {"api": {"description": "API key", "default": "x", "is_secret": true},
                      "user": {"description": "User"}},
    "thumbnail_url": "https://t", "resolver": true, "last_updated": "yesterday",
    "country_allowlist": ["DE", "AT"]
  })");
  ASSERT_TRUE(manifest.has_value()) << manifest.error();
  // remote_url is not set below, since a null in the text must give the same record as an absent
  // member.
  Manifest expected;
  expected.manifest_version = 1;
  expected.id = "demo";
  expected.name = " Demo ";
  expected.version = "12";
  expected.type = "lyrics-provider";
  expected.description = "Lyrics";
  expected.publisher = {"P", "https://p", std::nullopt, "k1"};
  expected.license = "MIT";
  expected.homepage = "https://h";
  expected.icon = "i.png";
  expected.host_site = {"https://a", "https://b"};
  expected.capabilities = {"lyrics"};
  expected.created_at = "2024-01-01";
  // The second entry has just a description, so its default value stays absent and it is not
  // marked secret.
  expected.keys_required = {{"api", {"API key", "x", true}},
                            {"user", {"User", std::nullopt, false}}};
  expected.thumbnail_url = "https://t";
  expected.resolver = true;
  expected.last_updated = "yesterday";
  expected.country_allowlist = {"DE", "AT"};
  EXPECT_EQ(*manifest, expected);

  // License and homepage fall back to empty strings but icon to no value. The difference matters
  // to validation, which passes an empty homepage and refuses an empty icon.
  const auto defaults = read_manifest_json(manifest_text("1"));
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->license, "");
  EXPECT_EQ(defaults->homepage, "");
  EXPECT_EQ(defaults->icon, std::nullopt);
  EXPECT_TRUE(defaults->host_site.empty() && defaults->keys_required.empty());
  EXPECT_FALSE(defaults->resolver);
}

TEST(ManifestFile, ReadingParsingAndCheckingFailuresNameThePath) {
  TempDir dir;
  const std::string good = (dir / "good.json").string();
  write_file(good, manifest_text("1"));
  const auto manifest = parse_manifest_file(good);
  ASSERT_TRUE(manifest.has_value()) << manifest.error().to_string();
  EXPECT_EQ(manifest->type, "chart-provider");

  const std::string missing = (dir / "missing.json").string();
  const std::string not_utf8 = (dir / "latin1.json").string();
  // The byte E9 is an accented e in Latin-1. In UTF-8 it would open a longer sequence, and the
  // quote after it cannot continue one, so the file is refused before any JSON is parsed.
  write_file(not_utf8, manifest_text("1", ", \"license\": \"caf\xe9\""));
  const std::string broken = (dir / "broken.json").string();
  // The text breaks off after a comma, so the file can be read but not parsed.
  write_file(broken, "{\"manifest_version\": 1,");
  const std::string blank = (dir / "blank.json").string();
  // This text is well-formed JSON with correct types and fails only in validation. It shows that
  // loading a file also applies the rules, and that their message arrives without the path.
  write_file(blank, manifest_text("1", R"(, "homepage": "ftp://x")"));
  // Each path is paired with the start of its message. The reasons for the missing file and the
  // directory are the system's own error texts.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {missing, "Failed to read manifest file '" + missing + "': No such file or directory"},
      {dir.path().string(),
       "Failed to read manifest file '" + dir.path().string() + "': Is a directory"},
      {not_utf8,
       "Failed to read manifest file '" + not_utf8 + "': stream did not contain valid UTF-8"},
      {broken, "Failed to parse manifest JSON from '" + broken + "': "},
      {blank, "homepage 'ftp://x' must be a valid HTTP/HTTPS URL"},
  };
  for (const auto& [path, message] : cases) {
    const auto result = parse_manifest_file(path);
    ASSERT_FALSE(result.has_value()) << path;
    // Failures in reading, parsing and validation share one kind, so a caller can tell them apart
    // only by the text.
    EXPECT_EQ(result.error().kind(), PluginError::Kind::ManifestParseError);
    // Comparing the start is enough because the parser's own detail follows the path in the broken
    // case.
    EXPECT_TRUE(result.error().text().starts_with(message))
        << "want: " << message << "\ngot:  " << result.error().text();
  }
}

}  // namespace
}  // namespace corvane::native::plugin

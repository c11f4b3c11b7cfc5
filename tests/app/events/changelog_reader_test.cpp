/*
 * Checks how changelog Markdown becomes a list of versions and which of them are then shown.
 * parseChangelog builds versions that hold categories with nested items, and moves a leading
 * unreleased section behind the newest release. filterToInstalledRange cuts such a list at the
 * installed version, and the label helpers cover the spellings that count as the same version.
 */
#include "app/screens/utility/changelog_reader.h"

#include <gtest/gtest.h>

#include "tests/app/db/db_test_support.h"

namespace corvane::app {
namespace {

QStringList labels(const QList<Version>& versions) {
  QStringList out;
  for (const Version& v : versions) out << v.label;
  return out;
}

Version named(const char* label) { return Version{QString::fromUtf8(label), std::nullopt, {}}; }

// Puts the unreleased section first and mixes in lines that must vanish: the introduction, a
// paragraph under a release and an item marked with an asterisk. B1 is indented by two spaces and
// so belongs to B.
const char* const kKeepAChangelog =
    "# Changelog\n"
    "All notable changes are listed here.\n"
    "\n"
    "## [Unreleased]\n"
    "### Added\n"
    "- A\n"
    "\n"
    "## [3.1.2] - 2025-01-15\n"
    "Some paragraph that is ignored.\n"
    "### Fixed\n"
    "- B\n"
    "  - B1\n"
    "- C\n"
    "* not an item\n";

TEST(ChangelogReader, ReadsReleasesCategoriesAndNestedItemsWithTheUnreleasedSectionSecond) {
  const Changelog changelog = parseChangelog(QString::fromUtf8(kKeepAChangelog));
  const Changelog expected{
      {Version{"3.1.2",
               QStringLiteral("2025-01-15"),
               {ChangeCategory{"Fixed",
                               {ChangeItem{"B", {ChangeItem{"B1", {}}}}, ChangeItem{"C", {}}}}}},
       Version{"Unreleased", std::nullopt, {ChangeCategory{"Added", {ChangeItem{"A", {}}}}}}}};
  EXPECT_EQ(changelog, expected);

  // Line ends of CR LF read the same.
  QString crlf = QString::fromUtf8(kKeepAChangelog);
  crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  EXPECT_EQ(parseChangelog(crlf), expected);
}

TEST(ChangelogReader, EdgesOfTheLayout) {
  struct Case {
    const char* name;
    const char* text;
    Changelog expected;
  };
  // In the tab case the indents count as 0 for a, 0 for tab, 4 for deep, 8 for deeper and 2 for
  // mid. Mid is left of deep but right of tab, so it becomes tab's second child. Items ahead of
  // the first category, and categories without items, leave nothing behind.
  const std::vector<Case> cases = {
      {"blank text", "  \n\t ", {}},
      {"a heading at the very start",
       "## [3.1.2]\n### Fixed\n- x\n",
       {{Version{"3.1.2", std::nullopt, {ChangeCategory{"Fixed", {ChangeItem{"x", {}}}}}}}}},
      {"items without a category, a category without items",
       "\n## [1.0]\n- dropped\n### Empty\n### Kept\n- y\n",
       {{Version{"1.0", std::nullopt, {ChangeCategory{"Kept", {ChangeItem{"y", {}}}}}}}}},
      {"a tab is no indent; a lesser indent climbs back",
       "\n## [1.0]\n### Changed\n- a\n\t- tab\n    - deep\n        - deeper\n  - mid\n",
       {{Version{"1.0",
                 std::nullopt,
                 {ChangeCategory{"Changed",
                                 {ChangeItem{"a", {}},
                                  ChangeItem{"tab",
                                             {ChangeItem{"deep", {ChangeItem{"deeper", {}}}},
                                              ChangeItem{"mid", {}}}}}}}}}}},
      {"a fourth-level heading keeps its blank, case is kept",
       "\n## [1.0]\n#### Details\n- z\n",
       {{Version{"1.0", std::nullopt, {ChangeCategory{" Details", {ChangeItem{"z", {}}}}}}}}},
      {"a lone unreleased section stays where it is",
       "\n## [Unreleased]\n",
       {{Version{"Unreleased", std::nullopt, {}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseChangelog(QString::fromUtf8(c.text)), c.expected);
  }
}

// One leading v or V goes, as do outer blanks, so "vv1" keeps its second v. isUnreleasedNormalized
// accepts a label that still needs this stripping, whereas isUnreleasedLabel does not.
TEST(ChangelogReader, NormalisesLabels) {
  EXPECT_EQ(normalizeVersionLabel(QStringLiteral("V3.1.2 ")), QStringLiteral("3.1.2"));
  EXPECT_EQ(normalizeVersionLabel(QStringLiteral("vv1")), QStringLiteral("v1"));
  EXPECT_TRUE(isUnreleasedNormalized(QStringLiteral(" vUnreleased")));
  EXPECT_FALSE(isUnreleasedLabel(QStringLiteral(" vUnreleased")));
}

TEST(ChangelogReader, ShowsTheNewestTheUnreleasedAndEverythingDownToTheInstalledVersion) {
  const QList<Version> versions{named("3.1.2"), named("Unreleased"), named("3.1.1"), named("3.1.0"),
                                named("3.0.9")};
  struct Case {
    std::optional<QString> installed;
    QStringList expected;
  };
  // With v3.1.0 installed the list runs down to 3.1.0 inclusive and 3.0.9 drops out; the v does
  // not hinder the match. An installed version that is not listed, or none at all, leaves just the
  // newest release and the unreleased section.
  const std::vector<Case> cases = {
      {QStringLiteral("v3.1.0"), {"3.1.2", "Unreleased", "3.1.1", "3.1.0"}},
      {QStringLiteral("9.9.9"), {"3.1.2", "Unreleased"}},
      {QStringLiteral("3.1.2"), {"3.1.2", "Unreleased"}},
      {std::nullopt, {"3.1.2", "Unreleased"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.installed.value_or(QStringLiteral("none")).toStdString());
    EXPECT_EQ(labels(filterToInstalledRange(versions, c.installed)), c.expected);
  }
  // An unreleased section further down is taken up to second place.
  EXPECT_EQ(labels(filterToInstalledRange({named("2.0"), named("1.9"), named("vUnreleased")},
                                          QStringLiteral("1.9"))),
            (QStringList{"2.0", "vUnreleased", "1.9"}));
  // An empty list has no newest entry to keep, so the result is empty too.
  EXPECT_TRUE(filterToInstalledRange({}, QStringLiteral("1.0")).isEmpty());
}

}  // namespace
}  // namespace corvane::app

#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace corvane::app {

// One change, with the changes nested under it. Its text may hold **bold** and `code` runs,
// which the screen styles.
struct ChangeItem {
  QString text;
  QList<ChangeItem> children;
  // Not defaulted: the list of its own type is incomplete here.
  friend bool operator==(const ChangeItem& a, const ChangeItem& b);
};

// A "### Title" group of changes within a release.
struct ChangeCategory {
  QString title;
  QList<ChangeItem> items;
  bool operator==(const ChangeCategory&) const = default;
};

// One "## [label] - date" section of the changelog.
struct Version {
  QString label;
  std::optional<QString> date;
  QList<ChangeCategory> categories;
  bool operator==(const Version&) const = default;
};

struct Changelog {
  // In the order of the text, except that an unreleased section comes second.
  QList<Version> versions;
  bool operator==(const Changelog&) const = default;
};

// Reads a Markdown changelog in the Keep a Changelog layout. Sections without a bracketed
// label and lines of any other kind are skipped; a blank text gives no versions.
Changelog parseChangelog(const QString& text);

// The label trimmed, in lower case, without one leading "v".
QString normalizeVersionLabel(const QString& label);
bool isUnreleasedLabel(const QString& label);       // the label itself is "unreleased"
bool isUnreleasedNormalized(const QString& label);  // the same after normalizeVersionLabel

// What the screen shows for the installed version: the newest release, the unreleased section,
// and every release after the newest down to the installed one (none of those when the
// installed version is unknown or not in the list).
QList<Version> filterToInstalledRange(QList<Version> versions,
                                      const std::optional<QString>& installed);

}  // namespace corvane::app

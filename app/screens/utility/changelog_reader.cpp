#include "app/screens/utility/changelog_reader.h"

#include <QRegularExpression>
#include <QStringList>

namespace corvane::app {

namespace {

int leadingSpaces(const QString& line) {
  int n = 0;
  while (n < line.size() && line[n] == u' ') ++n;  // a tab is no indent
  return n;
}

// Nests each item under the nearest earlier item with a smaller indent.
QList<ChangeItem> buildItems(const QStringList& lines) {
  QList<ChangeItem> top;
  // The stack holds index paths, not pointers: appending to a list may move its items.
  struct Path {
    QList<int> indices;
    int indent;
  };
  QList<Path> stack;
  for (const QString& raw : lines) {
    const int indent = leadingSpaces(raw);
    ChangeItem item{raw.trimmed().mid(2), {}};
    while (!stack.isEmpty() && stack.last().indent >= indent) stack.removeLast();
    QList<int> path;
    if (stack.isEmpty()) {
      top.append(std::move(item));
      path = {int(top.size()) - 1};
    } else {
      path = stack.last().indices;
      ChangeItem* parent = &top[path[0]];
      for (qsizetype i = 1; i < path.size(); ++i) parent = &parent->children[path[i]];
      parent->children.append(std::move(item));
      path.append(int(parent->children.size()) - 1);
    }
    stack.append({std::move(path), indent});
  }
  return top;
}

std::optional<Version> parseSection(const QString& section) {
  static const QRegularExpression heading(QStringLiteral("\\[(.*?)\\](?: - (.*))?"));
  QStringList lines = section.trimmed().split(u'\n');
  // Carriage returns of CRLF texts would otherwise end up in dates.
  for (QString& line : lines) {
    if (line.endsWith(u'\r')) line.chop(1);
  }
  const QRegularExpressionMatch m = heading.match(lines.first());
  if (!m.hasMatch()) return std::nullopt;
  Version version;
  version.label = m.captured(1);
  if (m.capturedStart(2) >= 0) version.date = m.captured(2);

  std::optional<QString> category;
  QStringList pending;
  auto close = [&] {
    if (category && !pending.isEmpty()) {
      version.categories.append({*category, buildItems(pending)});
    }
    pending.clear();
  };
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QString& line = lines[i];
    const QString trimmed = line.trimmed();
    if (trimmed.startsWith(QStringLiteral("###"))) {
      close();
      category = trimmed.mid(4);
    } else if (trimmed.startsWith(u'-') && category) {
      pending.append(line);
    }
  }
  close();
  return version;
}

}  // namespace

bool operator==(const ChangeItem& a, const ChangeItem& b) {
  return a.text == b.text && a.children == b.children;
}

Changelog parseChangelog(const QString& text) {
  Changelog changelog;
  if (text.trimmed().isEmpty()) return changelog;
  static const QRegularExpression split(QStringLiteral("\\n##\\s+"));
  for (const QString& section : text.split(split)) {
    if (section.trimmed().isEmpty()) continue;
    if (auto version = parseSection(section)) changelog.versions.append(std::move(*version));
  }
  auto& versions = changelog.versions;
  if (versions.size() >= 2) {
    for (qsizetype i = 0; i < versions.size(); ++i) {
      if (isUnreleasedLabel(versions[i].label)) {
        versions.move(i, 1);
        break;
      }
    }
  }
  return changelog;
}

QString normalizeVersionLabel(const QString& label) {
  QString normal = label.trimmed().toLower();
  if (normal.startsWith(u'v')) normal.remove(0, 1);
  return normal;
}

bool isUnreleasedLabel(const QString& label) {
  return label.toLower() == QStringLiteral("unreleased");
}

bool isUnreleasedNormalized(const QString& label) {
  return normalizeVersionLabel(label) == QStringLiteral("unreleased");
}

QList<Version> filterToInstalledRange(QList<Version> versions,
                                      const std::optional<QString>& installed) {
  if (versions.isEmpty()) return {};
  const std::optional<QString> wanted =
      installed ? std::optional<QString>(normalizeVersionLabel(*installed)) : std::nullopt;
  for (qsizetype i = 1; i < versions.size(); ++i) {
    if (isUnreleasedNormalized(versions[i].label)) {
      versions.move(i, 1);
      break;
    }
  }
  QList<Version> shown{versions.first()};
  const bool withUnreleased = versions.size() >= 2 && isUnreleasedNormalized(versions[1].label);
  if (withUnreleased) shown.append(versions[1]);
  if (!wanted) return shown;
  qsizetype end = -1;
  for (qsizetype i = 0; i < versions.size(); ++i) {
    if (normalizeVersionLabel(versions[i].label) == *wanted) {
      end = i;
      break;
    }
  }
  for (qsizetype i = withUnreleased ? 2 : 1; end >= 0 && i <= end; ++i) shown.append(versions[i]);
  return shown;
}

}  // namespace corvane::app

#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QLocale>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QString>
#include <optional>
#include <stdexcept>

namespace corvane::app::feed {

// A feed document that is not one at all.
class FeedFormatError : public std::runtime_error {
 public:
  explicit FeedFormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

enum class FeedKind { announcement, app, form, notice };

// Texts by language tag ("en", "pt-br"), in document order; never empty.
class FeedText {
 public:
  static std::optional<FeedText> parse(const QJsonValue& value);
  // The text for a locale: language and country, the language, English, else the first.
  QString resolve(const QLocale& locale) const;
  const QList<QPair<QString, QString>>& texts() const { return texts_; }
  bool operator==(const FeedText&) const = default;

 private:
  QList<QPair<QString, QString>> texts_;
};

// This install as the feed sees it.
struct FeedAudience {
  QString platform = QStringLiteral("windows");
  bool isPackaged = false;
  QString version;
};

struct FeedItem {
  QString id;
  FeedKind kind = FeedKind::announcement;
  FeedText title;
  std::optional<FeedText> body;
  std::optional<QString> image;
  std::optional<QString> icon;
  std::optional<FeedText> actionLabel;
  QMap<QString, QString> actionUrls;
  std::optional<QDateTime> start;
  std::optional<QDateTime> end;
  std::optional<QSet<QString>> platforms;
  std::optional<bool> store;
  std::optional<QString> minVersion;
  std::optional<QString> maxVersion;
  bool home = false;
  bool urgent = false;
  bool draft = false;

  static std::optional<FeedItem> tryParse(const QJsonValue& value);
  bool targets(const FeedAudience& audience, const QDateTime& now, bool preview) const;
  std::optional<QString> actionUrlFor(const FeedAudience& audience) const;
  bool operator==(const FeedItem&) const = default;
};

// The items of a decoded feed document in document order, without malformed items and later
// duplicates of an id; throws FeedFormatError when the value is no feed.
QList<FeedItem> parseFeed(const QJsonValue& document);
FeedKind parseFeedKind(const QJsonValue& value);

bool isSafeUrl(const QString& text);
// -1, 0 or 1; "v1.2+5" equals "1.2.0", and 1.10 is above 1.9.
int compareVersions(const QString& a, const QString& b);

// What the user has done with feed items.
struct FeedMemory {
  QSet<QString> seen;
  QSet<QString> closed;
  QSet<QString> dismissed;
  std::optional<QDateTime> firstRun;
  std::optional<QString> seenUpdate;

  struct Changes {
    std::optional<QSet<QString>> seen;
    std::optional<QSet<QString>> closed;
    std::optional<QSet<QString>> dismissed;
    std::optional<QDateTime> firstRun;
    std::optional<QString> seenUpdate;
  };
  FeedMemory copyWith(const Changes& changes) const;
  FeedMemory prunedTo(const QSet<QString>& ids) const;

  static FeedMemory fromJson(const QJsonValue& value);
  QJsonValue toJson() const;
  bool operator==(const FeedMemory&) const = default;
};

// Which items the inbox lists and which one the home page shows; pure.
namespace FeedRules {
QList<FeedItem> inbox(const QList<FeedItem>& items, const FeedAudience& audience,
                      const QDateTime& now, const FeedMemory& memory, bool preview);
std::optional<FeedItem> homeCard(const QList<FeedItem>& inbox, const QDateTime& now,
                                 const FeedMemory& memory, bool showOnHome, bool preview);
FeedMemory markSeen(const FeedMemory& memory, const QList<FeedItem>& items,
                    const std::optional<QString>& update);
FeedMemory dismiss(const FeedMemory& memory, const FeedItem& item);
FeedMemory closeHomeCard(const FeedMemory& memory, const FeedItem& item);
}  // namespace FeedRules

}  // namespace corvane::app::feed

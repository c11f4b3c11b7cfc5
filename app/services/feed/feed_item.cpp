/*
 * Turns a feed's JSON into items, picks the ones to show and tracks what the user has done with
 * them. parseFeed() builds the items, FeedRules::inbox() filters them by audience, time and
 * memory, and homeCard() chooses at most one from that inbox. The marking rules return a changed
 * copy of the memory, which toJson() and fromJson() carry between runs. Time, audience and memory
 * are passed in, so the rules keep no state of their own.
 */
#include "app/services/feed/feed_item.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>

namespace corvane::app::feed {
namespace {

// Strings come back as they are, other values as compact JSON. QJsonDocument holds only an array
// or object at the top, hence the wrapping: 12 becomes "[12]", and cutting the first and last byte
// leaves "12".
QString feedItemJsonText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// An ISO-8601 date or date and time; without a zone its fields are taken as UTC, whole seconds.
std::optional<QDateTime> readDate(const QJsonValue& value, bool endOfDay) {
  if (!value.isString()) return std::nullopt;
  const QString text = value.toString().trimmed();
  QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!moment.isValid()) {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    moment = day.startOfDay(Qt::UTC);
  } else if (moment.timeSpec() == Qt::LocalTime) {
    const QTime t = moment.time();
    // Relabelled as UTC, not converted, so "2025-03-01T10:00" is the same moment on machines in
    // different time zones.
    moment = QDateTime(moment.date(), QTime(t.hour(), t.minute(), t.second()), Qt::UTC);
  }
  // An end given as a bare date includes that day: "2025-03-01" becomes midnight UTC on 2 March,
  // and targets() treats the end as exclusive. Ten characters or fewer means there was no time
  // part.
  if (endOfDay && text.size() <= 10) moment = moment.addSecs(24 * 3600);
  return moment.toUTC();
}

// The prefix match is case-sensitive. A value that fails it only leaves the field empty; the item
// is kept.
std::optional<QString> httpsOnly(const QJsonValue& value) {
  if (value.isString() && value.toString().startsWith(QStringLiteral("https://"))) {
    return value.toString();
  }
  return std::nullopt;
}

// Brings "pt_BR" to "pt-br", the form resolve() builds its search keys in.
QString normaliseTag(const QString& tag) { return tag.toLower().replace(u'_', u'-'); }

QString canonicalLanguage(const QLocale& locale) {
  // QLocale already reports withdrawn codes under their replacements ("iw" as "he").
  return QLocale::languageToCode(locale.language()).toLower();
}

}  // namespace

// ---- FeedText -----------------------------------------------------------------------------

std::optional<FeedText> FeedText::parse(const QJsonValue& value) {
  FeedText text;
  if (value.isString()) {
    const QString trimmed = value.toString().trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // A plain string counts as English, which is also the language resolve() falls back to.
    text.texts_.append({QStringLiteral("en"), trimmed});
    return text;
  }
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (!it.value().isString()) continue;
    const QString trimmed = it.value().toString().trimmed();
    if (trimmed.isEmpty()) continue;
    text.texts_.append({normaliseTag(it.key()), trimmed});
  }
  // Text without a usable entry is refused here, because resolve() takes the first entry without
  // checking that there is one.
  if (text.texts_.isEmpty()) return std::nullopt;
  return text;
}

// Tries the most specific tag first: for Brazilian Portuguese "pt-br", then "pt", then "en". If
// none matches, the first stored entry is used; QJsonObject iterates in key order, so that is the
// lowest key, not the first one written in the feed.
QString FeedText::resolve(const QLocale& locale) const {
  const QString lang = canonicalLanguage(locale);
  QStringList wanted;
  if (locale.territory() != QLocale::AnyTerritory) {
    wanted << lang + u'-' + QLocale::territoryToCode(locale.territory()).toLower();
  }
  wanted << lang << QStringLiteral("en");
  for (const QString& key : wanted) {
    for (const auto& [tag, text] : texts_) {
      if (tag == key) return text;
    }
  }
  return texts_.first().second;
}

// ---- items --------------------------------------------------------------------------------

FeedKind parseFeedKind(const QJsonValue& value) {
  const QString name = value.isString() ? value.toString() : QString();
  if (name == QStringLiteral("app")) return FeedKind::app;
  if (name == QStringLiteral("form")) return FeedKind::form;
  if (name == QStringLiteral("notice")) return FeedKind::notice;
  // An unknown or missing kind does not reject the item.
  return FeedKind::announcement;
}

// Only absolute URLs with a listed scheme pass, so "http" is refused. For https a host is required
// as well; the other schemes are judged by scheme alone.
bool isSafeUrl(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QStringLiteral("https")) return !url.host().isEmpty();
  return scheme == QStringLiteral("mailto") || scheme == QStringLiteral("market") ||
         scheme == QStringLiteral("ms-windows-store");
}

// Returns -1, 0 or 1, comparing part by part as numbers, so "1.10" is above "1.9". Missing parts
// count as 0, making "1.2" equal to "1.2.0". Whatever follows "+" or "-" is cut off, so
// "v2.0.0-beta" equals "2.0.0".
int compareVersions(const QString& a, const QString& b) {
  const auto parts = [](QString v) {
    v = v.trimmed();
    if (v.startsWith(u'v')) v.remove(0, 1);
    const qsizetype cut = v.indexOf(QRegularExpression(QStringLiteral("[+-]")));
    if (cut >= 0) v.truncate(cut);
    QList<qint64> numbers;
    for (const QString& part : v.split(u'.')) {
      qint64 n = 0;
      for (QChar c : part) {
        // isDigit() also accepts digits of other scripts, whose code minus '0' is not their value;
        // the upper bound leaves only ASCII. Reading stops at the first other character: "3rc1"
        // gives 3, "x" gives 0.
        if (!c.isDigit() || c.unicode() > '9') break;
        n = n * 10 + (c.unicode() - '0');
        // Stopping above 2^52 keeps the next multiplication by ten from ever overflowing qint64.
        if (n > (qint64{1} << 52)) break;
      }
      numbers << n;
    }
    return numbers;
  };
  const QList<qint64> x = parts(a);
  const QList<qint64> y = parts(b);
  for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
    const qint64 p = i < x.size() ? x[i] : 0;
    const qint64 q = i < y.size() ? y[i] : 0;
    if (p != q) return p < q ? -1 : 1;
  }
  return 0;
}

// Only an id and a title are required. Any other field that is missing or has the wrong type is
// left at its default or empty, so one bad field does not cost the whole item.
std::optional<FeedItem> FeedItem::tryParse(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject o = value.toObject();
  const QJsonValue id = o.value(QStringLiteral("id"));
  if (!id.isString() || id.toString().trimmed().isEmpty()) return std::nullopt;
  std::optional<FeedText> title = FeedText::parse(o.value(QStringLiteral("title")));
  if (!title) return std::nullopt;

  FeedItem item;
  item.id = id.toString().trimmed();
  item.kind = parseFeedKind(o.value(QStringLiteral("kind")));
  item.title = *title;
  item.body = FeedText::parse(o.value(QStringLiteral("body")));
  item.image = httpsOnly(o.value(QStringLiteral("image")));
  item.icon = httpsOnly(o.value(QStringLiteral("icon")));
  // A single URL is stored under "default", an object of URLs under its own keys. Each URL is
  // checked separately, so a refused one does not remove the others or the label.
  if (const QJsonValue action = o.value(QStringLiteral("action")); action.isObject()) {
    const QJsonObject a = action.toObject();
    item.actionLabel = FeedText::parse(a.value(QStringLiteral("label")));
    const QJsonValue url = a.value(QStringLiteral("url"));
    if (url.isString()) {
      if (isSafeUrl(url.toString()))
        item.actionUrls.insert(QStringLiteral("default"), url.toString());
    } else if (url.isObject()) {
      const QJsonObject urls = url.toObject();
      for (auto it = urls.begin(); it != urls.end(); ++it) {
        if (it.value().isString() && isSafeUrl(it.value().toString())) {
          // Lower case because actionUrlFor() looks its keys up in lower case.
          item.actionUrls.insert(it.key().toLower(), it.value().toString());
        }
      }
    }
  }
  // A date that cannot be read leaves that side of the time window open.
  item.start = readDate(o.value(QStringLiteral("start")), false);
  item.end = readDate(o.value(QStringLiteral("end")), true);
  // No list means no restriction, whereas an empty list matches no platform and hides the item.
  if (const QJsonValue platforms = o.value(QStringLiteral("platforms")); platforms.isArray()) {
    QSet<QString> set;
    for (const QJsonValue& p : platforms.toArray()) set.insert(feedItemJsonText(p).toLower());
    item.platforms = set;
  }
  // Three states: true is for packaged builds, false for the others, and no value for both.
  if (const QJsonValue store = o.value(QStringLiteral("store")); store.isBool()) {
    item.store = store.toBool();
  }
  if (const QJsonValue v = o.value(QStringLiteral("minVersion")); v.isString()) {
    item.minVersion = v.toString();
  }
  if (const QJsonValue v = o.value(QStringLiteral("maxVersion")); v.isString()) {
    item.maxVersion = v.toString();
  }
  // Only a JSON true sets these flags; "true" or 1 does not.
  item.home = o.value(QStringLiteral("home")) == QJsonValue(true);
  item.urgent = o.value(QStringLiteral("urgent")) == QJsonValue(true);
  item.draft = o.value(QStringLiteral("draft")) == QJsonValue(true);
  return item;
}

// A preview skips the draft flag and the dates but still applies the audience conditions. The
// window includes its start and excludes its end. Both version limits are inclusive: maxVersion
// "1.4" admits 1.4.0 but not 1.4.1.
bool FeedItem::targets(const FeedAudience& audience, const QDateTime& now, bool preview) const {
  if (!preview) {
    if (draft) return false;
    if (start && now < *start) return false;
    if (end && !(now < *end)) return false;
  }
  if (platforms && !platforms->contains(audience.platform)) return false;
  if (store && *store != audience.isPackaged) return false;
  if (minVersion && compareVersions(audience.version, *minVersion) < 0) return false;
  if (maxVersion && compareVersions(audience.version, *maxVersion) > 0) return false;
  return true;
}

// Packaged builds prefer the "store" link; otherwise "windows" goes before "default". Links under
// other keys are not used, so the result can be none even when actionUrls has entries.
std::optional<QString> FeedItem::actionUrlFor(const FeedAudience& audience) const {
  if (audience.isPackaged && actionUrls.contains(QStringLiteral("store"))) {
    return actionUrls.value(QStringLiteral("store"));
  }
  for (const QString& key : {QStringLiteral("windows"), QStringLiteral("default")}) {
    if (actionUrls.contains(key)) return actionUrls.value(key);
  }
  return std::nullopt;
}

// Throws only when the document as a whole is no feed; unusable items are skipped and the order of
// the rest is kept.
QList<FeedItem> parseFeed(const QJsonValue& document) {
  if (!document.isObject()) {
    throw FeedFormatError(QStringLiteral("Not a feed: expected an object with \"items\""));
  }
  const QJsonValue items = document.toObject().value(QStringLiteral("items"));
  if (!items.isArray())
    throw FeedFormatError(QStringLiteral("Not a feed: expected an \"items\" list"));
  QList<FeedItem> out;
  QSet<QString> ids;
  for (const QJsonValue& value : items.toArray()) {
    std::optional<FeedItem> item = FeedItem::tryParse(value);
    // The first item with an id wins. Ids must be unique because the memory records seen, closed
    // and dismissed items by id alone.
    if (!item || ids.contains(item->id)) continue;
    ids.insert(item->id);
    out.append(std::move(*item));
  }
  return out;
}

// ---- memory -------------------------------------------------------------------------------

FeedMemory FeedMemory::copyWith(const Changes& c) const {
  FeedMemory next = *this;
  if (c.seen) next.seen = *c.seen;
  if (c.closed) next.closed = *c.closed;
  if (c.dismissed) next.dismissed = *c.dismissed;
  // No value means "keep", so these two fields can be replaced here but not cleared.
  if (c.firstRun) next.firstRun = c.firstRun;
  if (c.seenUpdate) next.seenUpdate = c.seenUpdate;
  return next;
}

// Forgets ids outside the given set, which keeps the memory from growing with every item that
// leaves the feed. An id that comes back later counts as new.
FeedMemory FeedMemory::prunedTo(const QSet<QString>& ids) const {
  FeedMemory next = *this;
  next.seen &= ids;
  next.closed &= ids;
  next.dismissed &= ids;
  return next;
}

// Never fails: unreadable parts are left empty and entries that are not strings are skipped.
// Without a readable firstRun, homeCard() holds back the non-urgent cards outside a preview.
FeedMemory FeedMemory::fromJson(const QJsonValue& value) {
  FeedMemory memory;
  if (!value.isObject()) return memory;
  const QJsonObject o = value.toObject();
  const auto ids = [&](const char* key) {
    QSet<QString> set;
    const QJsonValue list = o.value(QLatin1String(key));
    if (!list.isArray()) return set;
    for (const QJsonValue& v : list.toArray()) {
      if (v.isString()) set.insert(v.toString());
    }
    return set;
  };
  memory.seen = ids("seen");
  memory.closed = ids("closed");
  memory.dismissed = ids("dismissed");
  if (const QJsonValue first = o.value(QStringLiteral("firstRun")); first.isString()) {
    const QDateTime moment = QDateTime::fromString(first.toString(), Qt::ISODateWithMs);
    if (moment.isValid()) memory.firstRun = moment.toUTC();
  }
  if (const QJsonValue update = o.value(QStringLiteral("seenUpdate")); update.isString()) {
    memory.seenUpdate = update.toString();
  }
  return memory;
}

QJsonValue FeedMemory::toJson() const {
  QJsonObject o;
  const auto list = [](const QSet<QString>& set) {
    // A QSet has no fixed order; sorting makes equal memories produce equal JSON.
    QStringList sorted(set.begin(), set.end());
    sorted.sort();
    return QJsonArray::fromStringList(sorted);
  };
  if (!seen.isEmpty()) o.insert(QStringLiteral("seen"), list(seen));
  if (!closed.isEmpty()) o.insert(QStringLiteral("closed"), list(closed));
  if (!dismissed.isEmpty()) o.insert(QStringLiteral("dismissed"), list(dismissed));
  if (firstRun) o.insert(QStringLiteral("firstRun"), firstRun->toUTC().toString(Qt::ISODateWithMs));
  if (seenUpdate) o.insert(QStringLiteral("seenUpdate"), *seenUpdate);
  return o;
}

// ---- rules --------------------------------------------------------------------------------

namespace FeedRules {

// Urgent items come first, and both groups keep the feed's order. homeCard() relies on this when
// it stops at the first ordinary candidate. A preview also shows dismissed items.
QList<FeedItem> inbox(const QList<FeedItem>& items, const FeedAudience& audience,
                      const QDateTime& now, const FeedMemory& memory, bool preview) {
  QList<FeedItem> urgent;
  QList<FeedItem> others;
  for (const FeedItem& item : items) {
    if (!item.targets(audience, now, preview)) continue;
    if (!preview && memory.dismissed.contains(item.id)) continue;
    (item.urgent ? urgent : others).append(item);
  }
  return urgent + others;
}

std::optional<FeedItem> homeCard(const QList<FeedItem>& inbox, const QDateTime& now,
                                 const FeedMemory& memory, bool showOnHome, bool preview) {
  for (const FeedItem& item : inbox) {
    if (!preview && memory.closed.contains(item.id)) continue;
    // An urgent item needs no home flag and ignores showOnHome, the seen list and the first-day
    // wait; only closing it holds it back.
    if (item.urgent) return item;
    if (!item.home) continue;
    if (preview) return item;
    if (!showOnHome) continue;
    if (memory.seen.contains(item.id)) continue;
    // A new install gets a day before the first home card.
    if (!memory.firstRun || memory.firstRun->secsTo(now) < 24 * 3600) return std::nullopt;
    return item;
  }
  return std::nullopt;
}

FeedMemory markSeen(const FeedMemory& memory, const QList<FeedItem>& items,
                    const std::optional<QString>& update) {
  FeedMemory next = memory;
  for (const FeedItem& item : items) next.seen.insert(item.id);
  // Without an update the previously seen one stays recorded.
  if (update) next.seenUpdate = update;
  return next;
}

// Takes the item out of the inbox, and so off the home card too, as that is chosen from the inbox.
FeedMemory dismiss(const FeedMemory& memory, const FeedItem& item) {
  FeedMemory next = memory;
  next.dismissed.insert(item.id);
  next.seen.insert(item.id);
  return next;
}

// Unlike dismiss(), this leaves the item in the inbox and only keeps it from being the home card.
FeedMemory closeHomeCard(const FeedMemory& memory, const FeedItem& item) {
  FeedMemory next = memory;
  next.closed.insert(item.id);
  next.seen.insert(item.id);
  return next;
}

}  // namespace FeedRules
}  // namespace corvane::app::feed

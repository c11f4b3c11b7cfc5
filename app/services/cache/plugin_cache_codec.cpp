/*
 * Turns lists of sections, chart items and chart summaries into compact JSON text and back.
 * Encoding runs on the calling thread and walks from the list down through one writer per record,
 * which writes an absent optional as null. Decoding goes to a worker, where parseList checks that
 * the text is valid JSON with a list at its root and builds each element through the matching
 * reader. Readers go through typed helpers that throw on any mismatch, so a decode gives the
 * complete list or an exception. Each writer and its reader must agree on key names and on which
 * keys may be null.
 */
#include "app/services/cache/plugin_cache_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <limits>

#include "app/core/log/named_log.h"
#include "app/plugins/utils/async_utils.h"
#include "app/services/backup/background_worker.h"

namespace corvane::app::plugins {

using namespace bridge;

namespace {

const char* const kPluginCacheCodecLog = "PluginCacheCodec";

// ---- enumeration members by name ----------------------------------------------------------

template <class E>
QString memberName(E value) {
  // Keeps what follows the first dot, so "A.b" gives "b". Without a dot indexOf gives -1, the
  // start becomes 0 and the whole text is kept.
  const QString full = toString(value);
  return full.mid(full.indexOf(QLatin1Char('.')) + 1);
}

// Tries the values 0 to count - 1 and compares names exactly, so the members must be numbered from
// zero without gaps and count must cover them all. As the cache holds names, reordering members
// does no harm, while renaming one makes text cached under the old name throw here.
template <class E>
E memberFromName(const QString& name, qint32 count, const char* enumName) {
  for (qint32 i = 0; i < count; ++i) {
    const auto value = static_cast<E>(i);
    if (memberName(value) == name) return value;
  }
  throw CacheArgumentError(std::string("No enum value with that name: ") + enumName + "." +
                           name.toStdString());
}

// ---- typed reads ----------------------------------------------------------------------------

[[noreturn]] void typeError(const QString& key, const char* expected) {
  // The expected type ends in a question mark when null or a missing key would have been accepted
  // too.
  throw CacheTypeError("\"" + key.toStdString() + "\" is not of type " + expected);
}

// QJsonObject::value gives undefined for a missing key and null for a written null; optional
// readers treat both as no value.
bool absent(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  return v.isUndefined() || v.isNull();
}

// A missing key is undefined and fails the type test as well, so missing, null and wrongly typed
// values all throw. Without the test, toString would quietly turn them into an empty string.
QString reqText(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isString()) typeError(key, "String");
  return v.toString();
}

// Only absence is forgiven: a number or an object under an optional text key still throws.
std::optional<QString> optText(const QJsonObject& o, const QString& key) {
  if (absent(o, key)) return std::nullopt;
  const QJsonValue v = o.value(key);
  if (!v.isString()) typeError(key, "String?");
  return v.toString();
}

QJsonObject reqObject(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isObject()) typeError(key, "Map");
  return v.toObject();
}

std::optional<QJsonObject> optObject(const QJsonObject& o, const QString& key) {
  if (absent(o, key)) return std::nullopt;
  const QJsonValue v = o.value(key);
  if (!v.isObject()) typeError(key, "Map?");
  return v.toObject();
}

// An empty list is a valid answer here; only a missing key or another type throws.
QJsonArray reqArray(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isArray()) typeError(key, "List");
  return v.toArray();
}

bool reqBool(const QJsonObject& o, const QString& key) {
  const QJsonValue v = o.value(key);
  if (!v.isBool()) typeError(key, "bool");
  return v.toBool();
}

// A whole number written without a fraction, within the record's unsigned 32-bit range.
quint32 asU32(const QJsonValue& v, const QString& key, const char* expected) {
  // isDouble holds for every JSON number, so the variant's type is what tells a whole number from
  // one such as 2.5, which is refused.
  if (!v.isDouble() || v.toVariant().typeId() != QMetaType::LongLong) typeError(key, expected);
  const qint64 n = v.toInteger();
  // Checked in 64 bits before the cast, which would otherwise wrap: -1 would become 4294967295 and
  // 4294967296 would become 0.
  if (n < 0 || n > std::numeric_limits<quint32>::max()) typeError(key, expected);
  return static_cast<quint32>(n);
}

quint32 reqU32(const QJsonObject& o, const QString& key) { return asU32(o.value(key), key, "int"); }

std::optional<quint32> optU32(const QJsonObject& o, const QString& key) {
  if (absent(o, key)) return std::nullopt;
  return asU32(o.value(key), key, "int?");
}

// A default QJsonValue is null, so the key stays in the object and optText reads it back as no
// value. An optional that holds an empty string is written as a string and stays distinct from an
// absent one.
QJsonValue pluginCacheCodecOrNull(const std::optional<QString>& v) {
  return v ? QJsonValue(*v) : QJsonValue();
}
// QJsonValue has no unsigned constructor, and a plain quint32 would be ambiguous between the
// others. qint64 holds the full range and keeps the number whole, as asU32 demands.
QJsonValue pluginCacheCodecOrNull(const std::optional<quint32>& v) {
  return v ? QJsonValue(static_cast<qint64>(*v)) : QJsonValue();
}

// Elements have no key to name in the message. A null element is refused like any other
// non-object, not skipped.
QJsonObject reqElement(const QJsonValue& v) {
  if (!v.isObject()) throw CacheTypeError("a list element is not of type Map");
  return v.toObject();
}

// ---- nested records -------------------------------------------------------------------------

QJsonObject artworkToJson(const Artwork& a) {
  QJsonObject o;
  o.insert(QStringLiteral("url"), a.url());
  o.insert(QStringLiteral("url_low"), pluginCacheCodecOrNull(a.urlLow()));
  o.insert(QStringLiteral("url_high"), pluginCacheCodecOrNull(a.urlHigh()));
  o.insert(QStringLiteral("layout"), memberName(a.layout()));
  return o;
}

// The readers run as constructor arguments, whose order C++ leaves open; when several keys are
// bad, which one the exception names is not fixed.
Artwork artworkFromJson(const QJsonObject& o) {
  return Artwork(reqText(o, QStringLiteral("url")), optText(o, QStringLiteral("url_low")),
                 optText(o, QStringLiteral("url_high")),
                 memberFromName<ImageLayout>(reqText(o, QStringLiteral("layout")),
                                             kImageLayoutCount, "ImageLayout"));
}

// Absence gives no artwork, but an object that is present must be complete: one without a url or
// with an unknown layout throws instead of counting as absent.
std::optional<Artwork> optArtworkFromJson(const QJsonObject& o, const QString& key) {
  auto object = optObject(o, key);
  if (!object) return std::nullopt;
  return artworkFromJson(*object);
}

QJsonValue optArtworkToJson(const std::optional<Artwork>& a) {
  return a ? QJsonValue(artworkToJson(*a)) : QJsonValue();
}

QJsonObject artistSummaryToJson(const ArtistSummary& a) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), a.id());
  o.insert(QStringLiteral("name"), a.name());
  o.insert(QStringLiteral("thumbnail"), optArtworkToJson(a.thumbnail()));
  o.insert(QStringLiteral("subtitle"), pluginCacheCodecOrNull(a.subtitle()));
  o.insert(QStringLiteral("url"), pluginCacheCodecOrNull(a.url()));
  return o;
}

ArtistSummary artistSummaryFromJson(const QJsonObject& o) {
  return ArtistSummary(reqText(o, QStringLiteral("id")), reqText(o, QStringLiteral("name")),
                       optArtworkFromJson(o, QStringLiteral("thumbnail")),
                       optText(o, QStringLiteral("subtitle")), optText(o, QStringLiteral("url")));
}

QJsonArray artistsToJson(const SharedList<ArtistSummary>& artists) {
  QJsonArray out;
  for (const auto& a : *artists) out.append(artistSummaryToJson(a));
  return out;
}

// Takes the enclosing album or track object, not the array, and reads its "artists" key itself.
// The key is required, though its list may be empty.
SharedList<ArtistSummary> artistsFromJson(const QJsonObject& o) {
  QList<ArtistSummary> out;
  for (const QJsonValue& v : reqArray(o, QStringLiteral("artists"))) {
    out << artistSummaryFromJson(reqElement(v));
  }
  return SharedList<ArtistSummary>(std::move(out));
}

QJsonObject albumSummaryToJson(const AlbumSummary& a) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), a.id());
  o.insert(QStringLiteral("title"), a.title());
  o.insert(QStringLiteral("artists"), artistsToJson(a.artists()));
  o.insert(QStringLiteral("thumbnail"), optArtworkToJson(a.thumbnail()));
  o.insert(QStringLiteral("subtitle"), pluginCacheCodecOrNull(a.subtitle()));
  o.insert(QStringLiteral("year"), pluginCacheCodecOrNull(a.year()));
  o.insert(QStringLiteral("url"), pluginCacheCodecOrNull(a.url()));
  return o;
}

// The year goes through optU32, so null is accepted while a negative or fractional year fails the
// whole album.
AlbumSummary albumSummaryFromJson(const QJsonObject& o) {
  return AlbumSummary(reqText(o, QStringLiteral("id")), reqText(o, QStringLiteral("title")),
                      artistsFromJson(o), optArtworkFromJson(o, QStringLiteral("thumbnail")),
                      optText(o, QStringLiteral("subtitle")), optU32(o, QStringLiteral("year")),
                      optText(o, QStringLiteral("url")));
}

QJsonObject playlistSummaryToJson(const PlaylistSummary& p) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), p.id());
  o.insert(QStringLiteral("title"), p.title());
  o.insert(QStringLiteral("owner"), pluginCacheCodecOrNull(p.owner()));
  o.insert(QStringLiteral("thumbnail"), artworkToJson(p.thumbnail()));
  o.insert(QStringLiteral("url"), pluginCacheCodecOrNull(p.url()));
  return o;
}

// The thumbnail is required here, unlike for artists and albums, so null under that key throws.
PlaylistSummary playlistSummaryFromJson(const QJsonObject& o) {
  return PlaylistSummary(reqText(o, QStringLiteral("id")), reqText(o, QStringLiteral("title")),
                         optText(o, QStringLiteral("owner")),
                         artworkFromJson(reqObject(o, QStringLiteral("thumbnail"))),
                         optText(o, QStringLiteral("url")));
}

QJsonObject lyricsToJson(const Lyrics& l) {
  QJsonObject o;
  o.insert(QStringLiteral("plain"), pluginCacheCodecOrNull(l.plain()));
  o.insert(QStringLiteral("synced"), pluginCacheCodecOrNull(l.synced()));
  o.insert(QStringLiteral("copyright"), pluginCacheCodecOrNull(l.copyright()));
  return o;
}

// All three texts are optional, so an empty object decodes to lyrics without any text. That
// differs from a track whose "lyrics" is null, which has no lyrics object at all.
Lyrics lyricsFromJson(const QJsonObject& o) {
  return Lyrics(optText(o, QStringLiteral("plain")), optText(o, QStringLiteral("synced")),
                optText(o, QStringLiteral("copyright")));
}

QJsonObject trackToJson(const Track& t) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), t.id());
  o.insert(QStringLiteral("title"), t.title());
  o.insert(QStringLiteral("artists"), artistsToJson(t.artists()));
  o.insert(QStringLiteral("album"),
           t.album() ? QJsonValue(albumSummaryToJson(*t.album())) : QJsonValue());
  // As text: no JSON reader loses precision on a 64-bit count.
  o.insert(QStringLiteral("duration_ms"),
           t.durationMs() ? QJsonValue(QString::number(*t.durationMs())) : QJsonValue());
  o.insert(QStringLiteral("thumbnail"), artworkToJson(t.thumbnail()));
  o.insert(QStringLiteral("url"), pluginCacheCodecOrNull(t.url()));
  o.insert(QStringLiteral("is_explicit"), t.isExplicit());
  o.insert(QStringLiteral("lyrics"),
           t.lyrics() ? QJsonValue(lyricsToJson(*t.lyrics())) : QJsonValue());
  return o;
}

Track trackFromJson(const QJsonObject& o) {
  std::optional<AlbumSummary> album;
  // The nested album is read only when present; any error inside it propagates and fails the
  // track.
  if (auto a = optObject(o, QStringLiteral("album"))) album = albumSummaryFromJson(*a);
  std::optional<quint64> duration;
  if (auto text = optText(o, QStringLiteral("duration_ms"))) {
    bool ok = false;
    // "215000" becomes 215000, while "3:35", a negative number or one beyond 64 bits clears ok and
    // throws. A bare JSON number never gets this far, since optText refuses it first.
    const quint64 value = text->toULongLong(&ok, 10);
    if (!ok) throw CacheFormatError("Invalid duration_ms: " + text->toStdString());
    duration = value;
  }
  std::optional<Lyrics> lyrics;
  if (auto l = optObject(o, QStringLiteral("lyrics"))) lyrics = lyricsFromJson(*l);
  return Track(reqText(o, QStringLiteral("id")), reqText(o, QStringLiteral("title")),
               artistsFromJson(o), std::move(album), duration,
               artworkFromJson(reqObject(o, QStringLiteral("thumbnail"))),
               optText(o, QStringLiteral("url")), reqBool(o, QStringLiteral("is_explicit")),
               std::move(lyrics));
}

QJsonObject mediaItemToJson(const MediaItem& item) {
  QJsonObject o;
  // The handlers do their work by filling o through the reference capture; the 0 they return only
  // satisfies when<int> and is dropped.
  item.when<int>({
      .track =
          [&](const Track& t) {
            // The tag decides which reader mediaItemFromJson picks, so the four tags written here
            // must match its comparisons letter for letter.
            o.insert(QStringLiteral("type"), QStringLiteral("track"));
            o.insert(QStringLiteral("data"), trackToJson(t));
            return 0;
          },
      .album =
          [&](const AlbumSummary& a) {
            o.insert(QStringLiteral("type"), QStringLiteral("album"));
            o.insert(QStringLiteral("data"), albumSummaryToJson(a));
            return 0;
          },
      .artist =
          [&](const ArtistSummary& a) {
            o.insert(QStringLiteral("type"), QStringLiteral("artist"));
            o.insert(QStringLiteral("data"), artistSummaryToJson(a));
            return 0;
          },
      .playlist =
          [&](const PlaylistSummary& p) {
            o.insert(QStringLiteral("type"), QStringLiteral("playlist"));
            o.insert(QStringLiteral("data"), playlistSummaryToJson(p));
            return 0;
          },
  });
  return o;
}

// Reads "data" before "type", so an item lacking both is reported for "data". The tag then chooses
// the record reader, and the payload's shape is checked only there.
MediaItem mediaItemFromJson(const QJsonObject& o) {
  const QJsonObject data = reqObject(o, QStringLiteral("data"));
  const QString type = reqText(o, QStringLiteral("type"));
  if (type == QStringLiteral("track")) return MediaItem_Track(trackFromJson(data));
  if (type == QStringLiteral("album")) return MediaItem_Album(albumSummaryFromJson(data));
  if (type == QStringLiteral("artist")) return MediaItem_Artist(artistSummaryFromJson(data));
  if (type == QStringLiteral("playlist")) return MediaItem_Playlist(playlistSummaryFromJson(data));
  // An unknown tag is not skipped: it fails the enclosing list, so adding a media kind needs a
  // branch here as well as a handler in mediaItemToJson.
  throw CacheFormatError("Unknown MediaItem type: " + type.toStdString());
}

// Keeps the list's order. An empty list becomes "[]", not empty text, which lets the repository
// tell a cached empty answer from a row without a value.
template <class T, class F>
QString pluginCacheCodecEncodeList(const QList<T>& values, F toJson) {
  QJsonArray array;
  for (const auto& v : values) array.append(toJson(v));
  return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// The reader is passed in, so the three list kinds share the same root check, element check and
// logging.
template <class T, class F>
QList<T> parseList(const QString& json, F fromJson, const char* failureText) {
  try {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    // fromJson does not throw on malformed text; it reports through error, which is turned into an
    // exception here.
    if (error.error != QJsonParseError::NoError) {
      throw CacheFormatError(error.errorString().toStdString());
    }
    // A text such as {"id":"x"} is valid JSON and passes the parser, so the root needs its own
    // check.
    if (!doc.isArray()) throw CacheTypeError("the cached value is not of type List");
    QList<T> out;
    // The first bad element ends the loop by throwing, and the elements already read are discarded
    // with out.
    for (const QJsonValue& v : doc.array()) out << fromJson(reqElement(v));
    return out;
  } catch (...) {
    // Logged where the failing list kind is still known, then rethrown with a bare throw so the
    // exception keeps its own type.
    log::error(kPluginCacheCodecLog, QString::fromLatin1(failureText), std::current_exception());
    throw;
  }
}

// One worker run per decode: only the text goes in and the finished list comes out.
template <class T>
QCoro::Task<QList<T>> onWorker(QList<T> (*parse)(const QString&), QString json) {
  // The text is moved into the lambda, so the worker owns it and depends on nothing in the
  // caller's frame. The task is held in a local, which the coroutine frame keeps alive across the
  // wait.
  auto decoding = backup::runInBackground([parse, json = std::move(json)] { return parse(json); });
  co_return co_await decoding;
}

// onWorker takes a plain function pointer with the text as its only parameter, so each list kind
// gets a small function that fixes its reader and its log text.
QList<Section> parseSectionsCache(const QString& json) {
  return parseList<Section>(json, &sectionFromJson, "Failed to decode sections cache: ");
}
QList<ChartItem> parseChartItemsCache(const QString& json) {
  return parseList<ChartItem>(json, &chartItemFromJson, "Failed to decode chart items cache: ");
}
QList<ChartSummary> parseChartListCache(const QString& json) {
  return parseList<ChartSummary>(json, &chartSummaryFromJson,
                                 "Failed to decode chart list cache: ");
}

}  // namespace

QJsonObject sectionToJson(const Section& s) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), s.id());
  o.insert(QStringLiteral("title"), s.title());
  o.insert(QStringLiteral("subtitle"), pluginCacheCodecOrNull(s.subtitle()));
  o.insert(QStringLiteral("card_type"), memberName(s.cardType()));
  QJsonArray items;
  for (const auto& item : *s.items()) items.append(mediaItemToJson(item));
  o.insert(QStringLiteral("items"), items);
  o.insert(QStringLiteral("more_link"), pluginCacheCodecOrNull(s.moreLink()));
  return o;
}

// Any bad item fails the whole section, and with it the whole list. Subtitle and more_link may be
// null, while items must be a list, possibly empty.
Section sectionFromJson(const QJsonObject& o) {
  const QString id = reqText(o, QStringLiteral("id"));
  const QString title = reqText(o, QStringLiteral("title"));
  const auto subtitle = optText(o, QStringLiteral("subtitle"));
  const CardType cardType =
      memberFromName<CardType>(reqText(o, QStringLiteral("card_type")), kCardTypeCount, "CardType");
  QList<MediaItem> items;
  for (const QJsonValue& v : reqArray(o, QStringLiteral("items"))) {
    items << mediaItemFromJson(reqElement(v));
  }
  return Section(id, title, subtitle, cardType, SharedList<MediaItem>(std::move(items)),
                 optText(o, QStringLiteral("more_link")));
}

QJsonObject chartItemToJson(const ChartItem& c) {
  QJsonObject o;
  o.insert(QStringLiteral("item"), mediaItemToJson(c.item()));
  // Written as a 64-bit whole number, the form reqU32 accepts when reading back.
  o.insert(QStringLiteral("rank"), static_cast<qint64>(c.rank()));
  o.insert(QStringLiteral("trend"), memberName(c.trend()));
  o.insert(QStringLiteral("change"), pluginCacheCodecOrNull(c.change()));
  o.insert(QStringLiteral("peak_rank"), pluginCacheCodecOrNull(c.peakRank()));
  o.insert(QStringLiteral("weeks_on_chart"), pluginCacheCodecOrNull(c.weeksOnChart()));
  return o;
}

// The media item keeps its own tagged object under "item", as in
// {"item":{"type":"track","data":{...}},"rank":1}. Rank is required, the other three numbers may
// be null, and all four are unsigned: a change of -3 would throw.
ChartItem chartItemFromJson(const QJsonObject& o) {
  MediaItem item = mediaItemFromJson(reqObject(o, QStringLiteral("item")));
  const quint32 rank = reqU32(o, QStringLiteral("rank"));
  const Trend trend =
      memberFromName<Trend>(reqText(o, QStringLiteral("trend")), kTrendCount, "Trend");
  return ChartItem(std::move(item), rank, trend, optU32(o, QStringLiteral("change")),
                   optU32(o, QStringLiteral("peak_rank")),
                   optU32(o, QStringLiteral("weeks_on_chart")));
}

QJsonObject chartSummaryToJson(const ChartSummary& c) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), c.id());
  o.insert(QStringLiteral("title"), c.title());
  o.insert(QStringLiteral("description"), pluginCacheCodecOrNull(c.description()));
  o.insert(QStringLiteral("thumbnail"), optArtworkToJson(c.thumbnail()));
  return o;
}

// Only id and title are required; a null description or thumbnail reads as no value.
ChartSummary chartSummaryFromJson(const QJsonObject& o) {
  return ChartSummary(reqText(o, QStringLiteral("id")), reqText(o, QStringLiteral("title")),
                      optText(o, QStringLiteral("description")),
                      optArtworkFromJson(o, QStringLiteral("thumbnail")));
}

QString encodeSectionsCache(const QList<Section>& sections) {
  return pluginCacheCodecEncodeList(sections, &sectionToJson);
}
QString encodeChartItemsCache(const QList<ChartItem>& items) {
  return pluginCacheCodecEncodeList(items, &chartItemToJson);
}
QString encodeChartListCache(const QList<ChartSummary>& charts) {
  return pluginCacheCodecEncodeList(charts, &chartSummaryToJson);
}

// Not a coroutine itself: it hands on the task from onWorker, and the text is moved along the way
// instead of copied. Parse failures surface when the task is awaited.
QCoro::Task<QList<Section>> decodeSectionsCacheAsync(QString json) {
  return onWorker<Section>(&parseSectionsCache, std::move(json));
}
QCoro::Task<QList<ChartItem>> decodeChartItemsCacheAsync(QString json) {
  return onWorker<ChartItem>(&parseChartItemsCache, std::move(json));
}
QCoro::Task<QList<ChartSummary>> decodeChartListCacheAsync(QString json) {
  return onWorker<ChartSummary>(&parseChartListCache, std::move(json));
}

}  // namespace corvane::app::plugins

#include "app/services/player/media_resolver_service.h"

#include <QDir>
#include <stdexcept>

#include "app/core/events/global_event_bus.h"
#include "app/core/utils/settle.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/db/dao/download_dao.h"
#include "app/services/db/dao/playlist_dao.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/services/db/dao/track_dao.h"
#include "app/services/db/db_provider.h"
#include "app/core/log/named_log.h"
#include "app/services/player/player_errors.h"
#include "app/services/player/stream_quality.h"
#include "app/services/plugin/plugin_exceptions.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app::player {

using namespace bridge;

namespace {

constexpr const char* kMediaResolverServiceLog = "MediaResolverService";

// A failure the service raises itself; its text form carries the message.
std::runtime_error failure(const QString& message) {
  return std::runtime_error(("Exception: " + message).toStdString());
}

QString responseName(const PluginResponse& r) {
  static const char* names[] = {
      "trackDetails", "albumDetails", "artistDetails", "playlistDetails", "streams",
      "search",       "moreTracks",   "moreAlbums",    "homeSections",    "loadMoreItems",
      "charts",       "chartDetails", "segments",      "lyricsResult",    "lyricsSearchResults",
      "lyricsById",   "suggestions",  "canHandle",     "collectionInfo",  "importTracks",
      "ack"};
  const int tag = r.tag();
  return tag >= 0 && tag < int(std::size(names)) ? names[tag] : QString::number(tag);
}

}  // namespace

MediaResolverService::MediaResolverService(plugins::PluginService* pluginService, db::DbFuture db)
    : pluginService_(pluginService), db_(std::move(db)) {}

std::unique_ptr<MediaResolverService> MediaResolverService::create(
    plugins::PluginService* pluginService) {
  return std::make_unique<MediaResolverService>(pluginService, db::DBProvider::db);
}

QUrl MediaResolverService::mediaUri(const QString& folder, const QString& fileName) {
  if (folder.startsWith("content://")) return QUrl(folder);
  return QUrl::fromLocalFile(QDir(folder).filePath(fileName));
}

QCoro::Task<ResolvedMediaSource> MediaResolverService::resolve(Track track) {
  auto it = inFlight_.find(track.id());
  plugins::SharedFuture<ResolvedMediaSource> result;
  if (it != inFlight_.end()) {
    result = *it;
  } else {
    inFlight_.insert(track.id(), result);
    auto running = run(track, result);
  }
  auto wait = result.get();
  co_return co_await wait;
}

QCoro::Task<> MediaResolverService::run(Track track,
                                        plugins::SharedFuture<ResolvedMediaSource> result) {
  // Owned by a player: kept alive until this resolution has ended.
  const auto self = weak_from_this().lock();
  const QString id = track.id();
  std::optional<ResolvedMediaSource> value;
  auto resolving = settle(resolveNow(track));
  const auto resolvingOutcome = co_await resolving;
  if (resolvingOutcome.value) value = *resolvingOutcome.value;
  // Removed before the waiters hear of it, so a retry from a waiter starts afresh.
  auto it = inFlight_.find(id);
  if (it != inFlight_.end() && *it == result) inFlight_.erase(it);
  if (resolvingOutcome.failed())
    result.fail(resolvingOutcome.error);
  else
    result.complete(*value);
}

QCoro::Task<ResolvedMediaSource> MediaResolverService::resolveNow(Track track) {
  const QString title = track.title();
  // The look-up keeps its data-access objects alive until it has finished.
  auto lookup = settle([&]() -> QCoro::Task<std::optional<db::DownloadDB>> {
    db::TrackDAO tracks(db_);
    db::DownloadDAO downloads(db_, tracks, db::PlaylistDAO(db_, tracks));
    auto reading = downloads.getDownloadRecord(track.id());
    co_return co_await reading;
  });
  const auto record = co_await lookup;
  if (record.failed())
    log::info(kMediaResolverServiceLog, "Download check failed: " + record.errorText());
  if (record.value && *record.value) {
    const auto& download = **record.value;
    log::info(kMediaResolverServiceLog, "Playing Offline: " + title);
    co_return ResolvedMediaSource{mediaUri(download.filePath, download.fileName), true,
                                  std::nullopt};
  }

  const auto parts = plugins::tryParseMediaId(track.id());
  if (!parts) {
    GlobalEventBus::instance().emitError(MalformedMediaIdError(track.id()));
    throw failure("Cannot resolve stream for \"" + title + "\" — malformed media ID: \"" +
                  track.id() + "\"");
  }
  if (parts->pluginId == plugins::kLocalPluginId)
    throw failure("Local file not found for \"" + title +
                  "\" — it may have been deleted or moved.");

  log::info(kMediaResolverServiceLog, "Resolving streams for \"" + title + "\" (plugin: " +
                                          parts->pluginId + ", id: " + parts->localId + ")");
  if (!pluginService_) throw failure("No plug-in service");
  std::optional<PluginResponse> response;
  auto run = settle(pluginService_->execute(
      parts->pluginId,
      PluginRequest_ContentResolver(ContentResolverCommand_GetStreams(parts->localId))));
  const auto runOutcome = co_await run;
  if (runOutcome.value) response = *runOutcome.value;
  if (runOutcome.failed()) {
    if (runOutcome.errorAs<plugins::PluginNotLoadedException>()) {
      GlobalEventBus::instance().emitError(PluginNotLoadedError(parts->pluginId, track.id()));
    } else if (const auto* e = runOutcome.errorAs<plugins::PluginException>()) {
      GlobalEventBus::instance().emitError(PluginErrorEvent(parts->pluginId, e->message()));
    }
    std::rethrow_exception(runOutcome.error);
  }
  if (!response->is<PluginResponse_Streams>())
    throw failure("Unexpected response type: " + responseName(*response));
  const QList<StreamSource>& streams = response->as<PluginResponse_Streams>().field0();
  if (streams.isEmpty()) throw failure("No streams returned for \"" + title + "\"");

  db::SettingsDAO settings(db_);
  auto read = settings.getSettingStr("streamQuality");
  const auto stored = co_await read;
  const QString label = normalizeStoredStreamQualityLabel(stored, "High");
  if (stored != label) {
    auto write = settings.putSettingStr("streamQuality", label);
    co_await write;
  }
  const auto stream = StreamQualitySelector::selectPlaybackStream(
      streams, AudioStreamQualityPreferenceX::fromStored(label));
  const QString url = stream ? stream->url().trimmed() : QString();
  if (url.isEmpty())
    throw failure("Streams returned for \"" + title + "\" contain no playable URL");
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  if (!parsed.isValid() || (scheme != "http" && scheme != "https" && scheme != "file"))
    throw failure("Invalid stream URL for \"" + title + "\": " + url);
  log::info(kMediaResolverServiceLog, "Resolved stream: " + url);
  co_return ResolvedMediaSource{parsed, false, streamHeadersToMap(stream->headers())};
}

}  // namespace corvane::app::player

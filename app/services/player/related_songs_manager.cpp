#include "app/services/player/related_songs_manager.h"

#include "app/core/utils/settle.h"
#include "app/plugins/utils/media_id.h"
#include "app/services/db/dao/settings_dao.h"
#include "app/core/log/named_log.h"
#include "app/services/player/player_errors.h"
#include "app/services/plugin/plugin_service.h"

namespace corvane::app::player {

using namespace bridge;

namespace {
constexpr const char* kRelatedSongsManagerLog = "RelatedSongsManager";
}

RelatedSongsManager::RelatedSongsManager(plugins::PluginService* pluginService, db::DbFuture db)
    : pluginService_(pluginService), db_(std::move(db)) {}

RelatedSongsManager::~RelatedSongsManager() { *alive_ = false; }

QCoro::Task<> RelatedSongsManager::checkForRelatedSongs(Track track, LoopMode loopMode,
                                                        std::function<int()> remaining) {
  if (loopMode == LoopMode::all || remaining() > 0) co_return;
  const std::shared_ptr<bool> alive = alive_;
  auto read = db::SettingsDAO(db_).getSettingBool("autoPlaySimilarItems");
  const auto enabled = co_await read;
  if (!*alive || (enabled && !*enabled)) co_return;
  const auto parts = plugins::tryParseMediaId(track.id());
  if (!parts) co_return;
  if (parts->pluginId == plugins::kLocalPluginId) {
    clearRelatedSongs();
    co_return;
  }
  syncReferenceState(parts->localId, parts->pluginId, track.id());
  // A check whose reference was reset or cleared while it waited has nothing left to do.
  const quint64 generation = referenceGeneration_;
  if (buffered_.value().isEmpty()) {
    auto fetch = fetchNextRadioPage();
    co_await fetch;
    if (!*alive || referenceGeneration_ != generation) co_return;
  }
  appendBuffered(remaining);
  if (buffered_.value().isEmpty()) {
    auto fetch = fetchNextRadioPage();
    co_await fetch;
    if (!*alive || referenceGeneration_ != generation) co_return;
    appendBuffered(remaining);
  }
}

void RelatedSongsManager::syncReferenceState(const QString& trackId, const QString& pluginId,
                                             const QString& mediaId) {
  if (referenceMediaId_ == mediaId && referencePluginId_ == pluginId) return;
  clearRelatedSongs();
  referenceTrackId_ = trackId;
  referencePluginId_ = pluginId;
  referenceMediaId_ = mediaId;
}

QCoro::Task<> RelatedSongsManager::fetchNextRadioPage() {
  if (isFetching_ || exhausted_ || !referencePluginId_ || !referenceTrackId_) co_return;
  isFetching_ = true;
  // The reference may be reset or cleared while the request runs, even back to the same track;
  // the answer then belongs to a reference that is gone and is dropped.
  const quint64 generation = referenceGeneration_;
  const std::shared_ptr<bool> alive = alive_;
  auto attempt = settle([&]() -> QCoro::Task<> {
    if (!pluginService_) throw std::runtime_error("no plug-in service");
    auto run = pluginService_->execute(
        *referencePluginId_, PluginRequest_ContentResolver(ContentResolverCommand_GetRadioTracks(
                                 *referenceTrackId_, nextPageToken_)));
    const PluginResponse response = co_await run;
    if (!*alive) co_return;
    if (referenceGeneration_ == generation && response.is<PluginResponse_MoreTracks>()) {
      const PagedTracks& page = response.as<PluginResponse_MoreTracks>().field0();
      QList<Track> fresh;
      for (const auto& t : page.items().get()) {
        if (seenIds_.contains(t.id())) continue;
        seenIds_.insert(t.id());
        fresh.append(t);
      }
      if (!fresh.isEmpty()) {
        buffered_.add(buffered_.value() + fresh);
        log::info(kRelatedSongsManagerLog, QString("Buffered %1 related songs").arg(fresh.size()));
      }
      nextPageToken_ = page.nextPageToken();
      exhausted_ = !page.nextPageToken() && fresh.isEmpty();
    }
  });
  const auto outcome = co_await attempt;
  if (!*alive) co_return;
  if (outcome.failed())
    log::info(kRelatedSongsManagerLog, "Failed to get related songs: " + outcome.errorText());
  // After a reset the flag belongs to the new reference, whose own request may be running.
  if (referenceGeneration_ == generation) isFetching_ = false;
}

void RelatedSongsManager::appendBuffered(const std::function<int()>& remaining) {
  if (buffered_.value().isEmpty() || remaining() >= 2) return;
  if (onAppend) onAppend(buffered_.value(), false);
  buffered_.add({});
}

void RelatedSongsManager::clearRelatedSongs() {
  buffered_.add({});
  seenIds_.clear();
  referenceMediaId_.reset();
  referenceTrackId_.reset();
  referencePluginId_.reset();
  nextPageToken_.reset();
  isFetching_ = false;
  exhausted_ = false;
  ++referenceGeneration_;
}

}  // namespace corvane::app::player

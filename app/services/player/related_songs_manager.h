#pragma once

#include <QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/bridge/generated/types.h"
#include "app/services/db/db_future.h"
#include "app/services/player/player_engine.h"
#include "app/core/streams/streams.h"

namespace corvane::app::plugins {
class PluginService;
}

namespace corvane::app::player {

// Keeps playback going when the queue runs out: the radio tracks of the plug-in the current
// track came from, fetched a page ahead and appended when the last queued track is reached.
class RelatedSongsManager {
 public:
  RelatedSongsManager(plugins::PluginService* pluginService, db::DbFuture db);
  ~RelatedSongsManager();
  RelatedSongsManager(const RelatedSongsManager&) = delete;
  RelatedSongsManager& operator=(const RelatedSongsManager&) = delete;

  QCoro::Task<> checkForRelatedSongs(bridge::Track track, LoopMode loopMode,
                                     std::function<int()> remaining);
  void clearRelatedSongs();

  const ValueStream<QList<bridge::Track>>& buffered() const { return buffered_; }

  // Set by the player: appends to the queue.
  std::function<void(const QList<bridge::Track>&, bool requeuePlayed)> onAppend;

 private:
  void syncReferenceState(const QString& trackId, const QString& pluginId, const QString& mediaId);
  QCoro::Task<> fetchNextRadioPage();
  void appendBuffered(const std::function<int()>& remaining);

  ValueStream<QList<bridge::Track>> buffered_;
  plugins::PluginService* pluginService_;
  db::DbFuture db_;
  QSet<QString> seenIds_;
  std::optional<QString> referenceMediaId_;
  std::optional<QString> referenceTrackId_;
  std::optional<QString> referencePluginId_;
  std::optional<QString> nextPageToken_;
  // Stays set until the running request ends, across resets, so two never overlap.
  bool isFetching_ = false;
  // Changed by every reset and clear; a page is taken only for the reference it was asked for.
  quint64 referenceGeneration_ = 0;
  bool exhausted_ = false;
  // Cleared by the destructor: a check or a request still waiting (on the settings, on the
  // plug-in) when the player replaces or drops this manager must not touch it afterwards.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::app::player

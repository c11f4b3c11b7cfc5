#include "app/screens/library/playlist_playback.h"

#include <memory>

#include "app/plugins/utils/async_utils.h"
#include "app/services/corvane_music_player.h"
#include "app/services/player/player_engine.h"
#include "app/services/player_initializer.h"

namespace corvane::app {

namespace {

using player::CorvaneMusicPlayer;

// The given player, or the app's one player once it exists; the library pages never create it
// themselves.
std::function<CorvaneMusicPlayer*()> finder(CorvaneMusicPlayer* fixed) {
  if (fixed) return [fixed] { return fixed; };
  return [] { return player::PlayerInitializer::instance().player(); };
}

}  // namespace

PlaylistPlayback PlaylistPlayback::of(CorvaneMusicPlayer* fixed) {
  const auto find = finder(fixed);
  PlaylistPlayback playback;
  playback.loadPlaylist = [find](const Playlist& playlist, bool playNow, int idx, bool shuffling) {
    if (auto* p = find()) plugins::startDetached(p->loadPlaylist(playlist, playNow, idx, shuffling));
  };
  playback.playOrResumePlaylist = [find](const Playlist& playlist) {
    if (auto* p = find()) plugins::startDetached(p->playOrResumePlaylist(playlist));
  };
  playback.pause = [find] {
    if (auto* p = find()) plugins::startDetached(p->pause());
  };
  playback.listenQueue = [find](std::function<void(const QString&, bool)> onPair) {
    auto* p = find();
    if (!p) return Subscription();
    // Both streams feed one pair; a repeat of the last pair is not passed on.
    struct Pair {
      QString title;
      bool playing = false;
      bool sent = false;
    };
    auto pair = std::make_shared<Pair>();
    pair->title = p->queueTitle().value();
    pair->playing = p->engine().playing();
    auto send = [pair, onPair](const QString& title, bool playing) {
      if (pair->sent && pair->title == title && pair->playing == playing) return;
      pair->title = title;
      pair->playing = playing;
      pair->sent = true;
      onPair(title, playing);
    };
    auto titles = std::make_shared<Subscription>(p->queueTitle().listen(
        [pair, send](const QString& title) { send(title, pair->playing); }));
    auto playing = std::make_shared<Subscription>(p->engine().playingStream().listen(
        [pair, send](bool on) { send(pair->title, on); }));
    return Subscription([titles, playing] {
      titles->cancel();
      playing->cancel();
    });
  };
  playback.listenCurrentId = [find](std::function<void(const QString&)> onId) {
    auto* p = find();
    if (!p) return Subscription();
    auto last = std::make_shared<std::optional<QString>>();
    return p->mediaItem.listen([last, onId](const std::optional<platform::MediaItem>& item) {
      const QString id = item ? item->id : QString();
      if (*last == id) return;
      *last = id;
      onId(id);
    });
  };
  return playback;
}

}  // namespace corvane::app

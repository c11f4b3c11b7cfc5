// The operations of the native services the app calls directly: track matching, local music
// and the presence client.

#include "native/api/bridge/generated/operations.h"
#include "native/api/local_music/local_music.h"
#include "native/api/matching/matching.h"
#include "native/discord_rpc/worker.h"

namespace corvane::native::bridge::ops {

std::string normalize_text(std::string text) { return matching::normalize_text(text); }
std::string simplify_title(std::string title) { return matching::simplify_title(title); }
double text_similarity(std::string first, std::string second) {
  return matching::text_similarity(first, second);
}
double artist_similarity(std::vector<std::string> first, std::vector<std::string> second) {
  return matching::artist_similarity(first, second);
}
double duration_similarity(std::optional<std::uint64_t> first,
                           std::optional<std::uint64_t> second) {
  return matching::duration_similarity(first, second);
}
std::vector<double> score_tracks(matching::MatchTrack target,
                                 std::vector<matching::MatchTrack> candidates) {
  return matching::score_tracks(target, candidates);
}
bool is_strong_match(matching::MatchTrack target, matching::MatchTrack candidate) {
  return matching::is_strong_match(target, candidate);
}

// Both run on the pool: they read files and decode pictures.
std::vector<local_music::LocalTrackMeta> scan_audio_files(std::vector<std::string> folders,
                                                          std::string artworkDir) {
  return local_music::scan_audio_files(folders, artworkDir);
}
std::expected<local_music::LocalTrackMeta, std::string> read_audio_metadata(
    std::string path, std::string artworkDir) {
  return local_music::read_track_meta(path, artworkDir);
}

void discord_start(std::string applicationId) { discord_rpc::presence_start(applicationId); }
void discord_stop() { discord_rpc::presence_stop(); }
void discord_set_activity(std::optional<discord::DiscordActivity> activity) {
  discord_rpc::presence_set_activity(std::move(activity));
}
void discord_reconnect() { discord_rpc::presence_reconnect(); }

// The stream ends when a newer stream replaces it or the app stops listening.
void discord_status_stream(std::shared_ptr<StreamSink> sink) {
  discord_rpc::presence_status_stream(
      [sink = std::move(sink)](const discord::DiscordStatus& status) {
        return post_presence_status(*sink, status);
      });
}

}  // namespace corvane::native::bridge::ops

/*
 * Answers content-resolver requests by calling the plug-in, lifting the payload and scoping the
 * item ids in it to this plug-in. handle checks the request type, gets an instance and visits the
 * command with a Handler made for that one visit. Commands of the same form share the private
 * helpers, which make the call or finish a page of tracks. Scoping changes the lifted record in
 * place, so it must come after the lift and before the record is moved into the response.
 */
#include "native/api/plugin/adapters/content_resolver/content_resolver.h"

#include "native/api/plugin/adapters/call.h"
#include "native/api/plugin/adapters/content_resolver/codec.h"
#include "native/api/plugin/adapters/scoped_ids.h"

namespace corvane::native::plugin {

namespace {

using namespace content_resolver;
using bindings::call_for_ok;
using bindings::lift_list;
using CR = ContentResolverCommand;

// std::visit needs an overload for each command, so a new command does not compile until it is
// handled here.
class Handler {
 public:
  Handler(const wasm::Instance& instance, std::string_view plugin_id)
      : instance_(instance), scope_(plugin_id, IdScope::Empty::Scoped) {}

  // The request's id goes to the plug-in as it stands; only the answer is scoped.
  Lifted<PluginResponse> operator()(const CR::GetTrackDetails& c) const {
    CORVANE_LIFT(payload, by_id("get-track-details", c.id));
    CORVANE_LIFT(track, lift_track(payload));
    scope_.track(track);
    return PluginResponse::TrackDetails{std::move(track)};
  }

  // scope_.album is given the summary alone, so the page of tracks needs its own pass.
  Lifted<PluginResponse> operator()(const CR::GetAlbumDetails& c) const {
    CORVANE_LIFT(payload, by_id("get-album-details", c.id));
    CORVANE_LIFT(details, lift_album_details(payload));
    scope_.album(details.summary);
    scope_tracks(details.tracks.items);
    return PluginResponse::AlbumDetails{std::move(details)};
  }

  // Ids sit in four places here: the summary, the top tracks, the albums and the related artists.
  // A further list in ArtistDetails would need its own loop.
  Lifted<PluginResponse> operator()(const CR::GetArtistDetails& c) const {
    CORVANE_LIFT(payload, by_id("get-artist-details", c.id));
    CORVANE_LIFT(details, lift_artist_details(payload));
    scope_.artist(details.summary);
    scope_tracks(details.top_tracks);
    for (auto& album : details.albums.items) scope_.album(album);
    for (auto& artist : details.related_artists) scope_.artist(artist);
    return PluginResponse::ArtistDetails{std::move(details)};
  }

  Lifted<PluginResponse> operator()(const CR::GetPlaylistDetails& c) const {
    CORVANE_LIFT(payload, by_id("get-playlist-details", c.id));
    CORVANE_LIFT(details, lift_playlist_details(payload));
    scope_.playlist(details.summary);
    scope_tracks(details.tracks.items);
    return PluginResponse::PlaylistDetails{std::move(details)};
  }

  // There is no scoping step, because the lifted stream fields include no id.
  Lifted<PluginResponse> operator()(const CR::GetStreams& c) const {
    CORVANE_LIFT(payload, by_id("get-streams", c.id));
    CORVANE_LIFT(streams, lift_list(payload, lift_stream_source));
    return PluginResponse::Streams{std::move(streams)};
  }

  Lifted<PluginResponse> operator()(const CR::Search& c) const {
    CORVANE_LIFT(payload, call_for_ok(instance_, exported_calls(), "search",
                                      {Value::string(c.query), lower_search_filter(c.filter),
                                       bindings::lower_option_string(c.page_token)}));
    CORVANE_LIFT(page, lift_paged_media_items(payload));
    for (auto& item : page.items) scope_.item(item);
    return PluginResponse::Search{std::move(page)};
  }

  Lifted<PluginResponse> operator()(const CR::MoreAlbumTracks& c) const {
    return more_tracks("more-album-tracks", c.id, c.page_token);
  }

  Lifted<PluginResponse> operator()(const CR::MoreArtistAlbums& c) const {
    CORVANE_LIFT(payload, by_two("more-artist-albums", c.id, c.page_token));
    CORVANE_LIFT(page, lift_paged_albums(payload));
    for (auto& album : page.items) scope_.album(album);
    return PluginResponse::MoreAlbums{std::move(page)};
  }

  Lifted<PluginResponse> operator()(const CR::MorePlaylistTracks& c) const {
    return more_tracks("more-playlist-tracks", c.id, c.page_token);
  }

  // by_two does not fit, since the token is optional here and must be sent as an option value, not
  // as a plain string.
  Lifted<PluginResponse> operator()(const CR::GetRadioTracks& c) const {
    CORVANE_LIFT(payload,
                 call_for_ok(instance_, exported_calls(), "get-radio-tracks",
                             {Value::string(c.id), bindings::lower_option_string(c.page_token)}));
    return tracks_page(payload);
  }

  Lifted<PluginResponse> operator()(const CR::GetHomeSections&) const {
    CORVANE_LIFT(payload, call_for_ok(instance_, exported_calls(), "get-home-sections", {}));
    CORVANE_LIFT(sections, lift_list(payload, lift_section));
    // A section's own id names a place on the home page, not an item: it stays as it is.
    for (auto& section : sections)
      for (auto& item : section.items) scope_.item(item);
    return PluginResponse::HomeSections{std::move(sections)};
  }

  // The payload is a bare list, so no token for a further page comes back with the items.
  Lifted<PluginResponse> operator()(const CR::LoadMore& c) const {
    CORVANE_LIFT(payload, by_two("load-more", c.id, c.more_link));
    CORVANE_LIFT(items, lift_list(payload, lift_media_item));
    for (auto& item : items) scope_.item(item);
    return PluginResponse::LoadMoreItems{std::move(items)};
  }

  // Segments come from elsewhere; the plug-in is not asked.
  Lifted<PluginResponse> operator()(const CR::GetSegmentsForTrack&) const {
    // Counts as a success, so the caller gets a Segments response and not an error.
    return PluginResponse::Segments{};
  }

 private:
  // call_for_ok hands back the ok payload, so the lifts never deal with the wrapper that
  // result_type adds to the signature.
  Lifted<Value> by_id(std::string_view function, const std::string& id) const {
    return call_for_ok(instance_, exported_calls(), function, {Value::string(id)});
  }

  Lifted<Value> by_two(std::string_view function, const std::string& first,
                       const std::string& second) const {
    return call_for_ok(instance_, exported_calls(), function,
                       {Value::string(first), Value::string(second)});
  }

  Lifted<PluginResponse> more_tracks(std::string_view function, const std::string& id,
                                     const std::string& token) const {
    CORVANE_LIFT(payload, by_two(function, id, token));
    return tracks_page(payload);
  }

  // Shared end of the album, playlist and radio commands; even a first radio page is therefore
  // answered as MoreTracks.
  Lifted<PluginResponse> tracks_page(const Value& payload) const {
    CORVANE_LIFT(page, lift_paged_tracks(payload));
    scope_tracks(page.items);
    return PluginResponse::MoreTracks{std::move(page)};
  }

  // Takes the vector by non-const reference because the tracks are changed where they stand.
  void scope_tracks(std::vector<Track>& tracks) const {
    for (auto& track : tracks) scope_.track(track);
  }

  // Borrowed from on_instance for the length of its callback, so a Handler must not be kept after
  // the visit.
  const wasm::Instance& instance_;
  IdScope scope_;
};

}  // namespace

std::expected<PluginResponse, PluginError> ContentResolverAdapter::handle(PluginRequest request) {
  // Null for a request of another adapter type, which is refused before an instance is asked for.
  const auto* mine = std::get_if<PluginRequest::ContentResolver>(&request);
  if (!mine) return std::unexpected(invalid_request_type(kType, request));
  return on_instance([&](const wasm::Instance& instance) {
    return std::visit(Handler(instance, id()), mine->value);
  });
}

std::expected<std::unique_ptr<PluginAdapter>, PluginError> load_content_resolver_plugin(
    std::string plugin_id, std::string wasm_path, EngineRef engine) {
  return load_world<ContentResolverAdapter, ContentResolverHostImpl>(
      std::move(plugin_id), std::move(wasm_path), std::move(engine));
}

}  // namespace corvane::native::plugin

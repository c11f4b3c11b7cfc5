/*
 * Plain value types that hold a content resolver's answers. MediaItem is a tagged union over the
 * four summary kinds, and the paged structs, the details structs and Section build on it and on
 * the shared model types by value. A details struct holds its lists beside the summary, so a whole
 * answer can be moved or compared as one object.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/api/plugin/models.h"

// The answers of a content-resolver plug-in, in the shape the app receives them.
namespace corvane::native::plugin {

// Gives each alternative of MediaItem a wrapper type with its own name, so a case is picked by
// type and not by position.
struct MediaItemCases {
  struct Track {
    // The namespace is spelled out because inside this struct plain Track means the wrapper
    // itself.
    plugin::Track value;
    bool operator==(const Track&) const = default;
  };
  struct Album {
    AlbumSummary value;
    bool operator==(const Album&) const = default;
  };
  struct Artist {
    ArtistSummary value;
    bool operator==(const Artist&) const = default;
  };
  struct Playlist {
    PlaylistSummary value;
    bool operator==(const Playlist&) const = default;
  };
};

// Inheriting the cases makes names such as MediaItem::Track usable, and the inherited constructors
// let a wrapper convert straight into an item.
struct MediaItem : MediaItemCases,
                   std::variant<MediaItemCases::Track, MediaItemCases::Album,
                                MediaItemCases::Artist, MediaItemCases::Playlist> {
  using Base = variant;
  using Base::Base;
  // The casts select the variant's own comparison; comparing two MediaItem objects without them
  // would call this operator again without end.
  bool operator==(const MediaItem& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

struct PagedTracks {
  std::vector<Track> items;
  std::optional<std::string> next_page_token;
  bool operator==(const PagedTracks&) const = default;
};

struct PagedAlbums {
  std::vector<AlbumSummary> items;
  std::optional<std::string> next_page_token;
  bool operator==(const PagedAlbums&) const = default;
};

struct PagedMediaItems {
  std::vector<MediaItem> items;
  std::optional<std::string> next_page_token;
  bool operator==(const PagedMediaItems&) const = default;
};

struct AlbumDetails {
  AlbumSummary summary;
  PagedTracks tracks;
  std::optional<std::string> description;
  bool operator==(const AlbumDetails&) const = default;
};

struct ArtistDetails {
  ArtistSummary summary;
  std::vector<Track> top_tracks;
  PagedAlbums albums;
  std::vector<ArtistSummary> related_artists;
  std::optional<std::string> description;
  bool operator==(const ArtistDetails&) const = default;
};

struct PlaylistDetails {
  PlaylistSummary summary;
  PagedTracks tracks;
  std::optional<std::string> description;
  bool operator==(const PlaylistDetails&) const = default;
};

// News is part of the app's vocabulary; no plug-in answer produces it.
enum class CardType { Carousel, Grid, Vlist, News };

struct Section {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle;
  CardType card_type = CardType::Carousel;
  std::vector<MediaItem> items;
  std::optional<std::string> more_link;
  bool operator==(const Section&) const = default;
};

}  // namespace corvane::native::plugin

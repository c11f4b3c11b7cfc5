/*
 * Values a suggestion answer is made of: a Suggestion is either a query text or an entity with
 * optional artwork.
 */
#pragma once

#include <optional>
#include <string>
#include <variant>

// The answers of a search-suggestion plug-in.
namespace corvane::native::plugin {

enum class EntityType { Track, Album, Artist, Playlist, Genre, Unknown };

struct SuggestionArtwork {
  std::string url;
  std::optional<std::string> url_low;
  bool operator==(const SuggestionArtwork&) const = default;
};

struct EntitySuggestion {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle;
  // A default-made entity counts as a Track, not as Unknown, so the kind has to be set explicitly.
  EntityType entity_type = EntityType::Track;
  std::optional<SuggestionArtwork> artwork;
  bool operator==(const EntitySuggestion&) const = default;
};

// Kept in a base of its own so that the cases are complete before the variant is formed and can be
// written as Suggestion::Query and Suggestion::Entity.
struct SuggestionCases {
  struct Query {
    std::string value;
    bool operator==(const Query&) const = default;
  };
  struct Entity {
    EntitySuggestion value;
    bool operator==(const Entity&) const = default;
  };
};

struct Suggestion : SuggestionCases, std::variant<SuggestionCases::Query, SuggestionCases::Entity> {
  using Base = variant;
  using Base::Base;
  // The casts select the variant's own comparison: different cases are unequal, equal cases
  // compare their values.
  bool operator==(const Suggestion& other) const {
    return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
  }
};

}  // namespace corvane::native::plugin

/*
 * Plain value types with no behaviour beyond memberwise equality. An activity contains its
 * progress and buttons and a status contains its user, so comparing two outer records compares
 * everything beneath them. An empty optional means that nothing was given, which is not equal to
 * an empty string.
 */
#pragma once

// The records of the presence client that cross the bridge: what the app wants shown, and the
// connection status it is told about.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::native::discord {

enum class DiscordActivityKind { listening, playing, watching };

enum class DiscordStatusDisplay { appName, state, details };

enum class DiscordConnectionState { idle, connecting, connected, notFound, error };

struct DiscordProgress {
  // Milliseconds in 32 bits reach about 49.7 days.
  std::uint32_t position_ms = 0;
  std::optional<std::uint32_t> duration_ms;

  // The position counts, so two activities that differ only in position_ms, say 1000 and 2000, are
  // unequal.
  bool operator==(const DiscordProgress&) const = default;
};

struct DiscordButton {
  std::string label;
  std::string url;

  bool operator==(const DiscordButton&) const = default;
};

struct DiscordActivity {
  DiscordActivityKind kind = DiscordActivityKind::listening;
  DiscordStatusDisplay status_display = DiscordStatusDisplay::appName;
  std::string details;
  std::optional<std::string> details_url;
  std::optional<std::string> state;
  std::optional<std::string> state_url;
  std::optional<std::string> large_image;
  std::optional<std::string> large_text;
  std::optional<std::string> large_url;
  std::optional<std::string> small_image;
  std::optional<std::string> small_text;
  std::optional<DiscordProgress> progress;
  // Order matters for equality: the same two buttons swapped make a different activity.
  std::vector<DiscordButton> buttons;

  bool operator==(const DiscordActivity&) const = default;
};

struct DiscordUser {
  std::string id;
  std::string username;
  std::optional<std::string> global_name;
  std::optional<std::string> avatar;

  bool operator==(const DiscordUser&) const = default;
};

struct DiscordStatus {
  // A default status is idle, with no user, message or delay.
  DiscordConnectionState state = DiscordConnectionState::idle;
  std::optional<DiscordUser> user;
  std::optional<std::string> message;
  // The retry delay in seconds.
  std::optional<std::uint32_t> code;

  bool operator==(const DiscordStatus&) const = default;
};

}  // namespace corvane::native::discord

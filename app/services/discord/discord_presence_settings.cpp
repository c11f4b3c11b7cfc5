/*
 * Converts the user's presence choices to and from their stored JSON text, and derives changed
 * copies and a hash from them. The two name tables serve both directions: memberName indexes them
 * by enum value for writing, and fromJson turns a matching position back into the enum value.
 * Reading starts from default settings and replaces what it can read, so damaged text still gives
 * usable settings.
 */
#include "app/services/discord/discord_presence_settings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <array>
#include <functional>

namespace corvane::app::discord {

namespace {

// The position in each table is the enumerator's numeric value, so reordering or inserting here
// would change what stored text means: "hide" at index 2 has to stay DiscordPausedBehavior::hide.
constexpr std::array<const char*, 3> kStatusNames{"appName", "state", "details"};
constexpr std::array<const char*, 3> kPausedNames{"keep", "hideAfterDelay", "hide"};

bool discordPresenceSettingsFlag(const QJsonObject& object, const char* key) {
  // A missing key gives an undefined value, which is not a bool, so it counts as true. So does a
  // wrong type, such as "false" in quotes.
  const auto value = object.value(QLatin1String(key));
  return value.isBool() ? value.toBool() : true;
}

void discordPresenceSettingsCombine(std::size_t& seed, std::size_t value) {
  // The old seed takes part in the mix, so the order in which fields are combined matters.
  seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

QString memberName(DiscordPausedBehavior value) {
  return QLatin1String(kPausedNames[static_cast<std::size_t>(value)]);
}

QString memberName(DiscordStatusDisplay value) {
  return QLatin1String(kStatusNames[static_cast<std::size_t>(value)]);
}

DiscordPresenceSettings DiscordPresenceSettings::copyWith(const Changes& changes) const {
  DiscordPresenceSettings next = *this;
  next.enabled = changes.enabled.value_or(enabled);
  next.statusDisplay = changes.statusDisplay.value_or(statusDisplay);
  next.whenPaused = changes.whenPaused.value_or(whenPaused);
  next.showArtwork = changes.showArtwork.value_or(showArtwork);
  next.showProgress = changes.showProgress.value_or(showProgress);
  next.showLinks = changes.showLinks.value_or(showLinks);
  next.shareLocalFiles = changes.shareLocalFiles.value_or(shareLocalFiles);
  return next;
}

QString DiscordPresenceSettings::toJson() const {
  // Written by hand so the members keep their documented order.
  auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
  // The multi-argument arg fills all placeholders in one pass. The values are only true, false and
  // fixed member names, so nothing needs JSON escaping.
  return QStringLiteral(
             "{\"enabled\":%1,\"statusDisplay\":\"%2\",\"whenPaused\":\"%3\",\"showArtwork\":%4,"
             "\"showProgress\":%5,\"showLinks\":%6,\"shareLocalFiles\":%7}")
      .arg(b(enabled), memberName(statusDisplay), memberName(whenPaused), b(showArtwork),
           b(showProgress), b(showLinks), b(shareLocalFiles));
}

DiscordPresenceSettings DiscordPresenceSettings::fromJson(const QString& text) {
  QJsonParseError error{};
  const auto document = QJsonDocument::fromJson(text.toUtf8(), &error);
  DiscordPresenceSettings settings;
  // Empty text, a syntax error or a top-level array ends here with every default.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return settings;
  const QJsonObject object = document.object();
  settings.enabled = discordPresenceSettingsFlag(object, "enabled");
  settings.showArtwork = discordPresenceSettingsFlag(object, "showArtwork");
  settings.showProgress = discordPresenceSettingsFlag(object, "showProgress");
  settings.showLinks = discordPresenceSettingsFlag(object, "showLinks");
  settings.shareLocalFiles = discordPresenceSettingsFlag(object, "shareLocalFiles");
  const auto status = object.value(QStringLiteral("statusDisplay"));
  for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
    // The match is exact and case-sensitive: "State" matches nothing and leaves the default
    // appName.
    if (status.isString() && status.toString() == QLatin1String(kStatusNames[i])) {
      settings.statusDisplay = static_cast<DiscordStatusDisplay>(i);
    }
  }
  const auto paused = object.value(QStringLiteral("whenPaused"));
  for (std::size_t i = 0; i < kPausedNames.size(); ++i) {
    if (paused.isString() && paused.toString() == QLatin1String(kPausedNames[i])) {
      settings.whenPaused = static_cast<DiscordPausedBehavior>(i);
    }
  }
  return settings;
}

std::size_t DiscordPresenceSettings::hashCode() const {
  // Has to cover the same fields as operator==, since the service puts this hash into its send key
  // to notice changed settings.
  std::size_t seed = 0;
  discordPresenceSettingsCombine(seed, std::hash<bool>{}(enabled));
  discordPresenceSettingsCombine(seed, std::hash<int>{}(static_cast<int>(statusDisplay)));
  discordPresenceSettingsCombine(seed, std::hash<int>{}(static_cast<int>(whenPaused)));
  discordPresenceSettingsCombine(seed, std::hash<bool>{}(showArtwork));
  discordPresenceSettingsCombine(seed, std::hash<bool>{}(showProgress));
  discordPresenceSettingsCombine(seed, std::hash<bool>{}(showLinks));
  discordPresenceSettingsCombine(seed, std::hash<bool>{}(shareLocalFiles));
  return seed;
}

}  // namespace corvane::app::discord

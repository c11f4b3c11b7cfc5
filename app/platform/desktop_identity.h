#pragma once

#include <QIcon>
#include <QString>

namespace corvane::app::platform {

// How the desktop knows the program: the name of its desktop entry (without ".desktop"), which
// is also its icon's name and its metadata id, and the name it shows.
inline constexpr const char* kDesktopAppId = "io.github.corvanex.CorvaneAudio";
inline constexpr const char* kDisplayName = "Corvane";

// The program's icon at every size it ships, read from the icon folders under `assetsFolder`.
QIcon appIcon(const QString& assetsFolder);

// Ties the windows to the desktop entry and gives them the program's icon.
void applyDesktopIdentity();

}  // namespace corvane::app::platform

#pragma once

// The small pieces the search page's parts share: the app's fonts and tints.

#include <QColor>
#include <QFont>

#include "app/core/theme/app_theme.h"

namespace corvane::app::search_kit {

// Fonts and tints come from the app's tokens.
using ::corvane::app::pixelFont;
using ::corvane::app::withAlpha;

}  // namespace corvane::app::search_kit

#pragma once

// The looks the settings pages share: colours taken from the app's theme, and the type sizes
// and shapes of the setting rows, so that every page draws them alike.

#include <QColor>
#include <QFont>
#include <QScrollArea>
#include <QWidget>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/corvane_dialog.h"

namespace corvane::app::settings_style {

inline const QColor accent = AppColors::accent;
inline const QColor background = AppColors::background;
inline const QColor text = dialog_colors::secondary;
inline const QColor destructive = dialog_colors::destructive;
inline const QColor warning = AppColors::warning;
inline const QColor sheet = dialog_colors::surface;

// The faint fill and border of cards, boxes and unchosen chips.
inline QColor faintFill() { return withAlpha(text, 0.04); }
inline QColor faintBorder() { return withAlpha(text, 0.08); }

// The setting rows' parts, each at one of the app's type sizes.
inline constexpr int rowTitlePx = AppTextSizes::large;
inline constexpr int rowSubtitlePx = AppTextSizes::small;
inline constexpr int headerPx = AppTextSizes::caption;
inline constexpr int infoPx = AppTextSizes::small;
inline constexpr int pageTitlePx = AppTextSizes::sectionTitle;
inline constexpr int hubTitlePx = AppTextSizes::body;
inline constexpr int hubSubtitlePx = AppTextSizes::caption;
inline constexpr int chipPx = AppTextSizes::small;
inline constexpr int cardTitlePx = AppTextSizes::body;
inline constexpr int cardSubtitlePx = AppTextSizes::caption;
inline constexpr int sheetTitlePx = AppTextSizes::sectionTitle;
inline constexpr int smallPx = AppTextSizes::caption;

inline constexpr int cardRadius = 20;
inline constexpr int maxPageWidth = 640;

// The widget's font at a size and weight.
inline QFont fontOf(const QWidget* widget, int px, QFont::Weight weight = QFont::Normal) {
  QFont font = widget->font();
  font.setPixelSize(px);
  font.setWeight(weight);
  return font;
}

using corvane::app::clearScrollBackground;

}  // namespace corvane::app::settings_style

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

inline QColor withOpacity(QColor color, qreal opacity) {
  return dialog_colors::withOpacity(color, opacity);
}
// The faint fill and border of cards, boxes and unchosen chips.
inline QColor faintFill() { return withOpacity(text, 0.04); }
inline QColor faintBorder() { return withOpacity(text, 0.08); }

// Type sizes in pixels.
inline constexpr int rowTitlePx = 16;
inline constexpr int rowSubtitlePx = 13;
inline constexpr int headerPx = 12;
inline constexpr int infoPx = 13;
inline constexpr int pageTitlePx = 20;
inline constexpr int hubTitlePx = 15;
inline constexpr int hubSubtitlePx = 12;
inline constexpr int chipPx = 13;
inline constexpr int cardTitlePx = 15;
inline constexpr int cardSubtitlePx = 12;
inline constexpr int sheetTitlePx = 22;
inline constexpr int smallPx = 12;

inline constexpr int cardRadius = 20;
inline constexpr int maxPageWidth = 640;

// The widget's font at a size and weight.
inline QFont fontOf(const QWidget* widget, int px, QFont::Weight weight = QFont::Normal) {
  QFont font = widget->font();
  font.setPixelSize(px);
  font.setWeight(weight);
  return font;
}

// A scroll area that shows the page behind it rather than a fill of its own.
inline void clearScrollBackground(QScrollArea* area) {
  area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  area->viewport()->setAutoFillBackground(false);
  if (QWidget* content = area->widget()) {
    if (content->objectName().isEmpty()) content->setObjectName(QStringLiteral("scrollContent"));
    content->setStyleSheet(
        QStringLiteral("#%1 { background: transparent; }").arg(content->objectName()));
  }
}

}  // namespace corvane::app::settings_style

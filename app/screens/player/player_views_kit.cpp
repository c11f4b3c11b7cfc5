#include "app/screens/player/player_views_kit.h"

#include <QLabel>

#include "app/core/theme/app_theme.h"
#include "app/screens/widgets/elided_text.h"

namespace corvane::app::player_views {

QLabel* viewLabel(const QString& name, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFont(pixelFont(pixelSize, weight));
  // A style sheet, not the palette: the pages' style sheets would override a palette.
  label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(color)));
  return label;
}

ElidedText* viewLine(const QString& name, int pixelSize, QFont::Weight weight, const QColor& color,
                     QWidget* parent) {
  auto* line = new ElidedText(QString(), pixelSize, weight, color, 1, parent);
  line->setObjectName(name);
  return line;
}

void setElidedText(ElidedText* line, const QString& text) {
  line->setText(text);
  line->setToolTip(text);
}

}  // namespace corvane::app::player_views

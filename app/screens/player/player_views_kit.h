#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace corvane::app {
class ElidedText;
}

// Small pieces the lyrics, lyrics search and equaliser pages share.
namespace corvane::app::player_views {

// A label in the app's font and that colour.
QLabel* viewLabel(const QString& name, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent);
// A line of text in the app's font and that colour, shortened with an ellipsis when it does not
// fit; setElidedText gives it its text, whole in its tooltip.
ElidedText* viewLine(const QString& name, int pixelSize, QFont::Weight weight, const QColor& color,
                     QWidget* parent);
void setElidedText(ElidedText* line, const QString& text);

}  // namespace corvane::app::player_views

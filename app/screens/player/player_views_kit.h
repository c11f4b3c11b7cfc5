#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// Small pieces the lyrics, lyrics search and equaliser pages share.
namespace corvane::app::player_views {

// A label in the app's font and that colour; `elide` keeps it on one line, shortened with an
// ellipsis when it does not fit.
QLabel* viewLabel(const QString& name, int pixelSize, QFont::Weight weight, const QColor& color,
                  QWidget* parent, bool elide = false);
// The one-line text of an eliding label (the whole text, whatever is shown).
void setElidedText(QLabel* label, const QString& text);

}  // namespace corvane::app::player_views

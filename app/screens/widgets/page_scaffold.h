#pragma once

// The frame every page is built in: its scroll area and its centred column. A page makes these
// here rather than setting up its own, so every page scrolls, clips and centres the same way; a
// sheet's or dialog's scrolling body is a page scroll area too, a row scrolled sideways a strip.

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvane::app {

// A page's scroll area under `parent`: no frame, the content as wide as the viewport and never
// scrolled sideways, the page's own surface showing through. `content`, when given, becomes its
// widget; a page whose content must be made under the area first passes it to setPageContent.
QScrollArea* pageScrollArea(QWidget* parent, QWidget* content = nullptr);

// Puts `content` in `area` (replacing what it held) with the page's surface showing through.
void setPageContent(QScrollArea* area, QWidget* content);

// A row of chips or actions under `parent` scrolled sideways, `height` tall, holding `content`:
// no frame, no scroll bar (a bar under the chips would read as an underline of theirs), never
// scrolled up or down, the surface showing through, and the content never narrower than its
// size hint (its items keep their full width and the row scrolls). It scrolls by dragging and
// by the wheel, the wheel's turn taken sideways until the row's end, and the page's beyond it.
QScrollArea* stripScrollArea(QWidget* parent, QWidget* content, int height);

// Lays `host` out as one column at most `maxWidth` wide, centred in whatever width the host is
// given, `outer` from the host's edges. The column is as tall as the host unless `align` puts it
// at its own height at the top (Qt::AlignTop) or the middle (Qt::AlignVCenter). Returns the
// column's own layout, without margins or spacing, for the page's rows; the column widget is
// its parentWidget().
QVBoxLayout* centredColumn(QWidget* host, int maxWidth, QMargins outer = {},
                           Qt::Alignment align = {});

}  // namespace corvane::app

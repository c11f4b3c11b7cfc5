#pragma once

#include <QStringList>

class QWidget;

namespace corvane::gallery {

// What a person sees at once in a window, found in the widgets shown in it:
// - text that does not fit: a word-wrapped label whose height for its width is more than its
//   height, a label whose text is wider than the label, and any text a widget paints partly
//   outside itself or outside an ancestor that does not scroll it there, and letters whose
//   strokes (marks above or below them too) are cut at the top or bottom;
// - a text a one-line place shows (named in one table in fit_check.cpp: the player's titles and
//   links) that goes on to a second line, or shows less than its whole text without ending in
//   an ellipsis;
// - text painted over the text of another widget;
// - a child lying partly outside its parent, where the parent is not a scroll area's content;
// - a control (a button, a field, a slider) lying mostly where no scroll area brings it in;
// - text that stands out too little from what is painted behind it, in the window's picture.
// Every widget's own painting is recorded, so texts that widgets paint themselves are measured
// too, cut where the painting clips them (elided text fits; a watermark, text a tenth as strong
// as the rest, is not text to read);
// the few widgets that fit what they hold another way than eliding, wrapping or scrolling are
// named in one table in fit_check.cpp.
// Each fault is one line naming the widget (object name or class) and its text.
QStringList textFitFaults(QWidget* window);

}  // namespace corvane::gallery

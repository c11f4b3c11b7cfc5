#pragma once

// Answering Qt's own file dialog as a user does, for the journeys and the gallery alike.

#include <QString>
#include <functional>

class QFileDialog;

namespace corvane::app::testing {

// The file dialog of Qt's own on show, or null.
QFileDialog* shownFileDialog();

// Answers the next file dialog of Qt's own with `path`, as a user pastes a path into its name
// field and presses Return, and makes sure the dialog closed, accepted, with that path as its
// one chosen file. Pickers run their own loop inside the click that opens them, so the answer is
// asked for before that click and given from inside that loop.
// When no dialog shows within `limitMs`, or it has no name field, stays open after Return or
// closes with anything else, `fault` is told what was seen and a dialog still open is rejected,
// so that the loop waiting on it ends.
void answerNextFileDialog(const QString& path, int limitMs,
                          std::function<void(const QString& fault)> fault);

}  // namespace corvane::app::testing

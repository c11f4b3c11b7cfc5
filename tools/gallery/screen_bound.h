#pragma once

#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QWidget;

namespace corvane::gallery {

// The dialog windows and the menu shown in the application (each may run a loop of its own
// inside the step that opened it), described: "an unanswered file dialog "Open"", "the dialog
// "backupPreview"", "a menu".
QStringList shownWindows();

// Closes those windows, rejecting each dialog however it takes a rejection: every loop of their
// own ends. What it closed, described.
QStringList closeShownWindows();

// A bound on one step of the walk (a screen opened and pictured, or closed again): a step that
// cannot end, most often one held in a dialog's own loop, becomes one fault naming the step and
// what it waited for, and the walk goes on.
// When `limitMs` passes before the bound is destroyed, `fault` is told "STEP: did not end within
// N s, waiting on ..." with the windows shown, the sheet or dialog on top over `host` and what
// `waitingFor` says (the step's own wait, or nothing); then every window shown is closed, and
// from then on `expired()` is true, so the step's waits end at once, and any window the rest of
// the step opens is closed as it shows.
class ScreenBound {
 public:
  ScreenBound(QString step, int limitMs, const QWidget* host, std::function<QString()> waitingFor,
              std::function<void(const QString& fault)> fault);
  ScreenBound(const ScreenBound&) = delete;
  ScreenBound& operator=(const ScreenBound&) = delete;

  bool expired() const { return expired_; }

 private:
  void expire();

  QString step_;
  int limitMs_;
  const QWidget* host_;
  std::function<QString()> waitingFor_;
  std::function<void(const QString&)> fault_;
  bool expired_ = false;
  QTimer timer_;
};

}  // namespace corvane::gallery

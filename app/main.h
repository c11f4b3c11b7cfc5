#pragma once

#include <QCoroTask>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "app/services/bootstrap.h"

namespace corvane::app {

// The app module's start: the window, then the guarded start-up (media backend, bootstrap, the
// player), then the app inside the window, or the start-up failure screen when that failed.
// Runs the event loop and returns the exit code. `arguments` come without the program path.
int main(const QStringList& arguments);

class MainWindow;

// The whole start inside `frame`: the window's own set-up, then startApp; the frame then shows
// what startApp answered.
QCoro::Task<> runStartUp(MainWindow* frame, QStringList arguments);

// The guarded part of the start-up; answers what the window shows: the root app, or the failure
// screen with the error's text after printing "Application startup failed: " with the error.
QCoro::Task<std::unique_ptr<QWidget>> startApp(QStringList arguments, BootstrapSteps steps);

}  // namespace corvane::app

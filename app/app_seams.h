#pragma once

namespace corvane::app {

// Gives the app's seams (the process-wide hooks through which one module reaches what another
// builds) their values for the running program, all in one place. The start-up calls it first;
// tests leave it out and put their own values in, or call it to run with the app's own.
//
// Set here: the root's first-start overlays and the plug-in bootstrap's done flag (MyApp), the
// player the tray follows (DesktopTray), and the full player the keyboard's player keys act on
// (KeyboardShortcutsHandler). Seams whose standard value needs nothing outside their module
// keep it as their default: the tray's Qt backend, the root's backup import flow, the router's
// shell.
void installAppSeams();
// Gives every seam installAppSeams sets the value it had before: for a test that installed them,
// so that the next test finds the process as it was.
void removeAppSeams();

}  // namespace corvane::app

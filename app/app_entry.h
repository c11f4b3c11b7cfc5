#pragma once

// The app module's entry point, called by the program once Qt's application object exists.
// `argv` holds the command-line arguments in order, without the program name. Runs the event
// loop and returns the process's exit code.
extern "C" __attribute__((visibility("default"))) int corvane_app_main(int argc,
                                                                       const char* const* argv);

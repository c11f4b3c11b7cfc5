// The events tests build the app's root as the start-up tests do, in the same widget
// application environment.
#include "tests/app/startup/startup_environment.cpp"

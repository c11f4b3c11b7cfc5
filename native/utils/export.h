#pragma once

// Marks a function that the shared native library exports to the app module. Everything else
// in the library is hidden.
#define CORVANE_NATIVE_EXPORT extern "C" __attribute__((visibility("default")))

// A component with neither imports nor exports.
#include "plugin_guest.h"

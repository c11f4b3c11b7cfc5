// A component that exports an interface no world knows, and nothing of its own world.
#include "plugin_guest.h"

EXPORT("component:content-resolver/extras#ping") void* ping(void) { __builtin_trap(); }

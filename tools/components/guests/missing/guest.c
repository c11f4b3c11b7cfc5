// Imports an interface the test host never defines.
#include "guest.h"

IMPORT("test:missing/absent", "ping") uint32_t absent_ping(void);

EXPORT("test:missing/api#ping") uint32_t ping(void) { return absent_ping(); }

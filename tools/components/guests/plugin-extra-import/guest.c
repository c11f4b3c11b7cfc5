// A content-resolver component that imports storage-delete, which only the lyrics and
// search-suggestion worlds offer.
#define UTILS "component:content-resolver/utils"
#define HAS_STORAGE_DELETE
#include "plugin_guest.h"

EXPORT("touch") uint32_t touch(void) { return host_storage_delete("k", 1); }

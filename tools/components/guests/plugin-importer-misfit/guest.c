// A content importer whose can-handle-url answers a result instead of a bare bool and whose
// collection kind has a third case; it has no get-tracks. Never called: the bodies only trap.
#include "plugin_guest.h"

#define API "component:content-importer/importer#"

EXPORT(API "can-handle-url") void* can_handle_url(const char* p, uint32_t n) { __builtin_trap(); }
EXPORT(API "get-collection-info") void* get_collection_info(const char* p, uint32_t n) {
  __builtin_trap();
}

// A content-resolver component that imports storage-get with a plain string result instead of
// an option of string.
#define UTILS "component:content-resolver/utils"
#include "plugin_guest.h"

IMPORT("storage-get") void storage_get_text(const char* key, uint32_t key_len, str_t* out);

EXPORT("touch") uint32_t touch(void) {
  str_t out;
  storage_get_text("k", 1, &out);
  return out.len;
}

// Imports test:values/host "text" with types the values host does not give it.
#include "guest.h"

IMPORT("test:values/host", "text") uint32_t host_text(const char* ptr, uint32_t len);

EXPORT("test:values/api#text-length") uint32_t text_length(const char* ptr, uint32_t len) {
  return host_text(ptr, len);
}

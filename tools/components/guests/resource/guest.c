// Exports a resource type, which a host may describe but not instantiate.
#include "guest.h"

IMPORT("[export]test:handles/api", "[resource-new]counter") uint32_t counter_new(uint32_t rep);

EXPORT("test:handles/api#[constructor]counter") uint32_t counter_constructor(uint32_t start) {
  return counter_new(start);
}

EXPORT("test:handles/api#[method]counter.get") uint32_t counter_get(uint32_t rep) { return rep; }

EXPORT("test:handles/api#[dtor]counter") void counter_dtor(uint32_t rep) {}

// Shared glue of the test guests: freestanding C for wasm32 with no libc and no WASI. Every
// call's memory comes from one arena that the post-return functions reset, so a guest never
// grows without bound however often it is called.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define EXPORT(name) __attribute__((export_name(name)))
#define IMPORT(module, name) __attribute__((import_module(module), import_name(name)))

extern unsigned char __heap_base;

static uintptr_t arena_top;

static uintptr_t arena_base(void) { return (uintptr_t)&__heap_base; }

static void arena_reset(void) { arena_top = arena_base(); }

// Set by a guest that wants its next allocation to answer a pointer outside its memory.
static int realloc_broken;

EXPORT("cabi_realloc")
void* cabi_realloc(void* old, size_t old_size, size_t align, size_t new_size) {
  if (realloc_broken) {
    realloc_broken = 0;
    return (void*)(uintptr_t)0xfffffff0u;
  }
  if (arena_top == 0) arena_reset();
  uintptr_t p = (arena_top + align - 1) & ~(uintptr_t)(align - 1);
  uintptr_t end = p + new_size;
  uintptr_t limit = __builtin_wasm_memory_size(0) * 65536;
  if (end > limit) {
    size_t pages = (end - limit + 65535) / 65536;
    if (__builtin_wasm_memory_grow(0, pages) == (size_t)-1) __builtin_trap();
  }
  arena_top = end;
  if (old && old_size) __builtin_memcpy((void*)p, old, old_size < new_size ? old_size : new_size);
  return (void*)p;
}

// What strings and lists look like in memory and in flat form.
typedef struct {
  const char* ptr;
  uint32_t len;
} string_t;
_Static_assert(sizeof(string_t) == 8 && _Alignof(string_t) == 4, "string layout");

typedef struct {
  void* ptr;
  uint32_t len;
} list_t;
_Static_assert(sizeof(list_t) == 8, "list layout");

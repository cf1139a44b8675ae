// Hooks the tests use to reach failure paths; not exported from the library.
#ifndef WENDAL_TESTHOOKS_H
#define WENDAL_TESTHOOKS_H

#include <stddef.h>

// Replaces the allocator of handles and state blocks (null restores malloc).
void WendalSetAllocatorForTest(void *(*alloc)(size_t));

#endif

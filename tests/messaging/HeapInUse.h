// How many bytes the program's heap holds now, for tests of what a message costs.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_TEST_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_TEST_HEAP_ASAN 1
#endif
#endif

#ifdef ORV_TEST_HEAP_ASAN
// The sanitizer's allocator keeps its own count (gcc ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace orvtest {

// Bytes handed out by the heap and not yet freed, from every thread.
inline size_t HeapInUse() {
#ifdef ORV_TEST_HEAP_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace orvtest

#ifndef KSMEND_RUN_HEAP_H
#define KSMEND_RUN_HEAP_H

#include <algorithm>
#include <cstddef>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace ksmend {

// Buffers of up to `largest` bytes come and go all the time: a chunk and
// its output, a tree's file with its reader's and writer's buffers. Kept
// in the heap for the next one rather than mapped and given back afresh,
// each costs no system call and no page faulted in again.
inline void keep_freed_buffers(std::size_t largest) {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(std::min<std::size_t>(4 * largest, std::size_t{1} << 30)));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(std::min<std::size_t>(8 * largest, std::size_t{1} << 30)));
#else
  (void)largest;
#endif
}

}  // namespace ksmend

#endif

#pragma once

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lavena {

// How this program's memory comes and goes, set once at its start. A year's visit list is some
// thirty blocks of 512 KiB, replaced whenever a period is chosen again, and a report's buffers are of
// a few hundred KiB: with a fixed threshold below them such blocks always come from the system and go
// back to it when freed (glibc's moving threshold would serve the next ones from the heap of whichever
// thread asked, and keep them resident). And one heap for every thread: a period or a report is read
// on threads that come and go, and each would otherwise keep what it freed in a heap of its own.
inline void returnLargeBlocksToTheSystem() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && defined(M_ARENA_MAX)
    mallopt(M_MMAP_THRESHOLD, 256 << 10);
    mallopt(M_ARENA_MAX, 1);
#endif
}

}  // namespace lavena

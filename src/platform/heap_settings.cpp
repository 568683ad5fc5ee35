#include "platform/heap_settings.hpp"

#include <malloc.h>

namespace kelvo::platform {

void boundHeap() {
  mallopt(M_MMAP_THRESHOLD, 2 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
  mallopt(M_ARENA_MAX, 2);
}

}  // namespace kelvo::platform

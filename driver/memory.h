#pragma once
// Large buffers: a song's samples and a dictionary's text are megabytes that are written
// once from start to end; backed by 2 MiB pages they cost a few page faults instead of
// thousands.
#include <cstddef>

namespace varnelo {

// Asks the system to back the whole 2 MiB pages inside the buffer with large pages, where
// it can. Call it before the buffer is first touched; it changes nothing else.
void memoryPreferLargePages(void* data, size_t bytes);

}  // namespace varnelo

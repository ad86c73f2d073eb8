#pragma once
// The buffer a song's samples are rendered into, and the block buffers of the fast
// renderer: large buffers (driver/large_buffer.h), never filled with zeros that the render
// would overwrite.
#include "driver/large_buffer.h"

namespace varnelo {

template <typename T>
using SampleAllocator = LargeAllocator<T>;
using SampleBuffer = LargeBuffer<float>;

}  // namespace varnelo

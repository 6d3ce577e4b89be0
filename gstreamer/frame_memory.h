#pragma once

// Output memory that remembers whether its 32-bit pixels still carry 255 in their fourth
// byte. Most conversions never write that byte, so once the element has set it in a
// buffer of its own pool it need not set it again, unless someone has mapped the memory
// for writing since: the memory's map function notes every such mapping.

#include <gst/gst.h>

#include <cstddef>

namespace vobx::gstreamer {

// The layout whose fourth bytes were set: a frame of `width` x `height` pixels, rows
// `stride` bytes apart.
struct OpaqueLayout {
    int width;
    int height;
    std::size_t stride;
};

// A new allocator of such memory (full reference). Its memory is system memory mapped for
// its whole life.
GstAllocator* newFrameAllocator();

// True when `buffer` is one memory of that allocator, marked by markOpaque with `layout`
// and mapped for writing by nobody since.
bool isKnownOpaque(GstBuffer* buffer, const OpaqueLayout& layout);

// Records that every fourth byte of `buffer` in `layout` is 255; call after unmapping.
// Does nothing for other memory.
void markOpaque(GstBuffer* buffer, const OpaqueLayout& layout);

}  // namespace vobx::gstreamer

/*
 * Wraps a block of default system memory in a GstMemory of its own type, whose map function drops
 * the note about fourth bytes of 255 as soon as someone maps the memory for writing. The inner
 * block stays mapped from allocFrame to freeFrame, so mapping a frame just hands out a pointer. A
 * share owns no block; its write mappings clear the note of its parent. The order matters:
 * isKnownOpaque has to be asked before a buffer is mapped for writing, and markOpaque called again
 * after the bytes are in place, even when they did not change.
 */
#include "gstreamer/frame_memory.h"

#include <atomic>
#include <cstring>
#include <new>

namespace {

constexpr const char* kMemoryType = "VobxFrameMemory";

// A block of system memory, mapped while it lives, or a share of one (`block` null).
struct FrameMemory {
    GstMemory memory;
    GstMemory* block = nullptr;
    GstMapInfo blockMap{};
    std::uint8_t* base = nullptr;  // the start of the maxsize bytes
    // Of a block: the layout its fourth bytes are 255 in; width 0 when unknown. Cleared by
    // any mapping for writing, made on any thread.
    std::atomic<int> opaqueWidth{0};
    int opaqueHeight = 0;
    std::size_t opaqueStride = 0;
};

FrameMemory* frameOf(GstMemory* memory) {
    return reinterpret_cast<FrameMemory*>(memory);
}

FrameMemory* blockOf(GstMemory* memory) {
    return frameOf(memory->parent ? memory->parent : memory);
}

gpointer mapFrame(GstMemory* memory, gsize, GstMapFlags flags) {
    if (flags & GST_MAP_WRITE) {
        blockOf(memory)->opaqueWidth.store(0, std::memory_order_release);
    }
    // gst_memory_map adds memory->offset to the pointer it gets, so this is the start of the whole
    // block and not of the visible part.
    return frameOf(memory)->base;
}

void unmapFrame(GstMemory*) {}

GstMemory* shareFrame(GstMemory* memory, gssize offset, gssize size) {
    GstMemory* parent = memory->parent ? memory->parent : memory;
    if (size == -1) {
        size = static_cast<gssize>(memory->size) - offset;
    }
    auto* share = new (std::nothrow) FrameMemory();
    if (!share) {
        return nullptr;
    }
    gst_memory_init(&share->memory,
                    static_cast<GstMemoryFlags>(GST_MINI_OBJECT_FLAGS(parent) |
                                                GST_MINI_OBJECT_FLAG_LOCK_READONLY),
                    memory->allocator, parent, memory->maxsize, memory->align,
                    memory->offset + static_cast<gsize>(offset), static_cast<gsize>(size));
    // Offsets count from the common base: a share at 100 of a memory that starts at 16 starts at
    // 116.
    share->base = frameOf(memory)->base;
    return &share->memory;
}

// Copies are plain system memory.
GstMemory* copyFrame(GstMemory* memory, gssize offset, gssize size) {
    if (size == -1) {
        size = static_cast<gssize>(memory->size) - offset;
    }
    GstMemory* copy = gst_allocator_alloc(nullptr, static_cast<gsize>(size), nullptr);
    GstMapInfo map;
    if (!copy || !gst_memory_map(copy, &map, GST_MAP_WRITE)) {
        if (copy) {
            gst_memory_unref(copy);
        }
        return nullptr;
    }
    std::memcpy(map.data, frameOf(memory)->base + memory->offset + offset,
                static_cast<std::size_t>(size));
    gst_memory_unmap(copy, &map);
    return copy;
}

gboolean isSpan(GstMemory*, GstMemory*, gsize*) {
    return FALSE;
}

}  // namespace

struct VobxFrameAllocator {
    GstAllocator parent;
};

struct VobxFrameAllocatorClass {
    GstAllocatorClass parent;
};

G_DEFINE_TYPE(VobxFrameAllocator, vobx_frame_allocator, GST_TYPE_ALLOCATOR)

namespace {

GstMemory* allocFrame(GstAllocator* allocator, gsize size, GstAllocationParams* params) {
    GstMemory* block = gst_allocator_alloc(nullptr, size, params);
    if (!block) {
        return nullptr;
    }
    auto* frame = new (std::nothrow) FrameMemory();
    if (!frame || !gst_memory_map(block, &frame->blockMap, GST_MAP_READWRITE)) {
        delete frame;
        gst_memory_unref(block);
        return nullptr;
    }
    frame->block = block;
    // The mapping points at the block's offset and is taken back to its first byte: with a prefix
    // of 16 bytes, data - 16. mapFrame and copyFrame add the offset again.
    frame->base = frame->blockMap.data - block->offset;
    gst_memory_init(&frame->memory, params ? params->flags : static_cast<GstMemoryFlags>(0),
                    allocator, nullptr, block->maxsize, block->align, block->offset, block->size);
    return &frame->memory;
}

void freeFrame(GstAllocator*, GstMemory* memory) {
    FrameMemory* frame = frameOf(memory);
    // A share has no block to release. A block is unmapped before the reference that keeps it
    // alive goes.
    if (frame->block) {
        gst_memory_unmap(frame->block, &frame->blockMap);
        gst_memory_unref(frame->block);
    }
    delete frame;
}

// The block of the only memory of `buffer` when it is ours.
FrameMemory* frameBlock(GstBuffer* buffer) {
    // The note covers one block, so a buffer of several memories, or of none, counts as unknown.
    if (gst_buffer_n_memory(buffer) != 1) {
        return nullptr;
    }
    GstMemory* memory = gst_buffer_peek_memory(buffer, 0);
    return gst_memory_is_type(memory, kMemoryType) ? blockOf(memory) : nullptr;
}

}  // namespace

static void vobx_frame_allocator_class_init(VobxFrameAllocatorClass* klass) {
    GST_ALLOCATOR_CLASS(klass)->alloc = allocFrame;
    GST_ALLOCATOR_CLASS(klass)->free = freeFrame;
}

static void vobx_frame_allocator_init(VobxFrameAllocator* self) {
    GstAllocator* allocator = GST_ALLOCATOR(self);
    allocator->mem_type = kMemoryType;
    allocator->mem_map = mapFrame;
    allocator->mem_unmap = unmapFrame;
    allocator->mem_share = shareFrame;
    allocator->mem_copy = copyFrame;
    allocator->mem_is_span = isSpan;
}

namespace vobx::gstreamer {

GstAllocator* newFrameAllocator() {
    auto* allocator =
        static_cast<GstAllocator*>(g_object_new(vobx_frame_allocator_get_type(), nullptr));
    gst_object_ref_sink(allocator);
    return allocator;
}

bool isKnownOpaque(GstBuffer* buffer, const OpaqueLayout& layout) {
    const FrameMemory* block = frameBlock(buffer);
    return block && block->opaqueWidth.load(std::memory_order_acquire) == layout.width &&
           block->opaqueHeight == layout.height && block->opaqueStride == layout.stride;
}

void markOpaque(GstBuffer* buffer, const OpaqueLayout& layout) {
    if (FrameMemory* block = frameBlock(buffer)) {
        block->opaqueHeight = layout.height;
        block->opaqueStride = layout.stride;
        // Stored last and with release, the pair of the acquire in isKnownOpaque: whoever reads
        // this width also sees the height and stride written before it.
        block->opaqueWidth.store(layout.width, std::memory_order_release);
    }
}

}  // namespace vobx::gstreamer

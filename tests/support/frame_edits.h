#pragma once

// Small edits of raw frames and output buffers for property tests: the field layout of
// an interlaced frame, a half turn of a picture, and a kernel run on a copy of a buffer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <vobx/records.h>

#include "conversion/kernel_table.h"

namespace vobx::test {

// The frame stored as two fields: the even rows first, then the odd rows.
inline std::vector<std::uint8_t> asFields(const std::vector<std::uint8_t>& frame,
                                          std::size_t rowBytes, int height) {
    std::vector<std::uint8_t> fields(frame.size());
    for (int i = 0; i < height; ++i) {
        const int stored = i % 2 == 0 ? i / 2 : height / 2 + i / 2;
        std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(i * rowBytes), rowBytes,
                    fields.begin() + static_cast<std::ptrdiff_t>(stored * rowBytes));
    }
    return fields;
}

// The picture turned by a half turn: the first `moved` bytes of pixel (x, y) go to pixel
// (W-1-x, H-1-y); the other bytes of every pixel and the row padding stay where they are.
inline std::vector<std::uint8_t> halfTurn(const std::vector<std::uint8_t>& buffer, int width,
                                          int height, int depth, int moved) {
    std::vector<std::uint8_t> turned = buffer;
    const std::size_t stride = outputStride(width, depth);
    const int bytes = depth / 8;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t from = y * stride + static_cast<std::size_t>(x) * bytes;
            const std::size_t to =
                (height - 1 - y) * stride + static_cast<std::size_t>(width - 1 - x) * bytes;
            std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(from), moved,
                        turned.begin() + static_cast<std::ptrdiff_t>(to));
        }
    }
    return turned;
}

// The output of a kernel run over a copy of `before`.
inline std::vector<std::uint8_t> runOn(const KernelInfo& kernel, KernelCall call,
                                       std::vector<std::uint8_t> before) {
    call.out = before.data();
    kernel.run(call);
    return before;
}

}  // namespace vobx::test

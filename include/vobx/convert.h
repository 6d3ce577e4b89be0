#pragma once

#include <vobx/records.h>

namespace vobx {

// Converts one raw frame into a bottom-up image of `depth` bits per pixel (8, 24, 32 or
// 48), rows outputStride(width, depth) bytes apart. Returns 1 when converted, 0 when the
// combination is refused; a refused call writes nothing. Frames must have an even
// width and height of at least 2 (at least 4 x 2 for the fast method, 4 x 4 for method
// 3). The colour matrix and tone tables are used as the records hold them.
int ConvertRawFrame(void* output, const void* input, int depth, const RawFrameFormat& format,
                    const ConversionSettings& settings);

}  // namespace vobx

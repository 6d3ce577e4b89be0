#pragma once

// The per-call conversion of a frame held by the caller: copies of a frame format and of
// settings, optionally overridden for this call by a frame descriptor and a colour block,
// handed to ConvertRawFrame. The records given are never changed.

#include <vobx/colour.h>
#include <vobx/records.h>

#include <cstdint>

namespace vobx {

// Converts `input` into `output` at `depth` bits with copies of `format` and `settings`
// (whose matrix the caller has brought up to date). `descriptor` and `colour`, each null or
// a caller's block that starts with its size (52 bytes; 44 or 12 bytes), override the
// copies. The copy's matrix is composed from `table`; for 16-bit input with a tone record
// the call builds and frees its own 16-bit tone table and never uses the one `settings`
// refers to.
//
// kOk when converted; kFail, with nothing written, for a refused descriptor or colour block,
// a failed composition, geometry the conversion refuses or whose input or output exceeds
// 2^31 - 1 bytes, or a combination without a kernel; kOutOfMemory, with nothing written,
// when the call's 16-bit tone table cannot be allocated. Lets std::bad_alloc of the
// composition through.
std::int32_t convertFrame(void* output, const void* input, int depth, const RawFrameFormat& format,
                          const ConversionSettings& settings, const CorrectionMatrixTable& table,
                          const void* descriptor, const void* colour);

}  // namespace vobx

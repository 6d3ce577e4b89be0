#pragma once

// Every named kernel behind one calling shape, with what it serves. The conversion entry
// dispatches through these entries, and the tests and benchmarks walk the whole table.

#include <cstdint>
#include <span>
#include <string_view>

namespace vobx {

// The arguments of any kernel; each kernel takes the ones its name implies.
struct KernelCall {
    std::uint8_t* out = nullptr;  // the buffer itself for fill and flip passes
    const std::uint8_t* in = nullptr;
    int width = 0;
    int height = 0;
    int firstRowBlue = 0;     // for fill passes: blue-row flag of buffer row 0
    int firstPixelGreen = 0;  // for fill passes: green flag of buffer pixel 0
    int flipX = 0;
    int flipV = 0;  // effective vertical flip
    int interlaced = 0;
    int bigEndian = 0;
    const std::uint8_t* table8 = nullptr;
    const std::uint16_t* table16 = nullptr;
    const std::int16_t* matrix = nullptr;  // for the forms whose writers apply the matrix
};

using Kernel = void (*)(const KernelCall&);

enum class InputKind { k8, k16, kPacked, kBuffer };

enum class Road {
    kSinglePass,  // reads the raw frame once, writes every output pixel once
    kFields,      // single pass over an interlaced frame
    kDirect,      // single pass without a table, else the two-pass kernel of the method
    kTwoPass,     // placement, then a fill pass in place
    kThreePass,   // method 3: placement with the flips, then the Laplacian fill
    kPlacement,
    kFill,
    kFlip,
};

struct KernelInfo {
    std::string_view name;
    Kernel run;
    int method;  // demosaic method; 0 for grey kernels, -1 for placement
    InputKind input;
    int depth;  // output bits per pixel
    Road road;
};

// All named kernels, in the order of their units.
std::span<const KernelInfo> kernelTable();

// The entry of a kernel by name; nullptr when there is none.
const KernelInfo* findKernel(std::string_view name);

struct RawFrameFormat;
struct ConversionSettings;

namespace detail {

// The kernel the conversion entry picks for an accepted frame; nullptr where the method,
// depth and input refuse the combination.
Kernel chosenKernel(int depth, const RawFrameFormat& format, const ConversionSettings& settings);

}  // namespace detail

}  // namespace vobx

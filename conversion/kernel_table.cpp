/*
 * Builds the constant table that lets callers pick a conversion kernel by name or by its
 * properties and run it without knowing its parameter list. Each row pairs a kernel's name with an
 * adapter that unpacks a KernelCall into that kernel's own arguments, followed by the method,
 * input kind, output depth and road it serves. Callers either walk the table through the span or
 * look up one row by name, then fill a KernelCall and pass it to the row's run pointer. The table
 * is read-only and there is no registration step.
 */
#include "conversion/kernel_table.h"

#include <algorithm>
#include <iterator>

#include "conversion/block.h"
#include "conversion/detail/adapt.h"
#include "conversion/edge_sense.h"
#include "conversion/fast.h"
#include "conversion/four_plane.h"
#include "conversion/grey.h"
#include "conversion/laplacian.h"
#include "conversion/placement.h"

namespace vobx {
namespace {

using detail::adapt;
using enum InputKind;
using enum Road;

// Expands to the first two initializers of a row: VOBX_KERNEL(GreyFill24) gives "GreyFill24",
// adapt<&GreyFill24>. The text comes from the identifier itself, so renaming a kernel function
// also changes the name that findKernel accepts.
#define VOBX_KERNEL(name) #name, adapt < &name>

// Flip passes share the shape of fill passes but take the mirror and vertical flags.
template <void (*kFlip)(std::uint8_t*, int, int, int, int)>
void adaptFlip(const KernelCall& c) {
    // The fourth and fifth arguments must be flipX and flipV here; a fill pass has the same
    // function type but expects the blue-row and green flags in those places. The work is in
    // place, so c.in is not read.
    kFlip(c.out, c.width, c.height, c.flipX, c.flipV);
}
// Use this for flip passes. VOBX_KERNEL would accept them too, since the function type cannot tell
// a flip from a fill.
#define VOBX_FLIP(name) #name, adaptFlip<&name>

// Columns after the macro are method, input, depth and road. No two rows agree in all four, but
// three are not enough: FourPlaneDemosaic8To32 and PlaceFourPlanes8To32 are both 9, k8, 32 and
// differ only in road. To find placement kernels, test the road rather than method -1, because
// PlaceFourPlanes8To32 carries method 9. Fill and flip rows use kBuffer, as they work on the
// output buffer instead of a raw frame.
constexpr KernelInfo kKernels[] = {
    {VOBX_KERNEL(PlaceSamples8To24), -1, k8, 24, kPlacement},
    {VOBX_KERNEL(PlaceSamples8To32), -1, k8, 32, kPlacement},
    {VOBX_KERNEL(PlaceSamples16To24), -1, k16, 24, kPlacement},
    {VOBX_KERNEL(PlaceSamples16To32), -1, k16, 32, kPlacement},
    {VOBX_KERNEL(PlaceSamples16To48), -1, k16, 48, kPlacement},
    {VOBX_KERNEL(PlaceSamplesPackedTo24), -1, kPacked, 24, kPlacement},
    {VOBX_KERNEL(PlaceSamplesPackedTo32), -1, kPacked, 32, kPlacement},

    {VOBX_KERNEL(Grey8To8), 0, k8, 8, kSinglePass},
    {VOBX_KERNEL(Grey8To24), 0, k8, 24, kSinglePass},
    {VOBX_KERNEL(Grey8To32), 0, k8, 32, kSinglePass},
    {VOBX_KERNEL(Grey16To8), 0, k16, 8, kSinglePass},
    {VOBX_KERNEL(Grey16To24), 0, k16, 24, kSinglePass},
    {VOBX_KERNEL(Grey16To32), 0, k16, 32, kSinglePass},
    {VOBX_KERNEL(GreyPackedTo8), 0, kPacked, 8, kSinglePass},
    {VOBX_KERNEL(GreyFields8To8), 0, k8, 8, kFields},
    {VOBX_KERNEL(GreyFields16To8), 0, k16, 8, kFields},
    {VOBX_KERNEL(GreyFieldsPackedTo8), 0, kPacked, 8, kFields},
    {VOBX_KERNEL(GreyTwoPass8To24), 0, k8, 24, kTwoPass},
    {VOBX_KERNEL(GreyTwoPass8To32), 0, k8, 32, kTwoPass},
    {VOBX_KERNEL(GreyTwoPass16To24), 0, k16, 24, kTwoPass},
    {VOBX_KERNEL(GreyTwoPass16To32), 0, k16, 32, kTwoPass},
    {VOBX_KERNEL(GreyTwoPass16To48), 0, k16, 48, kTwoPass},
    {VOBX_KERNEL(GreyTwoPassPackedTo24), 0, kPacked, 24, kTwoPass},
    {VOBX_KERNEL(GreyTwoPassPackedTo32), 0, kPacked, 32, kTwoPass},
    {VOBX_KERNEL(GreyFill24), 0, kBuffer, 24, kFill},
    {VOBX_KERNEL(GreyFill32), 0, kBuffer, 32, kFill},
    {VOBX_KERNEL(GreyFill48), 0, kBuffer, 48, kFill},

    {VOBX_KERNEL(Fast8To24), 1, k8, 24, kSinglePass},
    {VOBX_KERNEL(Fast8To32), 1, k8, 32, kSinglePass},
    {VOBX_KERNEL(Fast16To24), 1, k16, 24, kSinglePass},
    {VOBX_KERNEL(Fast16To32), 1, k16, 32, kSinglePass},
    {VOBX_KERNEL(FastTwoPass8To24), 1, k8, 24, kTwoPass},
    {VOBX_KERNEL(FastTwoPass8To32), 1, k8, 32, kTwoPass},
    {VOBX_KERNEL(FastTwoPass16To24), 1, k16, 24, kTwoPass},
    {VOBX_KERNEL(FastTwoPass16To32), 1, k16, 32, kTwoPass},
    {VOBX_KERNEL(FastTwoPass16To48), 1, k16, 48, kTwoPass},
    {VOBX_KERNEL(FastTwoPassPackedTo24), 1, kPacked, 24, kTwoPass},
    {VOBX_KERNEL(FastTwoPassPackedTo32), 1, kPacked, 32, kTwoPass},
    {VOBX_KERNEL(FastFill24), 1, kBuffer, 24, kFill},
    {VOBX_KERNEL(FastFill32), 1, kBuffer, 32, kFill},
    {VOBX_KERNEL(FastFill48), 1, kBuffer, 48, kFill},

    {VOBX_KERNEL(EdgeSense8To24), 2, k8, 24, kDirect},
    {VOBX_KERNEL(EdgeSense8To32), 2, k8, 32, kDirect},
    {VOBX_KERNEL(EdgeSense16To24), 2, k16, 24, kDirect},
    {VOBX_KERNEL(EdgeSense16To32), 2, k16, 32, kDirect},
    {VOBX_KERNEL(EdgeSenseTwoPass8To24), 2, k8, 24, kTwoPass},
    {VOBX_KERNEL(EdgeSenseTwoPass8To32), 2, k8, 32, kTwoPass},
    {VOBX_KERNEL(EdgeSenseTwoPass16To24), 2, k16, 24, kTwoPass},
    {VOBX_KERNEL(EdgeSenseTwoPass16To32), 2, k16, 32, kTwoPass},
    {VOBX_KERNEL(EdgeSenseTwoPass16To48), 2, k16, 48, kTwoPass},
    {VOBX_KERNEL(EdgeSenseTwoPassPackedTo24), 2, kPacked, 24, kTwoPass},
    {VOBX_KERNEL(EdgeSenseTwoPassPackedTo32), 2, kPacked, 32, kTwoPass},
    {VOBX_KERNEL(EdgeSenseFill24), 2, kBuffer, 24, kFill},
    {VOBX_KERNEL(EdgeSenseFill32), 2, kBuffer, 32, kFill},
    {VOBX_KERNEL(EdgeSenseFill48), 2, kBuffer, 48, kFill},

    {VOBX_KERNEL(LaplacianDemosaic8To24), 3, k8, 24, kThreePass},
    {VOBX_KERNEL(LaplacianDemosaic8To32), 3, k8, 32, kThreePass},
    {VOBX_KERNEL(LaplacianDemosaic16To24), 3, k16, 24, kThreePass},
    {VOBX_KERNEL(LaplacianDemosaic16To32), 3, k16, 32, kThreePass},
    {VOBX_KERNEL(LaplacianDemosaic16To48), 3, k16, 48, kThreePass},
    {VOBX_KERNEL(LaplacianDemosaicPackedTo24), 3, kPacked, 24, kThreePass},
    {VOBX_KERNEL(LaplacianDemosaicPackedTo32), 3, kPacked, 32, kThreePass},
    {VOBX_KERNEL(LaplacianFill24), 3, kBuffer, 24, kFill},
    {VOBX_KERNEL(LaplacianFill32), 3, kBuffer, 32, kFill},
    {VOBX_KERNEL(LaplacianFill48), 3, kBuffer, 48, kFill},
    {VOBX_FLIP(FlipInPlace24), 3, kBuffer, 24, kFlip},
    {VOBX_FLIP(FlipInPlace32), 3, kBuffer, 32, kFlip},
    {VOBX_FLIP(FlipInPlace48), 3, kBuffer, 48, kFlip},

    {VOBX_KERNEL(BlockDemosaic8To24), 8, k8, 24, kSinglePass},
    {VOBX_KERNEL(BlockDemosaic8To32), 8, k8, 32, kSinglePass},
    {VOBX_KERNEL(BlockDemosaicTwoPass8To24), 8, k8, 24, kTwoPass},
    {VOBX_KERNEL(BlockDemosaicTwoPass8To32), 8, k8, 32, kTwoPass},
    {VOBX_KERNEL(BlockDemosaicTwoPass16To24), 8, k16, 24, kTwoPass},
    {VOBX_KERNEL(BlockDemosaicTwoPass16To32), 8, k16, 32, kTwoPass},
    {VOBX_KERNEL(BlockDemosaicTwoPass16To48), 8, k16, 48, kTwoPass},
    {VOBX_KERNEL(BlockDemosaicTwoPassPackedTo24), 8, kPacked, 24, kTwoPass},
    {VOBX_KERNEL(BlockDemosaicTwoPassPackedTo32), 8, kPacked, 32, kTwoPass},
    {VOBX_KERNEL(BlockFill24), 8, kBuffer, 24, kFill},
    {VOBX_KERNEL(BlockFill32), 8, kBuffer, 32, kFill},
    {VOBX_KERNEL(BlockFill48), 8, kBuffer, 48, kFill},

    {VOBX_KERNEL(FourPlaneDemosaic8To32), 9, k8, 32, kTwoPass},
    {VOBX_KERNEL(PlaceFourPlanes8To32), 9, k8, 32, kPlacement},
    {VOBX_KERNEL(FourPlaneFill32), 9, kBuffer, 32, kFill},
};

#undef VOBX_FLIP
#undef VOBX_KERNEL

}  // namespace

// The span views the static array without copying it, so it stays valid for the whole run of the
// program.
std::span<const KernelInfo> kernelTable() {
    // The length comes from the array type, so an added row needs no count updated.
    return kKernels;
}

// The match is exact and case-sensitive: "GreyFill24" finds the row with method 0 and depth 24,
// while "greyfill24" or an empty name gives nullptr. The result points into the table, so the
// caller must not free it.
const KernelInfo* findKernel(std::string_view name) {
    // A linear scan that stops at the first match; a second row with the same name would never be
    // returned.
    const auto it = std::find_if(std::begin(kKernels), std::end(kKernels),
                                 [&](const KernelInfo& k) { return k.name == name; });
    // The end test has to come first, since end points past the last row and must not be
    // dereferenced.
    return it == std::end(kKernels) ? nullptr : &*it;
}

}  // namespace vobx

// The conversion entry: checks the combination, picks exactly one kernel from the
// tables below by output depth, monochrome flag, interlacing, input class and method,
// and runs it. A refusal happens before any kernel runs, so it writes nothing.

#include <vobx/colour.h>
#include <vobx/convert.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "conversion/block.h"
#include "conversion/detail/adapt.h"
#include "conversion/detail/kernel_form.h"
#include "conversion/detail/simd.h"
#include "conversion/detail/strips.h"
#include "conversion/edge_sense.h"
#include "conversion/fast.h"
#include "conversion/four_plane.h"
#include "conversion/grey.h"
#include "conversion/kernel_table.h"
#include "conversion/laplacian.h"
#include "conversion/pixel_format.h"

namespace vobx {
namespace {

using detail::adapt;

// Columns of the colour table: input class and interlacing.
enum Column { k8Plain, k16Plain, k8Fields, k16Fields, kPackedAny, kColumns };

struct Cell {
    Kernel out24;
    Kernel out32;
};

struct MethodRow {
    int method;
    int minWidth;
    int minHeight;
    Cell cells[kColumns];
    Kernel out48;
};

// Colour frames, 24- and 32-bit output. An empty cell refuses the combination.
constexpr MethodRow kMethods[] = {
    {0,
     2,
     2,
     {{adapt<&Grey8To24>, adapt<&Grey8To32>},
      {adapt<&Grey16To24>, adapt<&Grey16To32>},
      {adapt<&GreyTwoPass8To24>, adapt<&GreyTwoPass8To32>},
      {adapt<&GreyTwoPass16To24>, adapt<&GreyTwoPass16To32>},
      {adapt<&GreyTwoPassPackedTo24>, adapt<&GreyTwoPassPackedTo32>}},
     adapt<&GreyTwoPass16To48>},
    {1,
     4,
     2,
     {{adapt<&Fast8To24>, adapt<&Fast8To32>},
      {adapt<&Fast16To24>, adapt<&Fast16To32>},
      {adapt<&FastTwoPass8To24>, adapt<&FastTwoPass8To32>},
      {adapt<&FastTwoPass16To24>, adapt<&FastTwoPass16To32>},
      {adapt<&FastTwoPassPackedTo24>, adapt<&FastTwoPassPackedTo32>}},
     adapt<&FastTwoPass16To48>},
    {2,
     2,
     2,
     {{adapt<&EdgeSense8To24>, adapt<&EdgeSense8To32>},
      {adapt<&EdgeSense16To24>, adapt<&EdgeSense16To32>},
      {adapt<&EdgeSenseTwoPass8To24>, adapt<&EdgeSenseTwoPass8To32>},
      {adapt<&EdgeSenseTwoPass16To24>, adapt<&EdgeSenseTwoPass16To32>},
      {adapt<&EdgeSenseTwoPassPackedTo24>, adapt<&EdgeSenseTwoPassPackedTo32>}},
     adapt<&EdgeSenseTwoPass16To48>},
    // The same kernels serve interlaced frames, given the frame's interlaced flag.
    {3,
     4,
     4,
     {{adapt<&LaplacianDemosaic8To24>, adapt<&LaplacianDemosaic8To32>},
      {adapt<&LaplacianDemosaic16To24>, adapt<&LaplacianDemosaic16To32>},
      {adapt<&LaplacianDemosaic8To24>, adapt<&LaplacianDemosaic8To32>},
      {adapt<&LaplacianDemosaic16To24>, adapt<&LaplacianDemosaic16To32>},
      {adapt<&LaplacianDemosaicPackedTo24>, adapt<&LaplacianDemosaicPackedTo32>}},
     adapt<&LaplacianDemosaic16To48>},
    // 16-bit input always takes the two-pass road, given the frame's interlaced flag.
    {8,
     2,
     2,
     {{adapt<&BlockDemosaic8To24>, adapt<&BlockDemosaic8To32>},
      {adapt<&BlockDemosaicTwoPass16To24>, adapt<&BlockDemosaicTwoPass16To32>},
      {adapt<&BlockDemosaicTwoPass8To24>, adapt<&BlockDemosaicTwoPass8To32>},
      {adapt<&BlockDemosaicTwoPass16To24>, adapt<&BlockDemosaicTwoPass16To32>},
      {adapt<&BlockDemosaicTwoPassPackedTo24>, adapt<&BlockDemosaicTwoPassPackedTo32>}},
     adapt<&BlockDemosaicTwoPass16To48>},
    // 8-bit input to 32-bit output only, interlaced or not.
    {9,
     2,
     2,
     {{nullptr, adapt<&FourPlaneDemosaic8To32>},
      {nullptr, nullptr},
      {nullptr, adapt<&FourPlaneDemosaic8To32>},
      {nullptr, nullptr},
      {nullptr, nullptr}},
     nullptr},
};

// Monochrome frames by interlacing and input class; 48-bit output has its own kernel.
struct MonoCell {
    Kernel out8;
    Kernel out24;
    Kernel out32;
};
constexpr MonoCell kMono[2][3] = {
    {{adapt<&Grey8To8>, adapt<&Grey8To24>, adapt<&Grey8To32>},
     {adapt<&Grey16To8>, adapt<&Grey16To24>, adapt<&Grey16To32>},
     {adapt<&GreyPackedTo8>, adapt<&GreyTwoPassPackedTo24>, adapt<&GreyTwoPassPackedTo32>}},
    {{adapt<&GreyFields8To8>, adapt<&GreyTwoPass8To24>, adapt<&GreyTwoPass8To32>},
     {adapt<&GreyFields16To8>, adapt<&GreyTwoPass16To24>, adapt<&GreyTwoPass16To32>},
     {adapt<&GreyFieldsPackedTo8>, adapt<&GreyTwoPassPackedTo24>, adapt<&GreyTwoPassPackedTo32>}},
};

const MethodRow* findMethod(int method) {
    for (const MethodRow& row : kMethods) {
        if (row.method == method) {
            return &row;
        }
    }
    return nullptr;
}

// The colour pass over buffer rows [begin, end).
struct ColourRows {
    void (*pass)(const std::int16_t* matrix, std::uint8_t* buffer, int width, int height,
                 std::size_t stride);
    const std::int16_t* matrix;
    std::uint8_t* out;
    int width;
    std::size_t stride;

    static void run(void* context, int begin, int end) {
        const ColourRows& c = *static_cast<const ColourRows*>(context);
        c.pass(c.matrix, c.out + static_cast<std::size_t>(begin) * c.stride, c.width, end - begin,
               c.stride);
    }
};

// The form of a kernel whose writers apply the matrix themselves, nullptr when it has none
// or this CPU runs too low a level for its SIMD writers.
using MatrixForm = void (*)(detail::simd::Isa isa, const KernelCall& call);
MatrixForm matrixForm(Kernel kernel) {
    using detail::simd::Isa;
    struct Road {
        Kernel kernel;
        MatrixForm form;
        Isa from;
    };
    static const std::array<Road, detail::kMatrixFormRoom> roads = [] {
        std::array<Road, detail::kMatrixFormRoom> r{};
        std::size_t n = 0;
        const auto add = [&](std::span<const detail::KernelForm> forms, Isa from) {
            for (std::size_t i = 0; i < forms.size() && n < r.size(); ++i) {
                r[n++] = {findKernel(forms[i].name)->run, forms[i].run, from};
            }
        };
        add(detail::edgeSenseMatrixForms(), Isa::kAvx2);
        add(detail::fastMatrixForms(), Isa::kAvx512);
        return r;
    }();
    for (const Road& road : roads) {
        if (road.kernel == kernel && detail::simd::bestIsa() >= road.from) {
            return road.form;
        }
    }
    return nullptr;
}

// Whether the matrix goes into the kernel's own writers instead of a colour pass behind it.
// Only the SIMD rows have such writers (elsewhere the plain per-pixel matrix is slower than
// the separate SIMD pass), and only where that measured faster (1280 x 1024, one thread, writers
// against the pass; an AMD EPYC with AVX-512). Method 2's AVX-512 rows on every road: from 8-bit
// to 24-bit 0.165 against 0.207 ms, from 16-bit 0.197 against 0.236; to 32-bit even (0.184
// against 0.179 and 0.208 against 0.214); with an 8-bit tone table, which those rows read 64
// samples at a time, 0.240 against 0.321 to 24-bit and 0.246 against 0.313 to 32-bit. Its AVX2
// rows from 8-bit to 24-bit only (on a machine whose best level is AVX2: 0.71 against 0.76 ms;
// 16-bit input and 32-bit output were faster with the pass). Method 1's AVX-512 rows from 8-bit
// to 24-bit 0.142 against 0.212 ms, to 32-bit 0.169 against 0.212, from 16-bit 0.144 against
// 0.217 and 0.170 against 0.205, from 12-bit packed input (the two-pass road) 0.137 against 0.196
// and 0.155 against 0.179. Every other tone table sends the kernels through rows that look
// their samples up one by one, or through a fill in place whose rows later rows still read.
bool matrixInWriters(int depth, const RawFrameFormat& f, const ConversionSettings& s,
                     const KernelCall& call) {
    using detail::simd::Isa;
    const Isa isa = detail::simd::bestIsa();
    if (call.table16) {
        return false;
    }
    if (call.table8) {
        return isa >= Isa::kAvx512 && s.demosaicMethod == 2;
    }
    if (isa >= Isa::kAvx512) {
        return true;
    }
    return isa >= Isa::kAvx2 && depth == 24 && !isSixteenBit(f.pixelFormat);
}

// The kernel for a frame, or nullptr when the combination is refused.
Kernel chooseKernel(int depth, const RawFrameFormat& f, const ConversionSettings& s) {
    const int inputClass = f.pixelFormat == kPixel8 ? 0 : isSixteenBit(f.pixelFormat) ? 1 : 2;
    if (f.monochrome) {
        if (depth == 48) {
            return adapt<&GreyTwoPass16To48>;
        }
        const MonoCell& cell = kMono[f.interlaced ? 1 : 0][inputClass];
        return depth == 8 ? cell.out8 : depth == 24 ? cell.out24 : cell.out32;
    }
    const MethodRow* row = findMethod(s.demosaicMethod);
    if (!row || f.width < row->minWidth || f.height < row->minHeight) {
        return nullptr;
    }
    if (depth == 48) {
        return row->out48;
    }
    if (depth == 8) {
        return nullptr;  // only monochrome frames have an 8-bit output
    }
    static constexpr Column kColumnOf[2][3] = {{k8Plain, k16Plain, kPackedAny},
                                               {k8Fields, k16Fields, kPackedAny}};
    const Cell& cell = row->cells[kColumnOf[f.interlaced ? 1 : 0][inputClass]];
    return depth == 24 ? cell.out24 : cell.out32;
}

}  // namespace

namespace detail {

Kernel chosenKernel(int depth, const RawFrameFormat& format, const ConversionSettings& settings) {
    return chooseKernel(depth, format, settings);
}

}  // namespace detail

int ConvertRawFrame(void* output, const void* input, int depth, const RawFrameFormat& format,
                    const ConversionSettings& settings) {
    if (!output || !input) {
        return 0;
    }
    if (depth != 8 && depth != 24 && depth != 32 && depth != 48) {
        return 0;
    }
    if (format.pixelFormat < kPixel8 || format.pixelFormat > kPixel12Packed) {
        return 0;
    }
    if (depth == 48 && !isSixteenBit(format.pixelFormat)) {
        return 0;
    }
    // Kernels step through rows and pairs of samples: both sizes must be even, and at
    // least 2 (the method rows ask for more where their windows need it).
    if (format.width < 2 || format.height < 2 || (format.width & 1) || (format.height & 1)) {
        return 0;
    }
    const Kernel kernel = chooseKernel(depth, format, settings);
    if (!kernel) {
        return 0;
    }
    KernelCall call;
    call.out = static_cast<std::uint8_t*>(output);
    call.in = static_cast<const std::uint8_t*>(input);
    call.width = format.width;
    call.height = format.height;
    call.firstRowBlue = format.firstRowBlue ? 1 : 0;
    call.firstPixelGreen = format.firstPixelGreen ? 1 : 0;
    call.flipX = settings.flipX ? 1 : 0;
    call.flipV = (settings.flipY != 0) != (format.bottomUp != 0) ? 1 : 0;
    call.interlaced = format.interlaced ? 1 : 0;
    call.bigEndian = format.pixelFormat == kPixel16BigEndian ? 1 : 0;
    if (settings.toneTableSize != 0) {
        if (isSixteenBit(format.pixelFormat)) {
            call.table16 = settings.toneTable16;
        } else if (settings.toneTable8) {
            call.table8 = settings.toneTable8->table;
        }
    }
    // Every colour frame, whatever its method, goes through the matrix when one is
    // selected; monochrome frames never do. This is the one place that decides how: in the
    // kernel's writers where it has such a form and the frame allows it, else the kernel's
    // last pass runs it band by band behind itself; a kernel whose last pass cannot leaves
    // it to a pass of its own here.
    if (format.monochrome || settings.correctionMatrix == 0) {
        kernel(call);
        return 1;
    }
    if (const MatrixForm form = matrixForm(kernel);
        form && matrixInWriters(depth, format, settings, call)) {
        call.matrix = settings.fixedMatrix;
        form(detail::simd::bestIsa(), call);
        return 1;
    }
    ColourRows colour{depth == 24   ? ApplyColorMatrix24
                      : depth == 32 ? ApplyColorMatrix32
                                    : ApplyColorMatrix48,
                      settings.fixedMatrix, call.out, format.width,
                      outputStride(format.width, depth)};
    detail::RowFinish finish{ColourRows::run, &colour, colour.stride, false};
    detail::setCurrentFinish(&finish);
    kernel(call);
    detail::setCurrentFinish(nullptr);
    if (!finish.applied) {
        detail::forRows(format.height, 0, [&](detail::RowRange rows) {
            ColourRows::run(&colour, rows.begin, rows.end);
        });
    }
    return 1;
}

}  // namespace vobx

// The extension under the vobx package: a settings record built from the package's
// arguments, the worker team, and the conversion call over the caller's numpy buffers. The
// package checks the arguments and names what is wrong; this layer checks again what would
// otherwise let the library read or write outside a buffer, so a direct call cannot crash.

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vobx/vobx.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

using vobx::ConversionSettings;
using vobx::RawFrameFormat;

// The colour matrix's fixed-point range: -8.0 .. 7.999, truncated to 4.12.
constexpr double kCoefficientLow = -8.0;
constexpr double kCoefficientHigh = 7.999;
constexpr double kFixedScale = 4096.0;

std::int16_t toFixed(double x) {
    if (std::isnan(x)) {
        throw py::value_error("matrix: a coefficient is not a number");
    }
    const double clamped = x <= kCoefficientLow    ? kCoefficientLow
                           : x >= kCoefficientHigh ? kCoefficientHigh
                                                   : x;
    return static_cast<std::int16_t>(std::trunc(clamped * kFixedScale));
}

bool is16Bit(int pixelFormat) {
    return pixelFormat == vobx::kPixel16BigEndian || pixelFormat == vobx::kPixel16LittleEndian;
}

void checkTone(const char* what, std::int32_t status) {
    if (status == vobx::kOutOfMemory) {
        throw std::bad_alloc();
    }
    if (status != vobx::kOk) {
        throw py::value_error(std::string(what) + " is refused by the tone table");
    }
}

// A settings record with the tone tables it refers to, for frames of one pixel format.
// Immutable once built, so conversions on several threads may share it.
class Settings {
  public:
    Settings(int method, bool flipX, bool flipY, int matrixIndex,
             std::optional<std::array<std::array<double, 3>, 3>> matrix, double satU, double satV,
             double hue, double gain, double wbU, double wbV,
             std::optional<std::array<double, 3>> white, std::optional<std::int32_t> gamma,
             std::optional<std::int32_t> contrast, std::optional<std::int32_t> brightness,
             std::optional<py::bytes> toneTable, int pixelFormat, int bits)
        : pixelFormat_(pixelFormat) {
        ConversionSettings& s = settings_;
        s.demosaicMethod = method;
        s.flipX = flipX ? 1 : 0;
        s.flipY = flipY ? 1 : 0;
        s.correctionMatrix = matrixIndex;
        s.satU = satU;
        s.satV = satV;
        s.hue = hue;
        s.gain = gain;
        s.wbU = wbU;
        s.wbV = wbV;
        if (matrix) {
            // Given in RGB order; the record keeps rows and columns blue, green, red.
            for (int r = 0; r < 3; ++r) {
                const auto& row = (*matrix)[2 - r];
                s.customMatrix[4 * r + 0] = toFixed(row[2]);
                s.customMatrix[4 * r + 1] = toFixed(row[1]);
                s.customMatrix[4 * r + 2] = toFixed(row[0]);
                s.customMatrix[4 * r + 3] = 0;
            }
        }
        if (white && !vobx::WhiteBalanceFromColor(s, (*white)[0], (*white)[1], (*white)[2])) {
            throw py::value_error("white needs both saturations above 0.05");
        }
        // No camera: the table of correction matrices is empty.
        vobx::RebuildColorMatrix(s, vobx::CorrectionMatrixTable{});

        if (toneTable) {
            const std::string bytes = *toneTable;
            checkTone(
                "tone_table",
                vobx::SetToneTable(s, tones_, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                   static_cast<std::uint32_t>(bytes.size()), vobx::kToneSelector));
        }
        if (gamma) {
            checkTone("gamma", vobx::SetGamma(s, tones_, *gamma, vobx::kToneSelector));
        }
        if (contrast) {
            checkTone("contrast", vobx::SetContrast(s, tones_, *contrast, vobx::kToneSelector));
        }
        if (brightness) {
            checkTone("brightness",
                      vobx::SetBrightness(s, tones_, *brightness, vobx::kToneSelector));
        }
        const bool little = pixelFormat == vobx::kPixel16LittleEndian;
        if (is16Bit(pixelFormat) && !vobx::PrepareToneTable16(s, tones_, little)) {
            throw std::bad_alloc();
        }
        if (is16Bit(pixelFormat) && bits < 16) {
            widen(bits, little);
        }
    }

    const ConversionSettings& record() const { return settings_; }
    int pixelFormat() const { return pixelFormat_; }

  private:
    // Right-aligned N-bit samples reach the conversion as 16-bit values through a 16-bit
    // table, so the caller's buffer is read as it is: full scale becomes 0xffff (the top
    // bits repeated below), bits above N are ignored, and a tone curve applies to the
    // widened value.
    void widen(int bits, bool little) {
        // Tables are indexed by a sample's two bytes read as a little-endian word.
        auto index = [little](unsigned word) {
            return little ? word : ((word >> 8) | ((word & 0xffu) << 8));
        };
        widening_.reset(new std::uint16_t[vobx::kToneTable16Entries]);
        const std::uint16_t* tone = settings_.toneTableSize != 0 ? settings_.toneTable16 : nullptr;
        const unsigned mask = (1u << bits) - 1;
        for (unsigned i = 0; i < vobx::kToneTable16Entries; ++i) {
            const unsigned value = index(i) & mask;
            const auto wide =
                static_cast<std::uint16_t>((value << (16 - bits)) | (value >> (2 * bits - 16)));
            widening_[i] = tone ? tone[index(wide)] : wide;
        }
        settings_.toneTable16 = widening_.get();
        if (settings_.toneTableSize == 0) {
            settings_.toneTableSize = 256;  // any size but 0 makes the conversion use the table
        }
    }

    vobx::ToneStore tones_;
    ConversionSettings settings_;
    std::unique_ptr<std::uint16_t[]> widening_;
    int pixelFormat_;
};

std::size_t frameBytes(const RawFrameFormat& f) {
    const auto samples = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    return f.pixelFormat == vobx::kPixel8          ? samples
           : f.pixelFormat == vobx::kPixel12Packed ? samples / 2 * 3
                                                   : samples * 2;
}

// The library's bottom-up buffer behind a top-down view: the view's first row is the
// buffer's last, so rows lie outputStride bytes apart going backward.
std::uint8_t* bottomUpBuffer(const py::buffer_info& out, const RawFrameFormat& f, int depth) {
    if (out.readonly) {
        throw py::value_error("out is read-only");
    }
    const int channels = depth == 8 ? 1 : depth == 32 ? 4 : 3;
    const py::ssize_t item = depth == 48 ? 2 : 1;
    const auto stride = static_cast<py::ssize_t>(vobx::outputStride(f.width, depth));
    const bool shaped = out.itemsize == item && out.ndim == (channels == 1 ? 2 : 3) &&
                        out.shape[0] == f.height && out.shape[1] == f.width &&
                        (channels == 1 || out.shape[2] == channels);
    const bool laidOut = shaped && out.strides[0] == -stride && out.strides[1] == channels * item &&
                         (channels == 1 || out.strides[2] == item);
    if (!laidOut) {
        throw py::value_error("out does not have the layout of this conversion's output");
    }
    return static_cast<std::uint8_t*>(out.ptr) + (f.height - 1) * out.strides[0];
}

void convert(vobx::ParallelConverter* team, const py::buffer& outObject,
             const py::buffer& rawObject, int width, int height, int firstRowBlue,
             int firstPixelGreen, bool monochrome, bool interlaced, bool complementary, int depth,
             const Settings& settings) {
    RawFrameFormat f{};
    f.width = width;
    f.height = height;
    f.firstRowBlue = firstRowBlue;
    f.firstPixelGreen = firstPixelGreen;
    f.monochrome = monochrome ? 1 : 0;
    f.interlaced = interlaced ? 1 : 0;
    f.complementaryMosaic = complementary ? 1 : 0;
    f.pixelFormat = settings.pixelFormat();
    if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0) {
        throw py::value_error("width and height must be even, at least 2");
    }
    if (depth != 8 && depth != 24 && depth != 32 && depth != 48) {
        throw py::value_error("depth must be 8, 24, 32 or 48");
    }
    const py::buffer_info raw = rawObject.request();
    py::ssize_t step = raw.itemsize;
    bool contiguous = true;
    for (py::ssize_t d = raw.ndim; d-- > 0;) {
        contiguous = contiguous && (raw.shape[d] == 1 || raw.strides[d] == step);
        step *= raw.shape[d];
    }
    if (!contiguous) {
        throw py::value_error("raw is not C-contiguous");
    }
    if (static_cast<std::size_t>(raw.size * raw.itemsize) != frameBytes(f)) {
        throw py::value_error("raw does not hold exactly one frame of this geometry");
    }
    const py::buffer_info out = outObject.request(true);
    std::uint8_t* const output = bottomUpBuffer(out, f, depth);
    int converted = 0;
    {
        // The buffers stay alive and exported while the requests above are held.
        py::gil_scoped_release released;
        converted = team ? team->Convert(output, raw.ptr, depth, f, settings.record())
                         : vobx::ConvertRawFrame(output, raw.ptr, depth, f, settings.record());
    }
    if (!converted) {
        throw py::value_error("the conversion refuses this combination");
    }
}

}  // namespace

PYBIND11_MODULE(_vobx, m) {
    m.doc() = "The conversion core of vobx over numpy buffers; use the vobx package.";
    py::class_<Settings>(m, "Settings")
        .def(py::init<int, bool, bool, int, std::optional<std::array<std::array<double, 3>, 3>>,
                      double, double, double, double, double, double,
                      std::optional<std::array<double, 3>>, std::optional<std::int32_t>,
                      std::optional<std::int32_t>, std::optional<std::int32_t>,
                      std::optional<py::bytes>, int, int>(),
             py::arg("method"), py::arg("flip_x"), py::arg("flip_y"), py::arg("matrix_index"),
             py::arg("matrix"), py::arg("sat_u"), py::arg("sat_v"), py::arg("hue"), py::arg("gain"),
             py::arg("wb_u"), py::arg("wb_v"), py::arg("white"), py::arg("gamma"),
             py::arg("contrast"), py::arg("brightness"), py::arg("tone_table"),
             py::arg("pixel_format"), py::arg("bits"))
        .def_property_readonly("fixed_matrix", [](const Settings& s) {
            const std::int16_t* fixed = s.record().fixedMatrix;
            return std::vector<int>(fixed, fixed + 12);
        });
    py::class_<vobx::ParallelConverter>(m, "Team")
        .def(py::init<int, std::int64_t>(), py::arg("threads"),
             py::arg("min_pixels") = vobx::ParallelConverter::kMinPixels)
        .def_property_readonly("threads", &vobx::ParallelConverter::threads);
    m.def(
        "convert",
        [](std::optional<vobx::ParallelConverter*> team, const py::buffer& out,
           const py::buffer& raw, int width, int height, int firstRowBlue, int firstPixelGreen,
           bool monochrome, bool interlaced, bool complementary, int depth,
           const Settings& settings) {
            convert(team.value_or(nullptr), out, raw, width, height, firstRowBlue, firstPixelGreen,
                    monochrome, interlaced, complementary, depth, settings);
        },
        py::arg("team"), py::arg("out"), py::arg("raw"), py::arg("width"), py::arg("height"),
        py::arg("first_row_blue"), py::arg("first_pixel_green"), py::arg("monochrome"),
        py::arg("interlaced"), py::arg("complementary"), py::arg("depth"), py::arg("settings"));
    m.def("output_stride", [](int width, int depth) { return vobx::outputStride(width, depth); });
    m.def("default_thread_count", &vobx::defaultThreadCount);
    m.attr("MIN_PIXELS") = vobx::ParallelConverter::kMinPixels;
}

/*
 * Encodes a finished output buffer as a PNG, a bitmap or plain bytes and hands the result to a
 * sink piece by piece. The file extension selects the kind, writeImage dispatches on it, and the
 * in-memory encoder runs the same writers with a sink that collects. The buffer holds its rows
 * bottom first and its colours as blue, green, red; bitmap and raw output pass that through
 * unchanged, while PNG rows are turned over and reordered one at a time. libpng reports errors
 * with longjmp, so exceptions from the sink are stored on the way in and thrown again once libpng
 * has been left.
 */
#include "tools/image_files.h"

#include <png.h>

#include <vobx/records.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <exception>
#include <string>
#include <vector>

#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The lambda takes unsigned char because tolower is undefined for the negative values a plain
    // char can have.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// PNG sample layout of the picture.
struct PngLayout {
    std::size_t rowBytes = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
};

PngLayout pngLayout(const OutputImage& image) {
    const std::size_t w = static_cast<std::size_t>(image.width);
    PngLayout p;
    p.colourType = image.depth == 8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    p.bitDepth = image.depth == 48 ? 16 : 8;
    // A PNG row has no padding: 5 pixels take 5 bytes at depth 8, 15 at depth 24 and 30 at depth
    // 48. The size must match what pngRow writes for the same depth.
    p.rowBytes = image.depth == 8 ? w : image.depth == 48 ? 6 * w : 3 * w;
    return p;
}

// Picture row y in the PNG sample layout.
void pngRow(const OutputImage& image, int y, std::uint8_t* dst) {
    const std::size_t stride = outputStride(image.width, image.depth);
    const int bytesPerPixel = image.depth / 8;
    // The output buffer is bottom-up: picture row y is buffer row height - 1 - y.
    const std::uint8_t* src =
        image.bytes.data() + static_cast<std::size_t>(image.height - 1 - y) * stride;
    // src advances by the whole pixel whatever the switch copies, so at four bytes per pixel the
    // last one would be skipped.
    for (int x = 0; x < image.width; ++x, src += bytesPerPixel) {
        switch (image.depth) {
            case 8:
                *dst++ = src[0];
                break;
            case 48:
                // Little-endian blue, green, red words to big-endian red, green, blue.
                for (int c = 2; c >= 0; --c) {
                    *dst++ = src[2 * c + 1];
                    *dst++ = src[2 * c];
                }
                break;
            default:
                *dst++ = src[2];
                *dst++ = src[1];
                *dst++ = src[0];
                break;
        }
    }
}

// One object is registered with libpng as both its I/O and its error pointer, so pngSend and
// pngFail work on the same state. If the sink throws, both thrown and error end up set, and
// writePng looks at thrown first.
struct PngSink {
    const ByteSink* sink;
    std::exception_ptr thrown;  // what the sink threw, carried across libpng
    std::string error;
};

void pngSend(png_structp png, png_bytep data, png_size_t n) {
    auto* s = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        (*s->sink)({data, n});
    } catch (...) {
        // A C++ exception must not unwind through libpng's C frames, so it is kept here.
        s->thrown = std::current_exception();
    }
    // png_error leaves by longjmp, so it is called after the handler has ended; jumping out of the
    // catch block would skip the clean-up of the caught exception.
    if (s->thrown) {
        png_error(png, "the output stopped");
    }
}

void pngFlush(png_structp) {}

// libpng requires its error handler not to return. The message is copied into the sink state
// before the jump.
void pngFail(png_structp png, png_const_charp message) {
    static_cast<PngSink*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints warnings to stderr.
void pngWarn(png_structp, png_const_charp) {}

// Runs libpng; its errors come back through longjmp, so this frame holds nothing that
// needs destroying and row is the caller's. Returns false on failure with sink.error or
// sink.thrown set.
bool runPngWriter(PngSink& sink, const OutputImage& image, const PngLayout& layout,
                  std::uint8_t* row) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, pngFail, pngWarn);
    if (!png) {
        sink.error = "cannot start the PNG writer";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        sink.error = "cannot start the PNG writer";
        return false;
    }
    // Returns 0 when set up and non-zero when pngFail jumps back. png and info are not changed
    // between the two, which keeps their values defined after the jump, so they can be destroyed
    // here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, pngSend, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
                 static_cast<png_uint_32>(image.height), layout.bitDepth, layout.colourType,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // The same row memory serves the whole picture, as png_write_row copies what it needs
        // before returning.
        pngRow(image, y, row);
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Shifting out the low byte first gives the same file on hosts of either byte order: 0x1234
// becomes 34 12.
void putLe16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void putLe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    putLe16(v, x & 0xFFFF);
    putLe16(v, x >> 16);
}

}  // namespace

ImageFileKind imageFileKind(const std::filesystem::path& path) {
    const std::string ext = lowerExtension(path);
    if (ext == ".png") {
        return ImageFileKind::kPng;
    }
    if (ext == ".bmp") {
        return ImageFileKind::kBmp;
    }
    if (ext == ".raw") {
        return ImageFileKind::kRaw;
    }
    throw UsageError("output '" + path.string() +
                     "': unknown file type; the name must end in .png, .bmp or .raw");
}

void checkImageFileDepth(ImageFileKind kind, int depth) {
    if (kind == ImageFileKind::kBmp && depth == 48) {
        throw UsageError(
            "a .bmp file cannot hold 48-bit output (bitmaps have no such format); "
            "write .png or .raw");
    }
}

void writePng(const OutputImage& image, const ByteSink& sink) {
    const PngLayout layout = pngLayout(image);
    std::vector<std::uint8_t> row(layout.rowBytes);
    PngSink state{&sink, nullptr, {}};
    if (!runPngWriter(state, image, layout, row.data())) {
        // The sink's own exception takes precedence, so the caller learns why the output failed
        // instead of getting the generic text from pngSend.
        if (state.thrown) {
            std::rethrow_exception(state.thrown);
        }
        throw OutputError("PNG encoding failed: " + state.error);
    }
}

std::vector<std::uint8_t> encodePng(const OutputImage& image) {
    return encodeImage(image, ImageFileKind::kPng);
}

void writeBmp(const OutputImage& image, const ByteSink& sink) {
    // Repeated here for callers that come straight to this function.
    checkImageFileDepth(ImageFileKind::kBmp, image.depth);
    constexpr std::uint32_t kHeaders = 14 + 40;
    const std::uint32_t paletteBytes = image.depth == 8 ? 256 * 4 : 0;
    // The pixels go out exactly as buffered, which needs rows padded to a multiple of four bytes,
    // as the bitmap format demands.
    const auto pixelBytes = static_cast<std::uint32_t>(image.bytes.size());
    std::vector<std::uint8_t> v;
    v.reserve(kHeaders + paletteBytes);
    v.push_back('B');
    v.push_back('M');
    putLe32(v, kHeaders + paletteBytes + pixelBytes);
    putLe32(v, 0);
    // Offset of the pixels: 54 without a palette, 54 + 1024 = 1078 at depth 8.
    putLe32(v, kHeaders + paletteBytes);
    putLe32(v, 40);
    putLe32(v, static_cast<std::uint32_t>(image.width));
    putLe32(v, static_cast<std::uint32_t>(image.height));  // positive: bottom row first
    putLe16(v, 1);
    putLe16(v, static_cast<unsigned>(image.depth));
    putLe32(v, 0);  // uncompressed
    putLe32(v, pixelBytes);
    putLe32(v, 0);
    putLe32(v, 0);
    putLe32(v, image.depth == 8 ? 256 : 0);
    putLe32(v, 0);
    for (std::uint32_t i = 0; i < paletteBytes / 4; ++i) {
        // An 8-bit bitmap stores palette indices, so entry i is grey level i, with equal blue,
        // green and red and a zero fourth byte.
        const auto g = static_cast<std::uint8_t>(i);
        v.insert(v.end(), {g, g, g, 0});
    }
    // Headers and pixels go out in two calls, which avoids copying the picture. A sink therefore
    // has to append what it gets, in order.
    sink(v);
    sink(image.bytes);
}

void writeImage(const OutputImage& image, ImageFileKind kind, const ByteSink& sink) {
    switch (kind) {
        case ImageFileKind::kPng:
            writePng(image, sink);
            return;
        case ImageFileKind::kBmp:
            writeBmp(image, sink);
            return;
        case ImageFileKind::kRaw:
            // The raw file is the buffer itself, including its bottom-up row order and any row
            // padding.
            sink(image.bytes);
            return;
    }
}

std::vector<std::uint8_t> encodeImage(const OutputImage& image, ImageFileKind kind) {
    std::vector<std::uint8_t> file;
    // Appends on each call, since the PNG and bitmap writers deliver the file in several pieces.
    writeImage(image, kind, [&file](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    });
    return file;
}

}  // namespace vobx::tools

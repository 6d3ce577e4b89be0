#include "tools/image_files.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vobx/records.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

std::string lowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// Picture rows, top row first, in the PNG sample layout.
struct PngPicture {
    std::vector<std::uint8_t> data;
    std::size_t rowBytes = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
};

PngPicture pngPicture(const OutputImage& image) {
    const std::size_t w = static_cast<std::size_t>(image.width);
    const std::size_t stride = outputStride(image.width, image.depth);
    const int bytesPerPixel = image.depth / 8;
    PngPicture p;
    p.colourType = image.depth == 8 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB;
    p.bitDepth = image.depth == 48 ? 16 : 8;
    p.rowBytes = image.depth == 8 ? w : image.depth == 48 ? 6 * w : 3 * w;
    p.data.resize(p.rowBytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // The output buffer is bottom-up: picture row y is buffer row height - 1 - y.
        const std::uint8_t* src =
            image.bytes.data() + static_cast<std::size_t>(image.height - 1 - y) * stride;
        std::uint8_t* dst = p.data.data() + static_cast<std::size_t>(y) * p.rowBytes;
        for (std::size_t x = 0; x < w; ++x, src += bytesPerPixel) {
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
    return p;
}

struct PngSink {
    std::vector<std::uint8_t>* out;
    std::string error;
};

void pngAppend(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        sink->out->insert(sink->out->end(), data, data + n);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        png_error(png, "out of memory");
    }
}

void pngFlush(png_structp) {}

void pngFail(png_structp png, png_const_charp message) {
    static_cast<PngSink*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

void pngWarn(png_structp, png_const_charp) {}

// Runs libpng; its errors come back through longjmp, so this frame holds nothing that
// needs destroying. Returns false on failure with sink.error set.
bool writePng(PngSink& sink, const PngPicture& p, int width, int height, png_bytep* rows) {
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
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, pngAppend, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 p.bitDepth, p.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

void putLe16(std::vector<std::uint8_t>& v, unsigned x) {
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}

void putLe32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    putLe16(v, x & 0xFFFF);
    putLe16(v, x >> 16);
}

std::string systemError(int error) {
    return std::strerror(error);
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

std::vector<std::uint8_t> encodePng(const OutputImage& image) {
    const PngPicture picture = pngPicture(image);
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = const_cast<png_bytep>(picture.data.data() + y * picture.rowBytes);
    }
    std::vector<std::uint8_t> out;
    PngSink sink{&out, {}};
    if (!writePng(sink, picture, image.width, image.height, rows.data())) {
        throw OutputError("PNG encoding failed: " + sink.error);
    }
    return out;
}

std::vector<std::uint8_t> encodeBmp(const OutputImage& image) {
    checkImageFileDepth(ImageFileKind::kBmp, image.depth);
    constexpr std::uint32_t kHeaders = 14 + 40;
    const std::uint32_t paletteBytes = image.depth == 8 ? 256 * 4 : 0;
    const auto pixelBytes = static_cast<std::uint32_t>(image.bytes.size());
    std::vector<std::uint8_t> v;
    v.reserve(kHeaders + paletteBytes + pixelBytes);
    v.push_back('B');
    v.push_back('M');
    putLe32(v, kHeaders + paletteBytes + pixelBytes);
    putLe32(v, 0);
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
        const auto g = static_cast<std::uint8_t>(i);
        v.insert(v.end(), {g, g, g, 0});
    }
    v.insert(v.end(), image.bytes.begin(), image.bytes.end());
    return v;
}

std::vector<std::uint8_t> encodeImage(const OutputImage& image, ImageFileKind kind) {
    switch (kind) {
        case ImageFileKind::kPng:
            return encodePng(image);
        case ImageFileKind::kBmp:
            return encodeBmp(image);
        case ImageFileKind::kRaw:
            break;
    }
    return {image.bytes.begin(), image.bytes.end()};
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // A hidden sibling of the target, so the final rename stays on one file system.
    std::string name = ".";
    name += path.filename().string();
    name += ".XXXXXX";
    std::string temp = (folder / name).string();
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        throw OutputError("cannot create a file in '" + folder.string() +
                          "': " + systemError(errno));
    }
    auto fail = [&](const std::string& what, int error) {
        close(fd);
        unlink(temp.c_str());
        throw OutputError(what + " '" + path.string() + "': " + systemError(error));
    };
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; give it the mode a plain new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) != 0 || fsync(fd) != 0) {
        fail("cannot write", errno);
    }
    if (close(fd) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        throw OutputError("cannot write '" + path.string() + "': " + systemError(error));
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        throw OutputError("cannot replace '" + path.string() + "': " + systemError(error));
    }
}

}  // namespace vobx::tools

#pragma once

// Output images as files: a top-down PNG picture, the bottom-up bitmap as it is, or the
// output buffer itself; written so that no partial file is ever left behind.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

namespace vobx::tools {

enum class ImageFileKind { kPng, kBmp, kRaw };

// The kind chosen by the file name's extension (any case); throws UsageError for any
// other extension.
ImageFileKind imageFileKind(const std::filesystem::path& path);

// Throws UsageError when that kind of file cannot hold images of that depth.
void checkImageFileDepth(ImageFileKind kind, int depth);

// An output image: height rows outputStride(width, depth) bytes apart, bottom row first.
struct OutputImage {
    std::span<const std::uint8_t> bytes;
    int width;
    int height;
    int depth;  // 8, 24, 32 or 48
};

// PNG of the picture, top row first: 8-bit grey for depth 8, 8-bit RGB for 24 and 32
// (the fourth byte is dropped), 16-bit RGB for 48.
std::vector<std::uint8_t> encodePng(const OutputImage& image);

// Windows bitmap holding the rows exactly as they are (bottom-up, padded to 4 bytes),
// with a grey palette for depth 8. Bitmaps have no 48-bit form.
std::vector<std::uint8_t> encodeBmp(const OutputImage& image);

std::vector<std::uint8_t> encodeImage(const OutputImage& image, ImageFileKind kind);

// Writes the bytes to a temporary file beside path and renames it to path, so path
// either keeps what it held or gets the whole new content. Throws OutputError.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace vobx::tools

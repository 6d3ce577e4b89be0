#pragma once

// Output images as files: a top-down PNG picture, the bottom-up bitmap as it is, or the
// output buffer itself.

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Receives a file's bytes as they are made; may throw to stop the encoder.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

// PNG of the picture, top row first: 8-bit grey for depth 8, 8-bit RGB for 24 and 32
// (the fourth byte is dropped), 16-bit RGB for 48. Made row by row, so only one row is
// held beside the image. Throws OutputError, or what the sink threw.
void writePng(const OutputImage& image, const ByteSink& sink);

// The same PNG file in memory.
std::vector<std::uint8_t> encodePng(const OutputImage& image);

// Windows bitmap holding the rows exactly as they are (bottom-up, padded to 4 bytes),
// with a grey palette for depth 8: its headers, then the image itself. Bitmaps have no
// 48-bit form.
void writeBmp(const OutputImage& image, const ByteSink& sink);

// The file of that kind; a raw file is the image itself.
void writeImage(const OutputImage& image, ImageFileKind kind, const ByteSink& sink);

// The same file in memory.
std::vector<std::uint8_t> encodeImage(const OutputImage& image, ImageFileKind kind);

}  // namespace vobx::tools

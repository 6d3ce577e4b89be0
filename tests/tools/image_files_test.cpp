// The output files: PNG pictures read back with libpng, bitmap headers and rows.

#include "tools/image_files.h"

#include <png.h>

#include <vobx/records.h>

#include <algorithm>
#include <csetjmp>
#include <span>
#include <string>

#include <gtest/gtest.h>

#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Checks the encoders by gathering the bytes they send to a sink into one buffer and examining
// that. PNG data goes back through libpng, so size, sample depth, colour type and pixels are
// compared after decoding, while bitmap headers are read at fixed offsets. Most pictures come from
// countingImage, whose pixel bytes are all different, so a swapped channel, a flipped row or
// leaked padding changes the result. Further tests cover the choice of format by file name and an
// error thrown by the sink.
struct DecodedPng {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    std::vector<Bytes> rows;
};

// Does not own the bytes: the buffer and this reader must both stay alive until libpng has
// finished reading.
struct MemoryReader {
    const Bytes* bytes;
    std::size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // libpng expects exactly n bytes and has no return value for a short read. png_error does not
    // return; it jumps to the setjmp point in decodeInto, so the copy below never runs past the
    // buffer.
    if (r->pos + n > r->bytes->size()) {
        png_error(png, "read past the end");
    }
    std::copy_n(r->bytes->data() + r->pos, n, out);
    r->pos += n;
}

// Decodes into rows prepared by the caller once the header is known; false on error.
bool decodeInto(const Bytes& file, DecodedPng& d, std::vector<png_bytep>& pointers) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // An error in a later libpng call resumes here with a nonzero value. The jump skips
    // destructors, so the rows and pointers belong to the caller and are released normally. png
    // and info are set before this point and not changed until they are destroyed, so they are
    // still valid for the clean-up.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    MemoryReader reader{&file, 0};
    png_set_read_fn(png, &reader, readFromMemory);
    png_read_info(png, info);
    d.width = png_get_image_width(png, info);
    d.height = png_get_image_height(png, info);
    d.bitDepth = png_get_bit_depth(png, info);
    d.colourType = png_get_color_type(png, info);
    // All rows get their final size before a pointer is taken; resizing them afterwards would
    // leave libpng writing to freed memory.
    d.rows.assign(d.height, Bytes(png_get_rowbytes(png, info)));
    pointers.clear();
    for (Bytes& row : d.rows) {
        pointers.push_back(row.data());
    }
    png_read_image(png, pointers.data());
    // Reads on to the end chunk, so a file cut off after its pixel data counts as an error too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// The whole file an encoder sends to its sink.
template <typename Encoder>
Bytes collect(Encoder encode, const OutputImage& image) {
    Bytes file;
    encode(image, [&file](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    });
    return file;
}

Bytes pngFile(const OutputImage& image) {
    return collect(writePng, image);
}

// An exception from the encoder passes through collect unchanged, which the 48-bit refusal test
// relies on.
Bytes bmpFile(const OutputImage& image) {
    return collect(writeBmp, image);
}

DecodedPng decodePng(const Bytes& file) {
    DecodedPng d;
    std::vector<png_bytep> pointers;
    // ASSERT cannot be used in a function that returns a value. After a failure the test goes on
    // with a partly filled result, so callers check the number of rows before indexing them.
    EXPECT_TRUE(decodeInto(file, d, pointers));
    return d;
}

// A 3 x 2 image whose bytes count up from 1, padding bytes 0xEE.
Bytes countingImage(int depth) {
    const std::size_t stride = outputStride(3, depth);
    Bytes image(2 * stride, 0xEE);
    std::uint8_t next = 1;
    for (std::size_t row = 0; row < 2; ++row) {
        // Only pixel bytes are numbered. At 24 bits row 0 holds 1 to 9 and row 1 holds 10 to 18,
        // each followed by 0xEE up to the stride.
        for (std::size_t i = 0; i < 3u * static_cast<std::size_t>(depth / 8); ++i) {
            image[row * stride + i] = next++;
        }
    }
    return image;
}

TEST(Png, PictureTopDownInRgbOrder) {
    struct Case {
        int depth;
        int bitDepth;
        int colourType;
        Bytes top;  // PNG row 0: output buffer row 1 (the buffer is bottom-up)
        Bytes bottom;
    };
    // At 24 bits the top row starts with buffer bytes 10, 11, 12 as blue, green, red, hence 12,
    // 11, 10. At 32 bits the pixel is 13, 14, 15, 16, and the fourth byte is dropped.
    const Case cases[] = {
        {8, 8, PNG_COLOR_TYPE_GRAY, {4, 5, 6}, {1, 2, 3}},
        {24,
         8,
         PNG_COLOR_TYPE_RGB,
         {12, 11, 10, 15, 14, 13, 18, 17, 16},
         {3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {32,
         8,
         PNG_COLOR_TYPE_RGB,
         {15, 14, 13, 19, 18, 17, 23, 22, 21},
         {3, 2, 1, 7, 6, 5, 11, 10, 9}},
        // Little-endian blue, green, red words become big-endian red, green, blue.
        {48,
         16,
         PNG_COLOR_TYPE_RGB,
         {24, 23, 22, 21, 20, 19, 30, 29, 28, 27, 26, 25, 36, 35, 34, 33, 32, 31},
         {6, 5, 4, 3, 2, 1, 12, 11, 10, 9, 8, 7, 18, 17, 16, 15, 14, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const Bytes image = countingImage(c.depth);
        const DecodedPng d = decodePng(pngFile({image, 3, 2, c.depth}));
        EXPECT_EQ(d.width, 3u);
        EXPECT_EQ(d.height, 2u);
        EXPECT_EQ(d.bitDepth, c.bitDepth);
        EXPECT_EQ(d.colourType, c.colourType);
        ASSERT_EQ(d.rows.size(), 2u);
        EXPECT_EQ(d.rows[0], c.top);
        EXPECT_EQ(d.rows[1], c.bottom);
    }
}

std::uint32_t le32(const Bytes& b, std::size_t at) {
    // The top byte is made unsigned before the shift, because 128 or more moved up by 24 bits does
    // not fit a signed 32-bit int.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST(Bmp, HeadersThenTheRowsAsTheyAre) {
    for (int depth : {8, 24, 32}) {
        SCOPED_TRACE(depth);
        const Bytes image = countingImage(depth);
        const Bytes file = bmpFile({image, 3, 2, depth});
        // Only 8-bit files carry a palette: 256 entries of 4 bytes. With the 54 header bytes and
        // two rows of 4, that file is 1086 bytes long.
        const std::uint32_t palette = depth == 8 ? 1024 : 0;
        ASSERT_EQ(file.size(), 54 + palette + image.size());
        EXPECT_EQ(file[0], 'B');
        EXPECT_EQ(file[1], 'M');
        EXPECT_EQ(le32(file, 2), file.size());
        EXPECT_EQ(le32(file, 10), 54 + palette);
        EXPECT_EQ(le32(file, 14), 40u);
        EXPECT_EQ(le32(file, 18), 3u);
        EXPECT_EQ(le32(file, 22), 2u);  // positive height: bottom row first
        EXPECT_EQ(file[26] | file[27] << 8, 1);
        EXPECT_EQ(file[28] | file[29] << 8, depth);
        EXPECT_EQ(le32(file, 30), 0u);
        EXPECT_EQ(le32(file, 34), image.size());
        EXPECT_EQ(le32(file, 46), depth == 8 ? 256u : 0u);
        if (depth == 8) {
            for (std::uint32_t i = 0; i < 256; ++i) {
                // Entry 5 starts at byte 74 and must read 0x00050505: equal blue, green and red,
                // fourth byte zero. This makes each sample value its own grey level.
                const std::size_t entry = 54 + 4 * i;
                EXPECT_EQ(le32(file, entry), i | i << 8 | i << 16) << i;
            }
        }
        // The comparison includes the 0xEE padding, so the buffer has to be copied whole, not row
        // by row with fresh padding.
        EXPECT_TRUE(std::equal(image.begin(), image.end(), file.begin() + 54 + palette));
    }
    const Bytes image = countingImage(48);
    EXPECT_THROW(bmpFile({image, 3, 2, 48}), UsageError);
}

TEST(ImageFileKind, ByExtensionInAnyCase) {
    EXPECT_EQ(imageFileKind("a/b/chart.png"), ImageFileKind::kPng);
    EXPECT_EQ(imageFileKind("CHART.PNG"), ImageFileKind::kPng);
    EXPECT_EQ(imageFileKind("x.Bmp"), ImageFileKind::kBmp);
    EXPECT_EQ(imageFileKind("x.raw"), ImageFileKind::kRaw);
    // Only the last extension counts, so "x.png.tmp" is refused. A bare ".png" is a name without
    // an extension.
    for (const char* name : {"x.jpg", "x", "png", "x.png.tmp", ".png"}) {
        EXPECT_THROW(imageFileKind(name), UsageError) << name;
    }
}

TEST(Png, SinkFailureStopsTheEncoderWithItsOwnError) {
    const Bytes image = countingImage(24);
    int calls = 0;
    const ByteSink failing = [&calls](std::span<const std::uint8_t>) {
        ++calls;
        throw OutputError("disk full");
    };
    try {
        writePng({image, 3, 2, 24}, failing);
        ADD_FAILURE() << "no error";
    } catch (const OutputError& e) {
        EXPECT_STREQ(e.what(), "disk full");
    }
    // After the sink has thrown, the encoder must not call it again, for instance to flush what is
    // left.
    EXPECT_EQ(calls, 1);
}

TEST(Png, LargePictureRowByRow) {
    // Rows long enough that libpng flushes many times: every row must arrive intact.
    constexpr int kWidth = 1500;
    constexpr int kHeight = 64;
    const std::size_t stride = outputStride(kWidth, 48);
    Bytes image(stride * kHeight);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The term i / 251 shifts the pattern as it goes; i x 7 alone would repeat every 256 bytes
        // and could hide a displaced block.
        image[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    }
    const DecodedPng d = decodePng(pngFile({image, kWidth, kHeight, 48}));
    ASSERT_EQ(d.rows.size(), static_cast<std::size_t>(kHeight));
    for (int y = 0; y < kHeight; ++y) {
        // Picture row 0 is the last buffer row: 1500 pixels of 6 bytes give a stride of 9000, so
        // it starts at 63 x 9000 = 567000.
        const std::uint8_t* src = image.data() + static_cast<std::size_t>(kHeight - 1 - y) * stride;
        for (int x = 0; x < kWidth; x += 97) {
            const std::size_t at = 6 * static_cast<std::size_t>(x);
            // Red word big-endian first: buffer bytes 4 and 5 hold red little-endian.
            ASSERT_EQ(d.rows[y][at], src[at + 5]) << y << " " << x;
            ASSERT_EQ(d.rows[y][at + 1], src[at + 4]) << y << " " << x;
            ASSERT_EQ(d.rows[y][at + 5], src[at]) << y << " " << x;
        }
    }
}

}  // namespace
}  // namespace vobx::tools

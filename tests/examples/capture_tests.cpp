// The capture example run as a user runs it, under Wine: a raw file played by the test camera,
// its BMP files decoded and compared with the conversion core (linked into this program) given
// the settings the example sets and the colour block of its ConvertFrame call.

#include <windows.h>

#include <vobx/colour.h>
#include <vobx/convert.h>
#include <vobx/tone.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "examples/capture/capture_settings.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

// The command line in the test repeats these three values as literals; change both together, or
// the program reads the raw file with another geometry or frame count.
constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr int kFrames = 3;

// The zero defaults double as the failure result: a missing or malformed file gives empty pixels,
// which cannot equal an expected image.
struct Bmp {
    LONG width = 0;
    LONG height = 0;
    WORD bits = 0;
    std::vector<BYTE> pixels;
};

// A BMP file's header fields and pixel rows; empty pixels when it is no BMP.
Bmp readBmp(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    // A file that cannot be opened yields no bytes and is caught by the size check below, which
    // also has to pass before the two headers are copied out.
    const std::vector<BYTE> bytes{std::istreambuf_iterator<char>(file), {}};
    Bmp bmp;
    BITMAPFILEHEADER header;
    BITMAPINFOHEADER info;
    if (bytes.size() < sizeof header + sizeof info)
        return bmp;
    std::memcpy(&header, bytes.data(), sizeof header);
    std::memcpy(&info, bytes.data() + sizeof header, sizeof info);
    // 0x4D42 is "BM" read as a little-endian word. Comparing bfSize with the bytes read catches a
    // truncated file, and the offset check keeps the iterator below inside the vector.
    if (header.bfType != 0x4D42 || header.bfSize != bytes.size() || header.bfOffBits > bytes.size())
        return bmp;
    bmp.width = info.biWidth;
    bmp.height = info.biHeight;
    bmp.bits = info.biBitCount;
    bmp.pixels.assign(bytes.begin() + header.bfOffBits, bytes.end());
    return bmp;
}

DWORD runCapture(const std::wstring& arguments) {
    // The quotes keep a program path with spaces as one argument.
    return runProgram(L"\"" + moduleBesideProgram(L"capture.exe") + L"\" " + arguments, 120000);
}

// The text fields go to the program and the numeric ones to the conversion core, so both must
// describe the same input. GRBG starts with green in a row without blue (0, 1); BGGR starts with
// blue (1, 0).
struct Case {
    const wchar_t* samples;
    const wchar_t* mosaic;
    std::int32_t pixelFormat;
    std::int32_t firstRowBlue;
    std::int32_t firstPixelGreen;
};

class CaptureExample : public ::testing::TestWithParam<Case> {};

TEST_P(CaptureExample, PicturesAreTheConversionsOfTheSettingsItSets) {
    const Case c = GetParam();
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // The sample name in the folder keeps the two parameter cases from sharing files.
    const std::wstring folder = std::wstring(temp) + L"vobx_capture_" + c.samples;
    // The result is ignored, so a folder left by an earlier run is simply used again.
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring raw = folder + L"\\frames.raw";

    RawFrameFormat format{};
    format.width = kWidth;
    format.height = kHeight;
    format.pixelFormat = c.pixelFormat;
    format.firstRowBlue = c.firstRowBlue;
    format.firstPixelGreen = c.firstPixelGreen;
    const size_t samples = static_cast<size_t>(kWidth) * kHeight;
    // 3072 bytes for 8-bit samples, 6144 for 16-bit ones.
    const size_t frameBytes = c.pixelFormat == kPixel8 ? samples : samples * 2;
    std::vector<BYTE> frames(frameBytes * kFrames);
    // The added terms make the frames differ. i * 13 alone repeats every 256 bytes, and a frame is
    // a multiple of 256 bytes long, so all three frames would be equal and a mixed-up order would
    // go unseen.
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = static_cast<BYTE>(i * 13 + i / 97 + (i * i >> 9));
    {
        // The enclosing scope closes the stream, and so flushes the data, before the program opens
        // the file.
        std::ofstream file(raw.c_str(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(frames.data()),
                   static_cast<std::streamsize>(frames.size()));
    }
    ASSERT_EQ(runCapture(L"--raw \"" + raw + L"\" --width 64 --height 48 --samples " + c.samples +
                         L" --mosaic " + c.mosaic + L" --frames 3 --out \"" + folder + L"\""),
              0u);

    // What the example set: its method, custom matrix with saturation, tone curve, upright.
    ConversionSettings stream;
    stream.demosaicMethod = capture::kMethod;
    stream.correctionMatrix = capture::kCustomMatrixIndex;
    std::memcpy(stream.customMatrix, capture::kCustomMatrix, sizeof stream.customMatrix);
    stream.satU = stream.satV = capture::kSaturation;
    // Composed only once the matrix and saturation are in place; the held settings below need
    // their own call after their fields change.
    ASSERT_TRUE(ComposeColorMatrix(stream, CorrectionMatrixTable{}));
    ToneTable tone{};
    tone.gamma = capture::kGamma;
    tone.contrast = capture::kContrast;
    ASSERT_TRUE(BuildToneTable8(tone));
    // The settings keep pointers to tone and table16, and the copy made for the held frame shares
    // them, so both tables must live until the last conversion.
    stream.toneTable8 = &tone;
    stream.toneTableSize = sizeof tone;
    // Built from the finished 8-bit table, and for the 8-bit case as well; the byte-order flag is
    // true only for little-endian samples.
    std::vector<std::uint16_t> table16(kToneTable16Entries);
    ASSERT_TRUE(
        BuildToneTable16(table16.data(), tone, sizeof tone, c.pixelFormat == kPixel16LittleEndian));
    stream.toneTable16 = table16.data();
    const size_t imageBytes = outputStride(kWidth, 24) * kHeight;
    // A failed ASSERT inside the lambda leaves only the lambda, so the remaining pictures are
    // still checked.
    const auto expect = [&](const std::wstring& name, const BYTE* input,
                            const ConversionSettings& settings) {
        SCOPED_TRACE(testing::Message() << std::string(name.begin(), name.end()));
        std::vector<BYTE> expected(imageBytes);
        ASSERT_EQ(ConvertRawFrame(expected.data(), input, 24, format, settings), 1);
        const Bmp bmp = readBmp(folder + L"\\" + name);
        EXPECT_EQ(bmp.width, kWidth);
        EXPECT_EQ(bmp.height, kHeight);  // positive: bottom-up, as the filter writes
        EXPECT_EQ(bmp.bits, 24);
        EXPECT_EQ(bmp.pixels, expected);
        DeleteFileW((folder + L"\\" + name).c_str());
    };
    // The name pattern has room for one digit, so it holds for up to ten frames.
    for (int i = 0; i < kFrames; ++i)
        expect(L"frame_00" + std::to_wstring(i) + L".bmp", frames.data() + i * frameBytes, stream);

    // The held frame through ConvertFrame with the example's colour block.
    const BayerToRgbColourBlock block = capture::heldFrameColour();
    // Starts from the stream's settings because the colour block brings neither a custom matrix
    // nor tone tables; the fields it does bring replace the stream's.
    ConversionSettings held = stream;
    held.demosaicMethod = block.demosaicMethod;
    held.correctionMatrix = block.correctionMatrix;
    held.flipX = block.flipX;
    held.flipY = block.flipY;
    held.hue = block.hue;
    held.satU = held.satV = block.saturation;
    held.gain = block.redOrGain;
    // The block gives white balance in hundredths: 100 becomes a factor of 1.0.
    held.wbU = static_cast<double>(block.greenOrWbU) * 0.01;
    held.wbV = static_cast<double>(block.blueOrWbV) * 0.01;
    ASSERT_TRUE(ComposeColorMatrix(held, CorrectionMatrixTable{}));
    expect(L"converted.bmp", frames.data(), held);
    // RemoveDirectoryW succeeds only on an empty folder, so the raw file goes first; the pictures
    // were deleted as they were compared.
    DeleteFileW(raw.c_str());
    RemoveDirectoryW(folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(Raw, CaptureExample,
                         ::testing::Values(Case{L"8", L"GRBG", kPixel8, 0, 1},
                                           Case{L"16le", L"BGGR", kPixel16LittleEndian, 1, 0}));

}  // namespace
}  // namespace vobx::test

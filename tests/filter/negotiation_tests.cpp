// Negotiation of the filter's pins with pins of the tests' own: the raw types the input takes,
// the RGB types the output proposes and accepts by desktop depth, forced depth and monochrome
// input, and the buffers it asks the downstream allocator for. The desktop depth comes from the
// real query of the display mode (Xvfb at depth 24 is a 32-bit desktop under Wine); the other
// row comes from filters created with another depth query.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>

#include <cstring>
#include <string>
#include <vector>

#include "conversion/mosaic_codes.h"
#include "filter/bayer_to_rgb_filter.h"
#include "platform/push_source.h"
#include "tests/filter/doubles.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

using filter::BayerToRgbFilter;
using platform::MediaType;

// Puts the filter between pins written for the tests and checks what it agrees to, without
// streaming a frame. create() makes the filter, connectInput() joins a SourcePin carrying a raw
// type, and the tests then list the offered output types, query single proposals, or connect a
// SinkPin and read the requests its allocator recorded. A forced depth is set before the input is
// connected, and the output is examined after that, since its types and buffer sizes follow from
// the input. TearDown undoes the connections and checks reference counts.
int desktop16() {
    return 16;
}
int desktop32() {
    return 32;
}

// Reads the format block without checking its type or size, so the caller must know that it holds
// a VIDEOINFOHEADER. The bit count, at offset 62, is still inside the 87-byte block of the refused
// case.
const VIDEOINFOHEADER& info(const AM_MEDIA_TYPE& type) {
    return *reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
}

class Negotiation : public ::testing::Test {
  protected:
    // Both sides are disconnected before anything is released, so the sink, its allocator and the
    // source should be back at the one reference they own. Pins and control interface go before
    // the filter, whose Release must then return 0.
    void TearDown() override {
        if (source_)
            source_->disconnect();
        if (output_)
            output_->Disconnect();
        if (sink_) {
            sink_->Disconnect();
            EXPECT_EQ(sink_->refs(), 1u);
            EXPECT_EQ(sink_->allocator.refs(), 1u);
        }
        if (input_)
            input_->Release();
        if (output_)
            output_->Release();
        if (control_)
            control_->Release();
        if (filter_) {
            EXPECT_EQ(filter_->Release(), 0u);
        }
        if (source_) {
            EXPECT_EQ(source_->refs(), 1u);
        }
    }

    // A filter whose desktop depth comes from `depth` (nullptr: the registered module's filter,
    // which asks the display).
    void create(BayerToRgbFilter::DisplayDepthQuery depth) {
        if (depth) {
            // Starts as a failure, so a create() that does not write the result cannot pass the
            // assertion.
            HRESULT hr = E_FAIL;
            IUnknown* inner = BayerToRgbFilter::create(nullptr, &hr, depth);
            ASSERT_EQ(hr, S_OK);
            ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter_)),
                      S_OK);
            // After this, filter_ is the reference that keeps the object alive, as in the branch
            // that uses CoCreateInstance. TearDown relies on both ways ending with the same count.
            inner->Release();
        } else {
            ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IBaseFilter, reinterpret_cast<void**>(&filter_)),
                      S_OK);
        }
        ASSERT_EQ(filter_->FindPin(L"In", &input_), S_OK);
        ASSERT_EQ(filter_->FindPin(L"Out", &output_), S_OK);
        ASSERT_EQ(
            filter_->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control_)),
            S_OK);
    }

    // The source pin lives in the fixture because the connection outlasts this call. The result is
    // returned unchecked, for the caller to assert.
    HRESULT connectInput(const AM_MEDIA_TYPE& type) {
        source_.emplace(type);
        return source_->connect(input_, 1 << 20);
    }

    std::vector<MediaType> offered() {
        std::vector<MediaType> types;
        IEnumMediaTypes* list = nullptr;
        // An enumeration that cannot be started gives an empty list, the same answer as one
        // without entries.
        if (output_->EnumMediaTypes(&list) != S_OK)
            return types;
        AM_MEDIA_TYPE* type = nullptr;
        while (list->Next(1, &type, nullptr) == S_OK) {
            // Copied before the original is freed on the next line; Next hands over ownership of
            // the structure and its format block.
            types.emplace_back(*type);
            platform::deleteMediaType(type);
        }
        EXPECT_EQ(list->Release(), 0u);
        return types;
    }

    IBaseFilter* filter_ = nullptr;
    IPin* input_ = nullptr;
    IPin* output_ = nullptr;
    IBayerToRgbControl* control_ = nullptr;
    std::optional<SourcePin> source_;
    std::optional<SinkPin> sink_;
};

TEST_F(Negotiation, TheDisplayQueryReportsThe32BitDesktopAndTheModuleOffersRgb32First) {
    EXPECT_EQ(filter::queryDisplayDepth(), 32);
    create(nullptr);
    // 1310720 is 1280 x 1024 at one byte per pixel.
    ASSERT_EQ(connectInput(rawType(MEDIASUBTYPE_VobxRaw8, 1280, 1024, mosaicCode("GRBG"), 1310720)),
              S_OK);
    const auto types = offered();
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].subtype, MEDIASUBTYPE_RGB32);
    EXPECT_EQ(types[1].subtype, MEDIASUBTYPE_RGB24);
}

// One offered type: subtype, sample size (= biSizeImage), biHeight, bit rate, format bytes.
struct Offer {
    const GUID* subtype;
    ULONG sampleSize;
    LONG height;
    DWORD bitRate;
    // 88 is the size of a VIDEOINFOHEADER. The 8-bit types have 1128: the header, 256 palette
    // entries of 4 bytes up to 1112, and 16 more bytes.
    ULONG formatBytes;
};

struct OfferCase {
    const char* name;
    BayerToRgbFilter::DisplayDepthQuery desktop;
    // 0 leaves the choice to the filter; 8, 24 or 32 limits the offers to that depth.
    LONG forcedDepth;
    const GUID* subtype;
    LONG width;
    LONG height;
    DWORD code;
    DWORD bitRate;
    // In the order the filter must offer them. Downstream pins tend to take the first type that
    // suits, so the order is part of the contract.
    std::vector<Offer> offers;
};

void PrintTo(const OfferCase& c, std::ostream* out) {
    *out << c.name;
}

// Sizes count rows padded to four bytes: 641 pixels at 24 bits are 1923 bytes, padded to 1924,
// times 10 rows is 19240; at 8 bits 644 x 10 is 6440. In the wrapping case 0x50000000 times 4
// leaves 0x40000000 in 32 bits, doubled 0x80000000, and a third of that is 715827882. For Intr,
// 1000001 times 3 is 3000003, halved to 1500001.
const OfferCase kOfferCases[] = {
    {"Colour_Desktop32",
     desktop32,
     0,
     &MEDIASUBTYPE_VobxRaw8,
     1280,
     1024,
     mosaicCode("GRBG"),
     1000000,
     {{&MEDIASUBTYPE_RGB32, 5242880, 1024, 4000000, 88},
      {&MEDIASUBTYPE_RGB24, 3932160, 1024, 3000000, 88}}},
    {"Colour_Desktop16",
     desktop16,
     0,
     &MEDIASUBTYPE_VobxRaw8,
     1280,
     1024,
     mosaicCode("GRBG"),
     1000000,
     {{&MEDIASUBTYPE_RGB24, 3932160, 1024, 3000000, 88},
      {&MEDIASUBTYPE_RGB32, 5242880, 1024, 4000000, 88}}},
    {"TopDown",
     desktop32,
     24,
     &MEDIASUBTYPE_VobxRaw8,
     640,
     -480,
     mosaicCode("RGGB"),
     0,
     {{&MEDIASUBTYPE_RGB24, 921600, 480, 0, 88}}},
    {"OddWidthRgb24Stride",
     desktop16,
     24,
     &MEDIASUBTYPE_VobxRaw8,
     641,
     10,
     mosaicCode("RGGB"),
     0,
     {{&MEDIASUBTYPE_RGB24, 19240, 10, 0, 88}}},
    {"OddWidthRgb8Stride",
     desktop16,
     8,
     &MEDIASUBTYPE_VobxRaw8,
     641,
     10,
     0,
     0,
     {{&MEDIASUBTYPE_RGB8, 6440, 10, 0, 1128}}},
    // The bit rate is halved for 16-bit input, after the multiplication by 3.
    {"Intr16_Desktop16",
     desktop16,
     0,
     &MEDIASUBTYPE_VobxRaw16LittleEndian,
     32,
     20,
     mosaicCode("Intr"),
     1000001,
     {{&MEDIASUBTYPE_RGB8, 640, 20, 500000, 1128},
      {&MEDIASUBTYPE_RGB24, 1920, 20, 1500001, 88},
      {&MEDIASUBTYPE_RGB32, 2560, 20, 2000002, 88}}},
    {"Mono8_Desktop32",
     desktop32,
     0,
     &MEDIASUBTYPE_VobxRaw8,
     32,
     20,
     0,
     300,
     {{&MEDIASUBTYPE_RGB8, 640, 20, 300, 1128},
      {&MEDIASUBTYPE_RGB32, 2560, 20, 1200, 88},
      {&MEDIASUBTYPE_RGB24, 1920, 20, 900, 88}}},
    // Two samples in three bytes: the bit rate times 2/3, in unsigned 32-bit arithmetic.
    {"Packed12_Forced32_BitRateWraps",
     desktop16,
     32,
     &MEDIASUBTYPE_VobxRaw12Packed,
     32,
     20,
     mosaicCode("BGGR"),
     0x50000000,
     {{&MEDIASUBTYPE_RGB32, 2560, 20, 0x40000000u * 2 / 3, 88}}},
    {"Forced8_Colour_OffersNothing",
     desktop32,
     8,
     &MEDIASUBTYPE_VobxRaw8,
     32,
     20,
     mosaicCode("GRBG"),
     0,
     {}},
    {"Forced8_Mono",
     desktop32,
     8,
     &MEDIASUBTYPE_VobxRaw16BigEndian,
     32,
     20,
     0,
     0,
     {{&MEDIASUBTYPE_RGB8, 640, 20, 0, 1128}}},
};

class OfferedTypes : public Negotiation, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(OfferedTypes, FollowTheDesktopTheForcedDepthAndTheInput) {
    const OfferCase& c = GetParam();
    create(c.desktop);
    // Only the third argument matters here: it forces the depth, with no callback installed. It is
    // set before connecting, so the offers are built with it in place.
    ASSERT_EQ(control_->SetFrameCallback(nullptr, 0, c.forcedDepth), S_OK);
    // Two bytes per pixel, enough for each subtype in the table. The offers must not scale with
    // it: the 8-bit 1280 x 1024 input declares 2621440 bytes, yet RGB32 is offered with 5242880,
    // the size of the image.
    const ULONG rawSize = static_cast<ULONG>(c.width * std::abs(c.height) * 2);
    const MediaType input = rawType(*c.subtype, c.width, c.height, c.code, rawSize, c.bitRate);
    ASSERT_EQ(connectInput(input), S_OK);
    const auto types = offered();
    // The loop indexes both lists by the same number, so unequal lengths end the test here.
    ASSERT_EQ(types.size(), c.offers.size());
    for (size_t k = 0; k < types.size(); ++k) {
        SCOPED_TRACE(k);
        const MediaType& type = types[k];
        const Offer& expected = c.offers[k];
        EXPECT_EQ(type.majortype, MEDIATYPE_Video);
        EXPECT_EQ(type.formattype, FORMAT_VideoInfo);
        EXPECT_EQ(type.subtype, *expected.subtype);
        EXPECT_TRUE(type.bFixedSizeSamples);
        EXPECT_EQ(type.lSampleSize, expected.sampleSize);
        // Asserted, not just expected, because the palette checks below read up to byte 1128 of
        // this block.
        ASSERT_EQ(type.cbFormat, expected.formatBytes);
        const VIDEOINFOHEADER& out = info(type);
        const VIDEOINFOHEADER& in = info(input);
        EXPECT_EQ(out.dwBitRate, expected.bitRate);
        EXPECT_EQ(out.AvgTimePerFrame, in.AvgTimePerFrame);
        EXPECT_EQ(out.bmiHeader.biWidth, c.width);
        // The offered height is positive even for a top-down input: -480 comes out as 480.
        EXPECT_EQ(out.bmiHeader.biHeight, expected.height);
        EXPECT_EQ(out.bmiHeader.biSizeImage, expected.sampleSize);
        EXPECT_EQ(out.bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
        EXPECT_EQ(out.bmiHeader.biClrUsed, 0u);
        EXPECT_EQ(out.bmiHeader.biPlanes, 1);
        if (expected.formatBytes == 1128) {
            // The palette follows directly after the header. Entry i must be the grey of value i,
            // so that an 8-bit pixel shows its own brightness.
            const auto* palette = reinterpret_cast<const RGBQUAD*>(type.pbFormat + 88);
            for (int i = 0; i < 256; ++i) {
                EXPECT_TRUE(palette[i].rgbBlue == i && palette[i].rgbGreen == i &&
                            palette[i].rgbRed == i && palette[i].rgbReserved == 0)
                    << i;
            }
            EXPECT_EQ(std::vector<BYTE>(type.pbFormat + 1112, type.pbFormat + 1128),
                      std::vector<BYTE>(16, 0));
        }
        // Every offered type passes the filter's own check.
        EXPECT_EQ(output_->QueryAccept(&type), S_OK);
    }
}

INSTANTIATE_TEST_SUITE_P(Negotiation, OfferedTypes, ::testing::ValuesIn(kOfferCases),
                         [](const ::testing::TestParamInfo<OfferCase>& entry) {
                             return std::string(entry.param.name);
                         });

// Raw types the input pin takes and refuses.
struct InputCase {
    const char* name;
    MediaType type;
    bool accepted;
};

// Builds the code at run time for names held in an array. It copies the four characters as they
// lie in memory, so the text needs at least four; a terminator is not copied.
DWORD codeOf(const char* text) {
    DWORD code = 0;
    std::memcpy(&code, text, 4);
    return code;
}

// Takes the type by value, so the shared base type stays untouched and each case differs from it
// in just what its lambda changes.
MediaType changed(MediaType type, void (*change)(MediaType&)) {
    change(type);
    return type;
}

// The base for the refusals: its subtype and code are accepted in the table, so a changed copy is
// refused because of the change.
const MediaType kGrbg8 = rawType(MEDIASUBTYPE_VobxRaw8, 640, 480, mosaicCode("GRBG"), 307200);

std::vector<InputCase> inputCases() {
    std::vector<InputCase> cases;
    // Every subtype with every mosaic code.
    const GUID* subtypes[] = {&MEDIASUBTYPE_VobxRaw8, &MEDIASUBTYPE_VobxRaw16BigEndian,
                              &MEDIASUBTYPE_VobxRaw16LittleEndian, &MEDIASUBTYPE_VobxRaw12Packed};
    // These 17 codes and code 0 make the eighteen. With two refused codes that is 20 cases for
    // each of the four subtypes, 80 in all.
    const char* codes[] = {"RGGB", "GRBG", "GBRG", "BGGR", "MYYC", "YMCY", "YCMY", "CYYM", "RGRG",
                           "GRGR", "GBGB", "BGBG", "MYMY", "YMYM", "YCYC", "CYCY", "Intr"};
    for (const GUID* subtype : subtypes) {
        cases.push_back({"code 0", rawType(*subtype, 64, 48, 0, 0), true});
        for (const char* code : codes)
            cases.push_back({code, rawType(*subtype, 64, 48, codeOf(code), 0), true});
        // A known set of letters in an unknown order, and a known order in lower case on the next
        // line: the code has to match exactly.
        cases.push_back({"code RGBG", rawType(*subtype, 64, 48, mosaicCode("RGBG"), 0), false});
        cases.push_back({"code rggb", rawType(*subtype, 64, 48, mosaicCode("rggb"), 0), false});
    }
    // Connecting does not depend on even dimensions. Whether a frame can be converted is settled
    // later, frame by frame.
    cases.push_back({"odd geometry connects", rawType(MEDIASUBTYPE_VobxRaw8, 3, 5, 0, 0), true});
    cases.push_back({"format VideoInfo2",
                     changed(kGrbg8, [](MediaType& t) { t.formattype = FORMAT_VideoInfo2; }),
                     false});
    cases.push_back({"major type Stream",
                     changed(kGrbg8, [](MediaType& t) { t.majortype = MEDIATYPE_Stream; }), false});
    cases.push_back({"subtype RGB24",
                     changed(kGrbg8, [](MediaType& t) { t.subtype = MEDIASUBTYPE_RGB24; }), false});
    // One byte less than a VIDEOINFOHEADER needs.
    cases.push_back(
        {"block of 87 bytes", changed(kGrbg8, [](MediaType& t) { t.cbFormat = 87; }), false});
    // The base type has 8 bits per sample, so changing the subtype alone makes it disagree with
    // the bit count in the header.
    cases.push_back(
        {"16-bit subtype with 8 bits",
         changed(kGrbg8, [](MediaType& t) { t.subtype = MEDIASUBTYPE_VobxRaw16BigEndian; }),
         false});
    cases.push_back({"12-bit subtype with 16 bits",
                     changed(rawType(MEDIASUBTYPE_VobxRaw16LittleEndian, 64, 48, 0, 0),
                             [](MediaType& t) { t.subtype = MEDIASUBTYPE_VobxRaw12Packed; }),
                     false});
    cases.push_back({"width 0", rawType(MEDIASUBTYPE_VobxRaw8, 0, 48, 0, 0), false});
    cases.push_back({"width -64", rawType(MEDIASUBTYPE_VobxRaw8, -64, 48, 0, 0), false});
    // 2^31 bytes of 16-bit frame, and 2^31 bytes of 32-bit image from an 8-bit frame.
    cases.push_back({"16-bit frame of 2^31 bytes",
                     rawType(MEDIASUBTYPE_VobxRaw16BigEndian, 32768, 32768, 0, 0), false});
    cases.push_back({"32-bit image of 2^31 bytes",
                     rawType(MEDIASUBTYPE_VobxRaw8, 16384, 32768, mosaicCode("GRBG"), 0), false});
    // 16384 x 32767 x 4 is 2147418112, which is 65536 below 2^31 and still fits a signed 32-bit
    // size. One row more, as in the case before, reaches 2^31. The negative height shows that the
    // limit uses the number of rows.
    cases.push_back({"32-bit image just below 2^31 bytes",
                     rawType(MEDIASUBTYPE_VobxRaw8, 16384, -32767, mosaicCode("GRBG"), 0), true});
    // The positive counterpart of this height does not fit a LONG, so it has to be refused before
    // its absolute value is used.
    cases.push_back({"height of -2^31",
                     rawType(MEDIASUBTYPE_VobxRaw8, 2, LONG_MIN, mosaicCode("GRBG"), 0), false});
    return cases;
}

TEST_F(Negotiation, InputTakesTheFourSubtypesWithTheEighteenCodesAndRefusesTheRest) {
    create(desktop32);
    for (const InputCase& c : inputCases()) {
        const auto* header = &info(c.type).bmiHeader;
        // The same code name occurs once per subtype, so the bit count is added to tell most of
        // them apart in a failure.
        SCOPED_TRACE(std::string(c.name) + " bits " + std::to_string(header->biBitCount));
        EXPECT_EQ(input_->QueryAccept(&c.type), c.accepted ? S_OK : S_FALSE);
    }
    // A refused type does not connect; the filter stays as it was.
    SourcePin refused(rawType(MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("RGBG"), 0));
    EXPECT_EQ(refused.connect(input_, 4096), VFW_E_TYPE_NOT_ACCEPTED);
    IPin* peer = nullptr;
    // The failed attempt must not leave the pin holding a peer, or a later connection would be
    // refused.
    EXPECT_EQ(input_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

// Output proposals against a connected 640 x 480 input.
struct OutputCase {
    const char* name;
    // 0 stands for monochrome input here, which is what allows the 8-bit output.
    DWORD inputCode;
    LONG forcedDepth;
    const GUID* subtype;
    WORD bitCount;
    LONG width;
    LONG height;
    DWORD compression;
    ULONG formatBytes;
    bool accepted;
};

// The first two rows are the accepted forms; the refusals after them mostly alter one property,
// such as sign of height, width, bit count, compression or block length. The monochrome and
// forced-depth rows then show that the same proposal can be taken or refused depending on the
// input and the setting.
const OutputCase kOutputCases[] = {
    {"rgb24", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB24, 24, 640, 480, 0, 88, true},
    {"rgb32", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB32, 32, 640, 480, 0, 88, true},
    {"rgb24 top-down", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB24, 24, 640, -480, 0, 88, false},
    {"rgb24 other height", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB24, 24, 640, 240, 0, 88, false},
    {"rgb24 other width", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB24, 24, 320, 480, 0, 88, false},
    {"rgb24 with 32 bits", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB24, 32, 640, 480, 0, 88, false},
    {"rgb32 compressed", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB32, 32, 640, 480, BI_BITFIELDS, 88,
     false},
    {"rgb32 short block", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB32, 32, 640, 480, 0, 87, false},
    {"rgb8 for colour", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB8, 8, 640, 480, 0, 1128, false},
    {"rgb8 for mono", 0, 0, &MEDIASUBTYPE_RGB8, 8, 640, 480, 0, 1128, true},
    {"rgb8 for Intr", mosaicCode("Intr"), 0, &MEDIASUBTYPE_RGB8, 8, 640, 480, 0, 1128, true},
    {"rgb8 without palette", 0, 0, &MEDIASUBTYPE_RGB8, 8, 640, 480, 0, 88, false},
    {"rgb565", mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB565, 16, 640, 480, 0, 88, false},
    {"forced 24 refuses rgb32", mosaicCode("GRBG"), 24, &MEDIASUBTYPE_RGB32, 32, 640, 480, 0, 88,
     false},
    {"forced 24 takes rgb24", mosaicCode("GRBG"), 24, &MEDIASUBTYPE_RGB24, 24, 640, 480, 0, 88,
     true},
    {"forced 8 refuses rgb24 for mono", 0, 8, &MEDIASUBTYPE_RGB24, 24, 640, 480, 0, 88, false},
};

void PrintTo(const OutputCase& c, std::ostream* out) {
    *out << c.name;
}

class OutputProposal : public Negotiation, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(OutputProposal, AcceptedOnlyAsBottomUpRgbOfTheInputGeometryAndTheForcedDepth) {
    const OutputCase& c = GetParam();
    create(desktop32);
    ASSERT_EQ(control_->SetFrameCallback(nullptr, 0, c.forcedDepth), S_OK);
    // The input is top-down while the accepted proposals have height 480, so the check must
    // compare row counts and still insist on a bottom-up output.
    ASSERT_EQ(connectInput(rawType(MEDIASUBTYPE_VobxRaw8, 640, -480, c.inputCode, 0)), S_OK);
    MediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = *c.subtype;
    type.formattype = FORMAT_VideoInfo;
    auto* header = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(c.formatBytes));
    header->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header->bmiHeader.biWidth = c.width;
    header->bmiHeader.biHeight = c.height;
    header->bmiHeader.biBitCount = c.bitCount;
    header->bmiHeader.biCompression = c.compression;
    // A refusal is S_FALSE, not an error code, so the comparison is exact.
    EXPECT_EQ(output_->QueryAccept(&type), c.accepted ? S_OK : S_FALSE);
}

// No name function is given: the case names contain spaces and hyphens, which test names may not.
// PrintTo still shows them in a failure.
INSTANTIATE_TEST_SUITE_P(Negotiation, OutputProposal, ::testing::ValuesIn(kOutputCases));

// The buffers the output asks the downstream allocator for.
struct BufferCase {
    const char* name;
    const GUID* subtype;
    DWORD code;
    ULONG sampleSize;  // 0: variable-size samples
    const GUID* output;
    long requested;
};

// The request is the larger of the scaled sample size and the image. Packed: 1966080 x 3 x 2/3 =
// 3932160. Larger samples: 1400000 x 3 = 4200000, above the image's 3932160. Smaller ones: 1000 x
// 3 = 3000, so the image size wins. Huge ones: 0x40000000 x 4 is 2^32, which no 32-bit size holds.
const BufferCase kBufferCases[] = {
    {"packed 12-bit to rgb24", &MEDIASUBTYPE_VobxRaw12Packed, mosaicCode("GRBG"), 1966080,
     &MEDIASUBTYPE_RGB24, 3932160},
    {"16-bit to rgb32", &MEDIASUBTYPE_VobxRaw16BigEndian, mosaicCode("GRBG"), 2621440,
     &MEDIASUBTYPE_RGB32, 5242880},
    {"mono to rgb8", &MEDIASUBTYPE_VobxRaw8, 0, 1310720, &MEDIASUBTYPE_RGB8, 1310720},
    {"larger samples follow", &MEDIASUBTYPE_VobxRaw8, mosaicCode("GRBG"), 1400000,
     &MEDIASUBTYPE_RGB24, 4200000},
    {"variable-size samples", &MEDIASUBTYPE_VobxRaw8, mosaicCode("GRBG"), 0, &MEDIASUBTYPE_RGB32,
     5242880},
    {"smaller samples", &MEDIASUBTYPE_VobxRaw8, mosaicCode("GRBG"), 1000, &MEDIASUBTYPE_RGB24,
     3932160},
    // Beyond what a 32-bit size holds: the image size instead.
    {"huge samples", &MEDIASUBTYPE_VobxRaw8, mosaicCode("GRBG"), 0x40000000, &MEDIASUBTYPE_RGB32,
     5242880},
};

void PrintTo(const BufferCase& c, std::ostream* out) {
    *out << c.name;
}

class BufferSize : public Negotiation, public ::testing::WithParamInterface<BufferCase> {};

TEST_P(BufferSize, OneBufferOfTheScaledSampleSizeAtLeastTheImage) {
    const BufferCase& c = GetParam();
    create(desktop32);
    ASSERT_EQ(connectInput(rawType(*c.subtype, 1280, 1024, c.code, c.sampleSize)), S_OK);
    // A downstream pin that takes only its own allocator: the request is what it is asked for.
    sink_.emplace(*c.output);
    // In order: buffer count, buffer size, alignment, prefix. The filter passes on alignment and
    // prefix but asks for one buffer, not the four named here.
    sink_->requirements = ALLOCATOR_PROPERTIES{4, 0, 16, 8};
    sink_->ownAllocatorOnly = true;
    ASSERT_EQ(output_->Connect(&*sink_, nullptr), S_OK);
    // Exactly one request: the filter settles the size in one step, and the entry read next has to
    // exist.
    ASSERT_EQ(sink_->allocator.requests.size(), 1u);
    const ALLOCATOR_PROPERTIES& request = sink_->allocator.requests[0];
    EXPECT_EQ(request.cBuffers, 1);
    EXPECT_EQ(request.cbBuffer, c.requested);
    // Alignment and prefix as the downstream pin asked.
    EXPECT_EQ(request.cbAlign, 16);
    EXPECT_EQ(request.cbPrefix, 8);
    // The sink must be told of the same allocator it was asked to size, since samples will come
    // from that one.
    EXPECT_EQ(sink_->notified, &sink_->allocator);
}

INSTANTIATE_TEST_SUITE_P(Negotiation, BufferSize, ::testing::ValuesIn(kBufferCases),
                         [](const ::testing::TestParamInfo<BufferCase>& entry) {
                             std::string name = entry.param.name;
                             // Turns a case name into a valid test name: "packed 12-bit to rgb24"
                             // becomes packed_12_bit_to_rgb24. The cast matters because isalnum is
                             // undefined for negative character values.
                             for (char& ch : name)
                                 ch = isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// The counterpart of the buffer cases: the sink does not insist on its own allocator, so its
// allocator receives no request and the properties are read from the one it was notified of. The
// size is 3072 x 4 = 12288 bytes, with the alignment and prefix the sink asked for.
TEST_F(Negotiation, OutputUsesItsOwnAllocatorWhenTheDownstreamPinTakesIt) {
    create(desktop32);
    ASSERT_EQ(connectInput(rawType(MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("GRBG"), 3072)), S_OK);
    sink_.emplace(MEDIASUBTYPE_RGB32);
    sink_->requirements = ALLOCATOR_PROPERTIES{4, 0, 32, 16};
    ASSERT_EQ(output_->Connect(&*sink_, nullptr), S_OK);
    EXPECT_TRUE(sink_->allocator.requests.empty());
    ASSERT_NE(sink_->notified, nullptr);
    EXPECT_NE(sink_->notified, &sink_->allocator);
    ALLOCATOR_PROPERTIES granted = {};
    EXPECT_EQ(sink_->notified->GetProperties(&granted), S_OK);
    EXPECT_EQ(granted.cBuffers, 1);
    EXPECT_EQ(granted.cbBuffer, 64 * 48 * 4);
    EXPECT_EQ(granted.cbAlign, 32);
    EXPECT_EQ(granted.cbPrefix, 16);
}

TEST_F(Negotiation, AnAllocatorGrantingLessFailsTheConnection) {
    create(desktop32);
    ASSERT_EQ(connectInput(rawType(MEDIASUBTYPE_VobxRaw8, 64, 48, mosaicCode("GRBG"), 3072)), S_OK);
    sink_.emplace(MEDIASUBTYPE_RGB32);
    sink_->ownAllocatorOnly = true;
    // One byte under the 12288 the filter needs, the smallest shortfall there is, so a check that
    // tolerates any deficit is caught.
    sink_->allocator.grantLimit = 64 * 48 * 4 - 1;
    // Only failure is required, not a particular code. The checks below matter more: the full size
    // was asked for, the sink was not notified of an allocator, and the output ends up
    // unconnected.
    EXPECT_TRUE(FAILED(output_->Connect(&*sink_, nullptr)));
    ASSERT_FALSE(sink_->allocator.requests.empty());
    EXPECT_EQ(sink_->allocator.requests[0].cbBuffer, 64 * 48 * 4);
    EXPECT_EQ(sink_->notified, nullptr);
    IPin* peer = nullptr;
    EXPECT_EQ(output_->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
}

}  // namespace
}  // namespace vobx::test

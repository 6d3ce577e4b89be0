// The owning media type and the video format helpers.

#include <windows.h>

#include <dshow.h>

#include <cstring>

#include "platform/media_type.h"
#include "tests/support/windows/support.h"

namespace vobx::test {
namespace {

using platform::MediaType;

// Lives on the test's stack, so Release only counts down and never deletes. refs starts at 1 for
// the test's own hold and can still be read after the last media type is gone.
class CountedObject final : public IUnknown {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    ULONG refs = 1;
};

// Builds an uncompressed RGB24 video type. The header is written in place, so allocFormat has to
// supply the block first. The subtype stays RGB24 whatever bits says, as only the header matters
// to the stride test.
MediaType videoType(LONG width, LONG height, WORD bits) {
    MediaType type;
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.formattype = FORMAT_VideoInfo;
    auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type.allocFormat(sizeof(VIDEOINFOHEADER)));
    info->bmiHeader.biWidth = width;
    info->bmiHeader.biHeight = height;
    info->bmiHeader.biBitCount = bits;
    return type;
}

TEST(MediaType, CopiesOwnAFormatBlockAndAReferenceOfTheirOwn) {
    CountedObject object;
    MediaType original = videoType(640, 480, 24);
    original.pUnk = &object;
    // A plain assignment to pUnk takes no reference, so the one that original will release is
    // added by hand. The count is now 2: the test's and original's.
    object.AddRef();
    {
        MediaType copy(original);
        EXPECT_NE(copy.pbFormat, original.pbFormat);
        EXPECT_EQ(copy.cbFormat, original.cbFormat);
        EXPECT_TRUE(copy == original);
        EXPECT_EQ(object.refs, 3u);
        // Writing through the copy also shows that the two blocks are separate memory.
        platform::videoInfoHeader(copy)->bmiHeader.biWidth = 641;
        EXPECT_FALSE(copy == original);  // the format bytes count
        // The copy already holds a block and a reference here. The count staying at 3 shows that
        // the old reference is given back as the new one is taken.
        copy = original;
        EXPECT_TRUE(copy == original);
        EXPECT_EQ(object.refs, 3u);
        // Self-assignment must not free the block or drop the reference before copying from them.
        copy = copy;
        EXPECT_TRUE(copy == original);
    }
    EXPECT_EQ(object.refs, 2u);
    // The heap copy takes a reference of its own (3) and deleteMediaType returns it (2), which is
    // why clearing original then leaves exactly 1.
    AM_MEDIA_TYPE* task = platform::createMediaType(original);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(object.refs, 3u);
    platform::deleteMediaType(task);
    original.clear();
    EXPECT_EQ(object.refs, 1u);
    EXPECT_EQ(original.cbFormat, 0u);
    EXPECT_EQ(original.pbFormat, nullptr);
    EXPECT_EQ(original.majortype, GUID_NULL);
}

TEST(MediaType, SetsSubtypeSampleSizeAndFormat) {
    MediaType type = videoType(8, 2, 24);
    type.setSubtype(MEDIASUBTYPE_RGB32);
    type.setSampleSize(64);
    EXPECT_EQ(type.subtype, MEDIASUBTYPE_RGB32);
    EXPECT_TRUE(type.bFixedSizeSamples);
    EXPECT_EQ(type.lSampleSize, 64u);
    const BYTE block[3] = {1, 2, 3};
    // The three bytes replace the whole header block while formattype still says FORMAT_VideoInfo,
    // so the null below comes from the length check alone.
    ASSERT_EQ(type.setFormat(block, 3), S_OK);
    EXPECT_EQ(type.cbFormat, 3u);
    EXPECT_EQ(std::memcmp(type.pbFormat, block, 3), 0);
    EXPECT_EQ(platform::videoInfoHeader(type), nullptr);  // too short for a VIDEOINFOHEADER
}

TEST(MediaType, PartialTypesMatchOnTheirSetFields) {
    const MediaType full = videoType(16, 16, 24);
    struct Case {
        GUID major;
        GUID sub;
        GUID format;
        bool matches;
    };
    // GUID_NULL in a field matches anything, while a field that is set has to be equal. Each row
    // leaves the major type or the format type open, so none counts as fully specified.
    const Case cases[] = {
        {GUID_NULL, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
        {MEDIATYPE_Video, MEDIASUBTYPE_RGB24, GUID_NULL, true},
        {MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
        {GUID_NULL, MEDIASUBTYPE_RGB32, GUID_NULL, false},
        {GUID_NULL, GUID_NULL, FORMAT_WaveFormatEx, false},
    };
    for (const Case& c : cases) {
        AM_MEDIA_TYPE partial = {};
        partial.majortype = c.major;
        partial.subtype = c.sub;
        partial.formattype = c.format;
        EXPECT_EQ(platform::matchesPartialType(partial, full), c.matches);
        EXPECT_FALSE(platform::isFullySpecified(partial));
    }
    EXPECT_TRUE(platform::matchesPartialType(full, full));  // format blocks compared
    // All three GUIDs agree and only the height differs, 8 against 16, so the format block
    // decides.
    EXPECT_FALSE(platform::matchesPartialType(videoType(16, 8, 24), full));
    EXPECT_TRUE(platform::isFullySpecified(full));
}

TEST(MediaType, DibRowsArePaddedToFourBytes) {
    struct Case {
        LONG width;
        LONG height;
        WORD bits;
        LONG stride;
        DWORD image;
    };
    // The first row has 641 * 24 = 15384 bits, or 1923 bytes, padded to 1924. A negative height
    // marks a top-down image and counts by its size: 12 * 5 = 60.
    const Case cases[] = {
        {641, 480, 24, 1924, 1924 * 480},
        {641, 2, 8, 644, 1288},
        {1280, 1024, 32, 5120, 5242880},
        {3, -5, 24, 12, 60},
        {1, 1, 16, 4, 4},
        {40, 30, 12, 60, 1800},
    };
    for (const Case& c : cases) {
        const MediaType type = videoType(c.width, c.height, c.bits);
        const BITMAPINFOHEADER& header = platform::videoInfoHeader(type)->bmiHeader;
        EXPECT_EQ(platform::dibStride(header), c.stride) << c.width << " x " << c.bits;
        EXPECT_EQ(platform::dibImageSize(header), c.image) << c.width << " x " << c.bits;
    }
}

}  // namespace
}  // namespace vobx::test

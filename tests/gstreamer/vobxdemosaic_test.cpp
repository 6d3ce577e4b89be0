// The vobxdemosaic element as a pipeline meets it, through GstHarness: converted frames
// against ConvertRawFrame, input strides, refused caps, properties, and property changes
// while another thread pushes frames. The element comes from the built plugin module.

// The standard headers come first: the check framework defines a macro named fail.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>
#include <gst/video/video.h>
#include <vobx/vobx.h>

// An allocator whose memory starts out as 0xa5 bytes, proposed to the element so that any
// output byte the element fails to write shows, run after run.
struct PoisonAllocator {
    // The base instance has to be the first member: GObject hands the same pointer around as
    // GstAllocator*, GstObject* and PoisonAllocator*, and G_DEFINE_TYPE registers sizeof of this
    // struct as the instance size.
    GstAllocator parent;
};
struct PoisonAllocatorClass {
    // First for the same reason as in the instance struct: the class pointer is cast to
    // GstAllocatorClass* when the alloc function is installed.
    GstAllocatorClass parent;
};
// Defines poison_allocator_get_type and declares the static functions poison_allocator_class_init
// and poison_allocator_init, so the two definitions further down must keep exactly these names and
// signatures.
G_DEFINE_TYPE(PoisonAllocator, poison_allocator, GST_TYPE_ALLOCATOR)

// The memory is the system allocator's, so it also frees it.
static GstMemory* poisonAlloc(GstAllocator*, gsize size, GstAllocationParams* params) {
    // A null allocator selects the default one. The memory records that allocator as its owner, so
    // it is released there, and this class needs no free function of its own.
    GstMemory* memory = gst_allocator_alloc(nullptr, size, params);
    GstMapInfo map;
    // A failed allocation is passed on as null. If the memory cannot be mapped it is still
    // returned, just without the pattern; a test then loses some of its power to detect gaps but
    // does not fail for it.
    if (memory && gst_memory_map(memory, &map, GST_MAP_WRITE)) {
        std::memset(map.data, 0xa5, map.size);
        gst_memory_unmap(memory, &map);
    }
    return memory;
}

static void poison_allocator_class_init(PoisonAllocatorClass* klass) {
    GST_ALLOCATOR_CLASS(klass)->alloc = poisonAlloc;
}

static void poison_allocator_init(PoisonAllocator*) {}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test sits in a nested #if because a preprocessor without __has_feature could not
// parse the call inside the same condition as the defined() check.
#define VOBX_THREAD_SANITIZER 1
#endif
#endif
#ifndef VOBX_THREAD_SANITIZER
// Giving the macro a value in both cases lets the code below test it with a plain #if.
#define VOBX_THREAD_SANITIZER 0
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;

// Makes the harness answer the element's allocation query with the poison allocator. It has to run
// before caps are set, since negotiation is when that query is sent. The new object carries a
// floating reference; sinking it gives a real one, which the harness then takes over, so nothing
// is released here.
void proposePoisonedMemory(GstHarness* h) {
    auto* allocator =
        static_cast<GstAllocator*>(g_object_new(poison_allocator_get_type(), nullptr));
    gst_object_ref_sink(allocator);
    gst_harness_set_propose_allocator(h, allocator, nullptr);
}

// How a caps format stores its samples, as the test writes them.
enum class Store { k8, kLittle, kBig, kMipi, kGige, kPfnc, kMipi10, kPfnc10 };

// One input format, described twice over: as caps for the element, and as fields for makeFrame and
// the library. The two flags give the Bayer phase: bggr is 1,0, gbrg is 1,1, grbg is 0,1 and rggb
// is 0,0. The caps pointer is not owned, so built strings must outlive the case.
struct InputCase {
    const char* caps;  // media type and format
    bool monochrome;
    int firstRowBlue;
    int firstPixelGreen;
    Store store;
    // The number of significant bits per sample. It bounds the random values and sets how far
    // widened shifts them; for formats in 16-bit words it may be less than 16.
    int bits;
    const char* packedLayout;  // value of packed-layout, or nullptr for the default
};

// The sample value the conversion sees: N-bit values widened with their top bits repeated.
std::uint16_t widened(unsigned v, int bits) {
    // Shifts the value to the top of 16 bits and fills the gap with its own top bits, so full
    // scale stays full scale. With 12 bits, 0xabc gives 0xabc0 | 0xa = 0xabca; with 10 bits, 0x3ff
    // gives 0xffc0 | 0x3f = 0xffff. At 16 bits the value is unchanged, and 8-bit samples are left
    // as bytes. Other widths must lie between 8 and 16, or a shift count would go negative.
    return static_cast<std::uint16_t>(bits == 8 ? v : (v << (16 - bits)) | (v >> (2 * bits - 16)));
}

// The same random samples in two encodings. The element is fed `stored` and the library
// `reference`, so a difference in the pictures points at the element's unpacking, widening or row
// handling as well as at its conversion.
struct Frame {
    Bytes stored;          // as the source sends it, tight rows
    Bytes reference;       // as ConvertRawFrame reads it
    int pixelFormat;       // of `reference`
    std::size_t rowBytes;  // of `stored`
};

// A random frame of `input`, and the same samples in the conversion's own layout.
Frame makeFrame(const InputCase& input, int width, int height, std::mt19937& random) {
    // Both ends are included, so 10 bits draws from 0 to 1023. Full scale and zero can both occur,
    // which exercises the widening at its ends.
    std::uniform_int_distribution<unsigned> sample(0, (1u << input.bits) - 1);
    // Samples in row order, sample (x, y) at y * width + x, with no gap between rows. The packing
    // loops below run over the whole list without looking at row ends.
    std::vector<unsigned> v(static_cast<std::size_t>(width) * height);
    for (unsigned& s : v) {
        s = sample(random);
    }
    Frame f;
    // Appends one 16-bit word, high byte first when `big`: 0xabcd becomes ab cd, otherwise cd ab.
    // The casts keep the low eight bits, so no masking is needed.
    auto putWord = [](Bytes& b, unsigned w, bool big) {
        b.push_back(static_cast<std::uint8_t>(big ? w >> 8 : w));
        b.push_back(static_cast<std::uint8_t>(big ? w : w >> 8));
    };
    switch (input.store) {
        case Store::k8:
            for (unsigned s : v) {
                f.stored.push_back(static_cast<std::uint8_t>(s));
            }
            f.reference = f.stored;
            f.pixelFormat = vobx::kPixel8;
            f.rowBytes = static_cast<std::size_t>(width);
            return f;
        case Store::kLittle:
        case Store::kBig: {
            const bool big = input.store == Store::kBig;
            for (unsigned s : v) {
                // The element receives the N-bit value as it is, while the library gets it already
                // widened, in the same byte order. A little-endian 12-bit 0xabc is stored as bc 0a
                // and referenced as ca ab, so the element has to do the widening itself to match.
                putWord(f.stored, s, big);
                putWord(f.reference, widened(s, input.bits), big);
            }
            f.pixelFormat = big ? vobx::kPixel16BigEndian : vobx::kPixel16LittleEndian;
            f.rowBytes = 2 * static_cast<std::size_t>(width);
            return f;
        }
        case Store::kMipi10:
        case Store::kPfnc10:
            // Four samples make five bytes. The groups follow the flat sample list, so the width
            // must be a multiple of 4 for every row to begin on a group; the callers with these
            // formats use 12 and 1024.
            for (std::size_t i = 0; i < v.size(); i += 4) {
                if (input.store == Store::kMipi10) {
                    unsigned low = 0;
                    for (std::size_t k = 0; k < 4; ++k) {
                        // The top eight bits of each sample get a byte of their own, and the fifth
                        // byte collects the low pairs, first sample lowest. Samples 3ff, 0, 0, 1
                        // (hex) become ff 00 00 00 43: the last byte is 3 from the first sample
                        // plus 1 << 6 from the fourth.
                        f.stored.push_back(static_cast<std::uint8_t>(v[i + k] >> 2));
                        low |= (v[i + k] & 3) << (2 * k);
                    }
                    f.stored.push_back(static_cast<std::uint8_t>(low));
                } else {
                    // Here the samples lie end to end in a 40-bit little-endian number, first
                    // sample lowest. The 64-bit type is needed because the fourth sample reaches
                    // bit 39. The samples 3ff, 0, 0, 1 (hex) give 0x400003ff, stored as ff 03 00
                    // 40 00.
                    std::uint64_t bits = 0;
                    for (std::size_t k = 0; k < 4; ++k) {
                        bits |= std::uint64_t{v[i + k]} << (10 * k);
                    }
                    for (int k = 0; k < 5; ++k) {
                        f.stored.push_back(static_cast<std::uint8_t>(bits >> (8 * k)));
                    }
                }
                for (std::size_t k = 0; k < 4; ++k) {
                    // Whichever way the bits were packed, the library is given widened
                    // little-endian words, so both 10-bit packings share one reference form.
                    putWord(f.reference, widened(v[i + k], 10), false);
                }
            }
            f.pixelFormat = vobx::kPixel16LittleEndian;
            // Dividing first keeps whole groups: 12 samples give 15 bytes.
            f.rowBytes = static_cast<std::size_t>(width) / 4 * 5;
            return f;
        case Store::kMipi:
        case Store::kGige:
        case Store::kPfnc:
            // The three 12-bit packings share the loop below, which turns two samples into three
            // bytes.
            break;
    }
    // Works in pairs, so an even width is needed for each row to begin on a whole group. The
    // packings differ in where the two low nibbles go; the examples below use p0 = 0xabc and p1 =
    // 0x123.
    for (std::size_t i = 0; i < v.size(); i += 2) {
        const unsigned p0 = v[i];
        const unsigned p1 = v[i + 1];
        if (input.store == Store::kMipi) {
            // Both high bytes come first, then the low nibbles with the first sample's in the
            // lower half: ab 12 3c.
            f.stored.insert(f.stored.end(),
                            {static_cast<std::uint8_t>(p0 >> 4), static_cast<std::uint8_t>(p1 >> 4),
                             static_cast<std::uint8_t>((p0 & 15) | (p1 & 15) << 4)});
        } else if (input.store == Store::kGige) {
            // The shared byte of low nibbles sits between the two high bytes: ab 3c 12.
            f.stored.insert(f.stored.end(), {static_cast<std::uint8_t>(p0 >> 4),
                                             static_cast<std::uint8_t>((p0 & 15) | (p1 & 15) << 4),
                                             static_cast<std::uint8_t>(p1 >> 4)});
        } else {
            // One 24-bit little-endian number with the first sample lowest: bc 3a 12. The middle
            // byte holds the top nibble of p0 and the bottom nibble of p1.
            f.stored.insert(f.stored.end(), {static_cast<std::uint8_t>(p0),
                                             static_cast<std::uint8_t>(p0 >> 8 | (p1 & 15) << 4),
                                             static_cast<std::uint8_t>(p1 >> 4)});
        }
        putWord(f.reference, widened(p0, 12), false);
        putWord(f.reference, widened(p1, 12), false);
    }
    // The library reads this packing directly, so the words gathered in the loop are replaced by
    // the stored bytes and the element's input can go through unchanged. The other two packings
    // keep the words.
    if (input.store == Store::kMipi) {
        f.reference = f.stored;
        f.pixelFormat = vobx::kPixel12Packed;
    } else {
        f.pixelFormat = vobx::kPixel16LittleEndian;
    }
    // Three bytes for each pair: 10 samples take 15 bytes, 14 take 21.
    f.rowBytes = static_cast<std::size_t>(width) / 2 * 3;
    return f;
}

// Ties an output format of the element to the library image it is compared with. The pixel sizes
// can differ: BGRA64_LE has 8 bytes a pixel where the library's 48-bit pixel has 6, so checkOutput
// steps through the two images separately.
struct OutputCase {
    const char* format;
    int depth;          // of the conversion
    int bytesPerPixel;  // of the element's output
    // Each output byte of a pixel: B, G or R of the library's pixel, Y its grey level, x 255;
    // nullptr for 64-bit pixels, the library's 48 bits and alpha 0xffff.
    const char* bytes;
};

constexpr OutputCase kBgr{"BGR", 24, 3, "BGR"};
constexpr OutputCase kBgrx{"BGRx", 32, 4, "BGRx"};
// The alpha byte is held to 255 just like the unused byte of BGRx, so both formats share a byte
// map.
constexpr OutputCase kBgra{"BGRA", 32, 4, "BGRx"};
constexpr OutputCase kGray8{"GRAY8", 8, 1, "Y"};
constexpr OutputCase kBgra64{"BGRA64_LE", 48, 8, nullptr};
// The red-first formats are checked against the same blue-first library image; only the map
// differs. For RGB, output byte 0 is looked up at byte 2 of the library's pixel.
constexpr OutputCase kRgb{"RGB", 24, 3, "RGB"};
constexpr OutputCase kRgbx{"RGBx", 32, 4, "RGBx"};
constexpr OutputCase kRgba{"RGBA", 32, 4, "RGBx"};
constexpr OutputCase kXrgb{"xRGB", 32, 4, "xRGB"};
constexpr OutputCase kArgb{"ARGB", 32, 4, "xRGB"};

// Settings applied to the element and, the same, to the reference record.
struct Adjust {
    // The method's number, used for both the property and the library setting. 2 is what most
    // tests here run with, and 9 is the four-plane method, which is limited to 8-bit input and
    // 4-byte output.
    int method;
    bool flipX;
    bool flipY;
    bool colour;  // correction matrix 14 with saturation, hue and gain
    bool tone;    // gamma 1.8
    // Unlike the fields above, this one belongs to the frame's description on the library's side:
    // expectedImage puts it in the RawFrameFormat, and referenceSettings ignores it.
    bool interlaced;
};

// The settings and the tone curves they are set up with, filled together by referenceSettings.
// Keep them alive together until the conversion has run.
struct Reference {
    vobx::ToneStore tones;
    vobx::ConversionSettings settings;
};

// The reference is the library's image with its rows in the element's order: its images
// are bottom-up, so the vertical flip is the other way round (the orientation test checks
// the element's picture on its own).
void referenceSettings(const Adjust& a, int pixelFormat, Reference& r) {
    r.settings.demosaicMethod = a.method;
    r.settings.flipX = a.flipX;
    r.settings.flipY = !a.flipY;
    // Matrix 14 is the identity, so with `colour` the picture changes through saturation, hue and
    // gain alone; 0 applies no matrix.
    r.settings.correctionMatrix = a.colour ? 14 : 0;
    if (a.colour) {
        r.settings.satU = 1.5;
        r.settings.hue = 20;
        r.settings.gain = 1.1;
    }
    // Has to follow the assignments above, since the matrix is computed from the saturation, hue
    // and gain set there. A default table is enough because neither 0 nor 14 takes its matrix from
    // a slot.
    vobx::RebuildColorMatrix(r.settings, vobx::CorrectionMatrixTable{});
    if (a.tone) {
        // The library counts gamma in hundredths here: 180 matches the 1.8 that applyToElement
        // sets.
        fail_unless(vobx::SetGamma(r.settings, r.tones, 180, vobx::kToneSelector) == vobx::kOk);
    }
    if (pixelFormat == vobx::kPixel16BigEndian || pixelFormat == vobx::kPixel16LittleEndian) {
        // Reference frames of 16-bit words need a table in their own byte order, with or without a
        // tone curve. It is prepared after SetGamma so that it takes in the curve; 8-bit and
        // packed 12-bit references go without.
        fail_unless(vobx::PrepareToneTable16(r.settings, r.tones,
                                             pixelFormat == vobx::kPixel16LittleEndian));
    }
}

void applyToElement(GstElement* e, const Adjust& a, const InputCase& input) {
    // The element's counterpart of referenceSettings; a value changed in one has to change in the
    // other, or the comparison no longer tests like with like. Here flipY is passed as it is,
    // while the library gets its opposite.
    g_object_set(e, "method", a.method, "flip-horizontal", a.flipX, "flip-vertical", a.flipY,
                 "interlaced", a.interlaced, nullptr);
    if (a.colour) {
        // The values travel as variadic arguments and are read by the property's type, so a double
        // property needs a double literal: 20.0, not 20.
        g_object_set(e, "correction-matrix", 14, "saturation-u", 1.5, "hue", 20.0, "gain", 1.1,
                     nullptr);
    }
    if (a.tone) {
        g_object_set(e, "gamma", 1.8, nullptr);
    }
    if (input.packedLayout) {
        // Parses the text the way a pipeline description would, so the enum's value can be given
        // by its nickname.
        gst_util_set_object_arg(G_OBJECT(e), "packed-layout", input.packedLayout);
    }
}

std::string capsText(const InputCase& input, int width, int height) {
    // The frame rate is part of the caps so that the test of the output caps can look for 30/1 on
    // the far side.
    return std::string(input.caps) + ",width=" + std::to_string(width) +
           ",height=" + std::to_string(height) + ",framerate=30/1";
}

GstHarness* harnessFor(const InputCase& input, const OutputCase& output, const Adjust& a, int width,
                       int height) {
    // The order matters: the allocator and the settings are in place before the first caps,
    // because the method decides which caps are possible and the allocation query follows
    // negotiation. The output format is then pinned by the sink caps. The caller owns the harness
    // and must tear it down.
    GstHarness* h = gst_harness_new("vobxdemosaic");
    proposePoisonedMemory(h);
    applyToElement(h->element, a, input);
    gst_harness_set_src_caps_str(h, capsText(input, width, height).c_str());
    gst_harness_set_sink_caps_str(h, (std::string("video/x-raw,format=") + output.format).c_str());
    return h;
}

GstBuffer* bufferOf(const Bytes& bytes) {
    // Copies the bytes. A push gives the buffer away, and the copy lets a test send the same frame
    // again and still compute its reference from it.
    return gst_buffer_new_memdup(bytes.data(), bytes.size());
}

// The element's frame against the reference image, pixel by pixel, over the whole buffer:
// the fourth byte of every 32-bit pixel is 255 and row padding is 0.
void checkPadding(const std::uint8_t* row, std::size_t rowBytes, std::size_t stride, int y,
                  const std::string& label) {
    // Looks at the bytes between the end of the pixels and the next row. Memory from the poison
    // allocator starts as 0xa5, so padding that was left unwritten shows up as 165.
    for (std::size_t i = rowBytes; i < stride; ++i) {
        if (row[i] != 0) {
            ck_abort_msg("%s: padding byte %zu of row %d is %d", label.c_str(), i, y, row[i]);
        }
    }
}

void checkOutput(GstHarness* h, GstBuffer* out, const OutputCase& output, const Bytes& expected,
                 int width, int height, const std::string& label) {
    // The format is taken from the caps that reached the harness, which also proves that the
    // negotiated format is the one the case asked for.
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    GstVideoInfo info;
    fail_unless(gst_video_info_from_caps(&info, caps), "%s", label.c_str());
    gst_caps_unref(caps);
    ck_assert_str_eq(gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)), output.format);
    GstVideoFrame frame;
    // Mapping as a video frame honours a video meta on the buffer, so the stride read below is the
    // real one, even for a pool with wider rows. Without a meta the default strides of the caps
    // apply.
    fail_unless(gst_video_frame_map(&frame, &info, out, GST_MAP_READ), "%s", label.c_str());
    const auto* got = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    // The reference has its own row distance, independent of the element's, so each image is
    // walked by its own stride.
    const std::size_t refStride = vobx::outputStride(width, output.depth);
    const int refBytes = output.depth / 8;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = got + static_cast<std::size_t>(y) * stride;
        const std::uint8_t* ref = expected.data() + static_cast<std::size_t>(y) * refStride;
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * output.bytesPerPixel;
            const std::uint8_t* q = ref + x * refBytes;
            // Asserted only when wrong: every assertion that passes costs a system call.
            if (!output.bytes) {
                // The first six bytes are the library's 48-bit pixel; the last two are the 16-bit
                // alpha, which must be 0xffff.
                if (std::memcmp(p, q, 6) != 0 || p[6] != 0xff || p[7] != 0xff) {
                    ck_abort_msg("%s: pixel %d,%d differs", label.c_str(), x, y);
                }
                continue;
            }
            for (int i = 0; i < output.bytesPerPixel; ++i) {
                const char c = output.bytes[i];
                // The library's pixel is blue, green, red, so R reads byte 2 and G byte 1. B and Y
                // both read byte 0, since a grey pixel has a single byte. An x wants 255 whatever
                // the reference holds there.
                const int want = c == 'x' ? 255 : q[c == 'R' ? 2 : c == 'G' ? 1 : 0];
                if (p[i] != want) {
                    ck_abort_msg("%s: byte %d (%c) of pixel %d,%d is %d, not %d", label.c_str(), i,
                                 c, x, y, p[i], want);
                }
            }
        }
        checkPadding(row, static_cast<std::size_t>(width * output.bytesPerPixel), stride, y, label);
    }
    gst_video_frame_unmap(&frame);
}

Bytes expectedImage(const Frame& f, const InputCase& input, const OutputCase& output,
                    const Adjust& a, int width, int height) {
    // Computes what the element should produce by running the library once over the reference
    // samples, with none of the element's threads, strides or pools involved.
    Reference r;
    referenceSettings(a, f.pixelFormat, r);
    // The braces give the fields not assigned below a defined value instead of an indeterminate
    // one.
    vobx::RawFrameFormat format{};
    format.width = width;
    format.height = height;
    format.firstRowBlue = input.firstRowBlue;
    format.firstPixelGreen = input.firstPixelGreen;
    format.monochrome = input.monochrome;
    format.interlaced = a.interlaced;
    format.pixelFormat = f.pixelFormat;
    Bytes image(vobx::outputStride(width, output.depth) * static_cast<std::size_t>(height));
    // ConvertRawFrame reports success as 1. A case the library itself refuses stops the test here,
    // before an image of zeros could be taken for the expected picture.
    fail_unless(vobx::ConvertRawFrame(image.data(), f.reference.data(), output.depth, format,
                                      r.settings) == 1);
    return image;
}

std::string describe(const InputCase& input, const OutputCase& output, const Adjust& a) {
    return std::string(input.caps) + " -> " + output.format + ", method " +
           std::to_string(a.method) + (a.flipX ? ", flip x" : "") + (a.flipY ? ", flip y" : "") +
           (a.colour ? ", colour" : "") + (a.tone ? ", tone" : "") +
           (a.interlaced ? ", interlaced" : "");
}

void convertAndCheck(const InputCase& input, const OutputCase& output, const Adjust& a, int width,
                     int height, std::mt19937& random) {
    // The basic round used by several tests: one random frame, converted by the library and by a
    // fresh harness, then compared byte by byte. The generator is passed by reference so that
    // successive cases get different frames, while its fixed seed makes a failure repeatable.
    const Frame f = makeFrame(input, width, height, random);
    const Bytes expected = expectedImage(f, input, output, a, width, height);
    GstHarness* h = harnessFor(input, output, a, width, height);
    const std::string label = describe(input, output, a);
    // The call takes over the input buffer; the output buffer belongs to the test and is released
    // before the harness is torn down.
    GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
    fail_unless(out != nullptr, "%s: no output", label.c_str());
    checkOutput(h, out, output, expected, width, height, label);
    gst_buffer_unref(out);
    gst_harness_teardown(h);
}

const InputCase kBggr8{"video/x-bayer,format=bggr", false, 1, 0, Store::k8, 8, nullptr};

// Every phase for each way of storing samples the conversion reads directly.
std::vector<InputCase> phaseCases() {
    struct Phase {
        const char* name;
        int firstRowBlue;
        int firstPixelGreen;
    };
    const Phase phases[] = {{"bggr", 1, 0}, {"gbrg", 1, 1}, {"grbg", 0, 1}, {"rggb", 0, 0}};
    struct Kind {
        const char* suffix;
        Store store;
        int bits;
    };
    // These four need no unpacking or widening before the library reads them, so for each of them
    // the stored and reference bytes are the same. Formats that do need it are covered by the next
    // list of cases.
    const Kind kinds[] = {{"", Store::k8, 8},
                          {"16le", Store::kLittle, 16},
                          {"16be", Store::kBig, 16},
                          {"12m", Store::kMipi, 12}};
    // Static because the cases hold bare pointers into these strings after the function has
    // returned.
    static std::vector<std::string> names;
    std::vector<InputCase> cases;
    // Room for four phases times four kinds, so the vector does not move its strings while
    // pointers to them are being handed out. The list is not cleared on entry, so this room covers
    // one call.
    names.reserve(16);
    for (const Phase& p : phases) {
        for (const Kind& k : kinds) {
            names.push_back(std::string("video/x-bayer,format=") + p.name + k.suffix);
            cases.push_back({names.back().c_str(), false, p.firstRowBlue, p.firstPixelGreen,
                             k.store, k.bits, nullptr});
        }
    }
    return cases;
}

std::vector<OutputCase> outputsOf(const InputCase& input, int method) {
    // Everything except 8-bit and the directly read 12-bit packing reaches the library as 16-bit
    // words, and 48-bit output is offered for words alone. The refused caps further down check the
    // other side of this rule.
    const bool words = input.store != Store::k8 && input.store != Store::kMipi;
    if (method == 9) {
        // Four-plane writes 32-bit pixels, so the 24-bit, grey and 64-bit outputs are left out.
        return {kBgrx, kBgra, kRgbx, kRgba, kXrgb, kArgb};
    }
    std::vector<OutputCase> out{kBgr, kBgrx, kBgra, kRgb, kRgbx, kRgba, kXrgb, kArgb};
    if (input.monochrome) {
        // Grey output needs monochrome input; Bayer to GRAY8 is among the refused combinations.
        out.push_back(kGray8);
    }
    if (words) {
        out.push_back(kBgra64);
    }
    return out;
}

// The full cross of phases, storage, methods, flips and outputs on tiny frames. Their size keeps
// the many harnesses affordable; frames large enough to be split among threads have tests of their
// own.
GST_START_TEST(converts_every_phase_layout_flip_and_method_like_the_library) {
    std::mt19937 random(16);
    const int methods[] = {0, 1, 2, 3, 8, 9};
    for (const InputCase& input : phaseCases()) {
        for (int method : methods) {
            // Four-plane takes 8-bit samples only, so the other kinds could not negotiate with it.
            if (method == 9 && input.store != Store::k8) {
                continue;
            }
            // Bit 0 is the horizontal flip and bit 1 the vertical, so 0 to 3 covers neither, each
            // alone and both.
            for (int flips = 0; flips < 4; ++flips) {
                for (int extras = 0; extras < 2; ++extras) {
                    const Adjust a{method,      (flips & 1) != 0, (flips & 2) != 0,
                                   extras == 1, extras == 1,      false};
                    for (const OutputCase& output : outputsOf(input, method)) {
                        // Ten pixels across gives BGR rows of 30 bytes, padded to 32, so this size
                        // exercises the padding check too.
                        convertAndCheck(input, output, a, 10, 8, random);
                    }
                }
            }
        }
    }
}
GST_END_TEST;

// Monochrome frames of any size, odd ones too, come out as their samples: output pixel
// (x, y) holds the grey level of the input sample the flips bring there, in every channel.
GST_START_TEST(monochrome_frames_of_odd_sizes_keep_every_sample_in_place) {
    struct Size {
        int width;
        int height;
    };
    // Widths and heights that the Bayer formats would refuse, down to a single pixel, where both
    // flips have nothing to move.
    const Size sizes[] = {{5, 3}, {7, 4}, {6, 5}, {1, 1}, {3, 2}};
    const InputCase gray8{"video/x-raw,format=GRAY8", true, 0, 0, Store::k8, 8, nullptr};
    const InputCase gray16{"video/x-raw,format=GRAY16_BE", true, 0, 0, Store::kBig, 16, nullptr};
    std::mt19937 random(29);
    for (const InputCase& input : {gray8, gray16}) {
        for (const Size& size : sizes) {
            for (const OutputCase& output : outputsOf(input, 2)) {
                for (int flips = 0; flips < 4; ++flips) {
                    const Adjust a{2, (flips & 1) != 0, (flips & 2) != 0, false, false, false};
                    const Frame f = makeFrame(input, size.width, size.height, random);
                    // The library's image of one pixel per sample, built from the samples.
                    const std::size_t refStride = vobx::outputStride(size.width, output.depth);
                    // This picture is built from the samples by hand and not by ConvertRawFrame,
                    // so an error shared by the library and the element would still show.
                    Bytes expected(refStride * static_cast<std::size_t>(size.height));
                    for (int y = 0; y < size.height; ++y) {
                        for (int x = 0; x < size.width; ++x) {
                            // The input column that lands at output column x. In a row of 5
                            // flipped horizontally, output 0 reads input 4 and the middle one
                            // stays in place.
                            const int sx = a.flipX ? size.width - 1 - x : x;
                            const int sy = a.flipY ? size.height - 1 - y : y;
                            const std::size_t at = static_cast<std::size_t>(sy * size.width + sx);
                            // GRAY16_BE stores the high byte first. An 8-bit sample counts as its
                            // own high byte, with a low byte of 0 that goes unused because 48-bit
                            // output is not tried for 8-bit input.
                            const int hi = input.bits == 8 ? f.stored[at] : f.stored[2 * at];
                            const int lo = input.bits == 8 ? 0 : f.stored[2 * at + 1];
                            std::uint8_t* p = expected.data() + y * refStride +
                                              static_cast<std::size_t>(x * output.depth / 8);
                            // Three 16-bit channels at depth 48, otherwise one byte for each eight
                            // bits. At depth 32 the fourth byte gets the grey level too, which
                            // does no harm: checkOutput wants 255 there and never reads it.
                            for (int c = 0; c < (output.depth == 48 ? 3 : output.depth / 8); ++c) {
                                if (output.depth == 48) {
                                    // The 48-bit pixel is little-endian, so the bytes swap places
                                    // against the big-endian input.
                                    p[2 * c] = static_cast<std::uint8_t>(lo);
                                    p[2 * c + 1] = static_cast<std::uint8_t>(hi);
                                } else {
                                    // With 8 bits a channel, a 16-bit sample is reduced to its
                                    // high byte, without rounding.
                                    p[c] = static_cast<std::uint8_t>(hi);
                                }
                            }
                        }
                    }
                    GstHarness* h = harnessFor(input, output, a, size.width, size.height);
                    const std::string label = describe(input, output, a) + ", " +
                                              std::to_string(size.width) + " x " +
                                              std::to_string(size.height);
                    GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
                    fail_unless(out != nullptr, "%s: no output", label.c_str());
                    checkOutput(h, out, output, expected, size.width, size.height, label);
                    gst_buffer_unref(out);
                    gst_harness_teardown(h);
                }
            }
        }
    }
}
GST_END_TEST;

// The picture comes out top-down: with no flip the first input row is the first output
// row; flip-vertical turns it upside down and flip-horizontal mirrors every row.
GST_START_TEST(output_is_top_down_and_flips_as_named) {
    const int width = 6;
    const int height = 4;
    Bytes grey(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A distinct value for each pixel: columns stay below 40, and the largest value, 40 *
            // 3 + 5 = 125, fits in a byte. A wrong position therefore cannot pass by having an
            // equal grey level.
            grey[y * width + x] = static_cast<std::uint8_t>(40 * y + x);
        }
    }
    const InputCase gray8{"video/x-raw,format=GRAY8", true, 0, 0, Store::k8, 8, nullptr};
    for (int flips = 0; flips < 4; ++flips) {
        const bool flipX = (flips & 1) != 0;
        const bool flipY = (flips & 2) != 0;
        GstHarness* h =
            harnessFor(gray8, kGray8, {2, flipX, flipY, false, false, false}, width, height);
        GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(grey));
        GstMapInfo map;
        // The bytes are read straight from the buffer, without checkOutput or the library, so this
        // test fixes the orientation that the other references assume.
        fail_unless(gst_buffer_map(out, &map, GST_MAP_READ));
        const std::size_t stride = 8;  // rows of 6 bytes padded to 4
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // With both flips on, output (0, 0) must show input (5, 3), the value 125.
                const int sx = flipX ? width - 1 - x : x;
                const int sy = flipY ? height - 1 - y : y;
                ck_assert_int_eq(map.data[y * stride + x], 40 * sy + sx);
            }
        }
        gst_buffer_unmap(out, &map);
        gst_buffer_unref(out);
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

GST_START_TEST(scales_n_bit_words_and_unpacks_other_packed_layouts) {
    // Besides the suffixes, this covers the caps fields that modify a format: bpp=12 narrows
    // bggr16 to 12 significant bits, and endianness=4321 makes the words big-endian. A bare 12 or
    // 14 means little-endian, and packed-layout "mipi" switches 12p and 10p to the other packing.
    const InputCase cases[] = {
        {"video/x-bayer,format=bggr10le", false, 1, 0, Store::kLittle, 10, nullptr},
        {"video/x-bayer,format=grbg12be", false, 0, 1, Store::kBig, 12, nullptr},
        {"video/x-bayer,format=rggb14", false, 0, 0, Store::kLittle, 14, nullptr},
        {"video/x-bayer,format=gbrg12", false, 1, 1, Store::kLittle, 12, nullptr},
        {"video/x-bayer,format=bggr16,bpp=12", false, 1, 0, Store::kLittle, 12, nullptr},
        {"video/x-bayer,format=grbg16,bpp=10,endianness=4321", false, 0, 1, Store::kBig, 10,
         nullptr},
        {"video/x-bayer,format=gbrg12sp", false, 1, 1, Store::kGige, 12, nullptr},
        {"video/x-bayer,format=bggr12p", false, 1, 0, Store::kPfnc, 12, nullptr},
        {"video/x-bayer,format=rggb12p", false, 0, 0, Store::kMipi, 12, "mipi"},
        {"video/x-bayer,format=grbg10m", false, 0, 1, Store::kMipi10, 10, nullptr},
        {"video/x-bayer,format=gbrg10p", false, 1, 1, Store::kPfnc10, 10, nullptr},
        {"video/x-bayer,format=bggr10p", false, 1, 0, Store::kMipi10, 10, "mipi"},
        {"video/x-raw,format=GRAY8", true, 0, 0, Store::k8, 8, nullptr},
        {"video/x-raw,format=GRAY16_LE", true, 0, 0, Store::kLittle, 16, nullptr},
        {"video/x-raw,format=GRAY16_BE", true, 0, 0, Store::kBig, 16, nullptr},
    };
    std::mt19937 random(12);
    for (const InputCase& input : cases) {
        for (int extras = 0; extras < 2; ++extras) {
            // The second round turns on everything but the vertical flip, interlacing included,
            // which the other conversion tests leave off.
            const Adjust a{2, extras == 1, false, extras == 1, extras == 1, extras == 1};
            for (const OutputCase& output : outputsOf(input, 2)) {
                // Twelve is a multiple of both 2 and 4, as the 12-bit and 10-bit packings need,
                // and 12 BGR pixels make rows of 36 bytes without padding.
                convertAndCheck(input, output, a, 12, 8, random);
            }
        }
    }
}
GST_END_TEST;

// The same frame arriving with rows padded as the stock elements pad them, with a video
// meta giving an offset and a wider stride, or tight, converts to the same picture.
GST_START_TEST(reads_rows_through_video_meta_and_padded_rows) {
    struct Case {
        InputCase input;
        int width;
        bool meta;
        std::size_t padding;  // bytes after each row
    };
    const InputCase le16{"video/x-bayer,format=rggb16le", false, 0, 0, Store::kLittle, 16, nullptr};
    const InputCase le12{"video/x-bayer,format=rggb12le", false, 0, 0, Store::kLittle, 12, nullptr};
    const InputCase mipi{"video/x-bayer,format=grbg12m", false, 0, 1, Store::kMipi, 12, nullptr};
    // Without a meta the element can tell the row distance only from the buffer size. With 54
    // bytes of padding a row of 10 takes 64, and the 384 bytes of the buffer over 6 rows give back
    // 64. The last case has a meta with tight rows, so the offset alone is at stake.
    const Case cases[] = {
        {kBggr8, 10, false, 2},   // 4-aligned width: 12 bytes a row
        {le16, 10, false, 4},     // 12 samples of 2 bytes
        {mipi, 10, false, 3},     // 12 samples of 1.5 bytes
        {kBggr8, 10, false, 54},  // a driver's lines: the buffer size over the height
        {le16, 10, false, 12},   {mipi, 10, false, 1}, {kBggr8, 10, true, 6},
        {le12, 10, true, 20},    {mipi, 14, true, 1},  {kBggr8, 8, true, 0},
    };
    std::mt19937 random(4);
    const int height = 6;
    for (const Case& c : cases) {
        const Adjust a{2, false, false, false, false, false};
        const Frame f = makeFrame(c.input, c.width, height, random);
        const Bytes expected = expectedImage(f, c.input, kBgr, a, c.width, height);
        // The rows begin 16 bytes into the buffer when there is a meta to say so; without one they
        // have to begin at the start.
        const std::size_t offset = c.meta ? 16 : 0;
        const std::size_t stride = f.rowBytes + c.padding;
        // Everything that is not a sample is 0xa5: the lead-in and the gaps after the rows. A row
        // read from the wrong place brings these bytes into the picture.
        Bytes stored(offset + stride * height, 0xa5);
        for (int y = 0; y < height; ++y) {
            std::memcpy(stored.data() + offset + y * stride, f.stored.data() + y * f.rowBytes,
                        f.rowBytes);
        }
        GstBuffer* in = bufferOf(stored);
        if (c.meta) {
            gsize offsets[GST_VIDEO_MAX_PLANES] = {offset};
            gint strides[GST_VIDEO_MAX_PLANES] = {static_cast<gint>(stride)};
            // Bayer has no video format of its own in GStreamer, so the meta is marked as encoded;
            // what the test relies on is its offset and stride.
            gst_buffer_add_video_meta_full(in, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_ENCODED,
                                           c.width, height, 1, offsets, strides);
        }
        GstHarness* h = harnessFor(c.input, kBgr, a, c.width, height);
        const std::string label = std::string(c.input.caps) + (c.meta ? " with meta" : " padded");
        GstBuffer* out = gst_harness_push_and_pull(h, in);
        fail_unless(out != nullptr, "%s", label.c_str());
        checkOutput(h, out, kBgr, expected, c.width, height, label);
        gst_buffer_unref(out);
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

GST_START_TEST(refuses_buffers_whose_size_fits_no_row_layout) {
    struct Case {
        InputCase input;
        int width;
        std::size_t size;
    };
    const InputCase le16{"video/x-bayer,format=bggr16le", false, 1, 0, Store::kLittle, 16, nullptr};
    // With 4 rows of 10 bytes, 40 is tight and 48 has rows padded to 12. 39 is too short, 46
    // matches neither and does not divide by 4, and 82 fails the same way for rows of 20 bytes.
    // The empty buffer is refused here because it has no GAP flag.
    const Case cases[] = {
        {kBggr8, 10, 10 * 4 - 1},  // short of tight rows
        {kBggr8, 10, 10 * 4 + 6},  // neither tight nor padded nor whole rows
        {le16, 10, 20 * 4 + 2},
        {kBggr8, 10, 0},
    };
    for (const Case& c : cases) {
        const Adjust a{2, false, false, false, false, false};
        GstHarness* h = harnessFor(c.input, kBgr, a, c.width, 4);
        // The flow return is what counts: the caps were accepted, so a wrong size has to end as an
        // error and not as "not negotiated". The contents are never set because nothing may be
        // converted.
        ck_assert_int_eq(gst_harness_push(h, gst_buffer_new_allocate(nullptr, c.size, nullptr)),
                         GST_FLOW_ERROR);
        gst_harness_teardown(h);
    }
    // A video meta whose rows reach past the end of the buffer.
    GstHarness* h = harnessFor(kBggr8, kBgr, {2, false, false, false, false, false}, 10, 4);
    GstBuffer* in = gst_buffer_new_allocate(nullptr, 40, nullptr);
    // The buffer holds exactly the 40 bytes of tight rows, so its size alone would be accepted.
    // Starting at offset 4, the four rows end at byte 44, past the end.
    gsize offsets[GST_VIDEO_MAX_PLANES] = {4};
    gint strides[GST_VIDEO_MAX_PLANES] = {10};
    gst_buffer_add_video_meta_full(in, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_ENCODED, 10, 4,
                                   1, offsets, strides);
    ck_assert_int_eq(gst_harness_push(h, in), GST_FLOW_ERROR);
    gst_harness_teardown(h);
}
GST_END_TEST;

// A gap, an empty buffer or a full frame flagged GAP, leaves as a gap: a black frame of the
// output size with the input's timestamp; the frames after it convert as before.
GST_START_TEST(gap_buffers_leave_as_gaps_of_the_output_size) {
    struct Case {
        InputCase input;
        OutputCase output;
    };
    const InputCase le12{"video/x-bayer,format=rggb12le", false, 0, 0, Store::kLittle, 12, nullptr};
    const InputCase gray8{"video/x-raw,format=GRAY8", true, 0, 0, Store::k8, 8, nullptr};
    const Case cases[] = {
        {kBggr8, kBgrx}, {kBggr8, kBgr}, {kBggr8, kBgra}, {le12, kBgra64}, {gray8, kGray8}};
    const int width = 10;  // BGR and GRAY8 rows have padding
    const int height = 6;
    const Adjust a{2, false, false, false, false, false};
    std::mt19937 random(3);
    for (const Case& c : cases) {
        for (const bool full : {false, true}) {
            const std::string label = std::string(c.input.caps) + " -> " + c.output.format +
                                      (full ? ", full" : ", empty");
            const Frame f = makeFrame(c.input, width, height, random);
            GstHarness* h = harnessFor(c.input, c.output, a, width, height);
            // A new buffer without memory stands for the empty gap. Both kinds get the flag and
            // timestamp in the same way, and the same output is expected of both.
            GstBuffer* in = full ? bufferOf(f.stored) : gst_buffer_new();
            GST_BUFFER_FLAG_SET(in, GST_BUFFER_FLAG_GAP);
            GST_BUFFER_PTS(in) = 40 * GST_MSECOND;
            GstBuffer* out = gst_harness_push_and_pull(h, in);
            fail_unless(out != nullptr, "%s: no output", label.c_str());
            fail_unless(GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_GAP), "%s: not a gap",
                        label.c_str());
            ck_assert_uint_eq(GST_BUFFER_PTS(out), 40 * GST_MSECOND);
            GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
            GstVideoInfo info;
            fail_unless(gst_video_info_from_caps(&info, caps));
            gst_caps_unref(caps);
            // Even an empty input has to give a buffer of the full output size, so that elements
            // downstream can map it as a frame.
            ck_assert_uint_eq(gst_buffer_get_size(out), GST_VIDEO_INFO_SIZE(&info));
            // Black is zero in the library's bytes only. checkOutput still asks for 255 in the
            // fourth byte, for full alpha in BGRA64_LE and for zeroed padding, so the frame must
            // be opaque black, not merely cleared memory.
            const Bytes black(vobx::outputStride(width, c.output.depth) * height, 0);
            checkOutput(h, out, c.output, black, width, height, label);
            gst_buffer_unref(out);

            // The second push goes through the same harness with an unflagged frame, which shows
            // that neither the flag nor the black picture sticks.
            out = gst_harness_push_and_pull(h, bufferOf(f.stored));
            fail_unless(out != nullptr && !GST_BUFFER_FLAG_IS_SET(out, GST_BUFFER_FLAG_GAP),
                        "%s: the frame after the gap", label.c_str());
            checkOutput(h, out, c.output, expectedImage(f, c.input, c.output, a, width, height),
                        width, height, label + ", the frame after");
            gst_buffer_unref(out);
            gst_harness_teardown(h);
        }
    }
}
GST_END_TEST;

// The output caps keep what the input caps say about the frames beyond their samples.
GST_START_TEST(output_caps_carry_the_frame_fields_of_the_input) {
    std::mt19937 random(6);
    const Frame f = makeFrame(kBggr8, 8, 6, random);
    GstHarness* h = gst_harness_new("vobxdemosaic");
    gst_harness_set_src_caps_str(
        h, (capsText(kBggr8, 8, 6) +
            ",pixel-aspect-ratio=4/3,interlace-mode=interleaved,field-order=top-field-first,"
            "multiview-mode=mono,multiview-flags=0:ffffffff,colorimetry=sRGB")
               .c_str());
    gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGRx");
    // The picture is of no interest here; the frame is pushed so that the caps are settled and can
    // be read at the sink pad.
    gst_buffer_unref(gst_harness_push_and_pull(h, bufferOf(f.stored)));
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    struct Field {
        const char* name;
        const char* value;
    };
    const Field fields[] = {{"interlace-mode", "interleaved"},
                            {"field-order", "top-field-first"},
                            {"multiview-mode", "mono"},
                            {"colorimetry", "sRGB"}};
    // These fields are strings in the caps. A missing field gives null, which is handled before
    // the comparison and named in the message.
    for (const Field& field : fields) {
        const char* got = gst_structure_get_string(s, field.name);
        fail_unless(got && std::strcmp(got, field.value) == 0, "%s is %s in %" GST_PTR_FORMAT,
                    field.name, got ? got : "missing", caps);
    }
    int n = 0;
    int d = 0;
    fail_unless(gst_structure_get_fraction(s, "framerate", &n, &d) && n == 30 && d == 1);
    fail_unless(gst_structure_get_fraction(s, "pixel-aspect-ratio", &n, &d) && n == 4 && d == 3);
    gst_caps_unref(caps);
    gst_harness_teardown(h);
}
GST_END_TEST;

// As autoplugging and applications meet the element: autovideoconvert picks it for Bayer
// input, late frames are dropped (qos), and a controller ramps the colour and tone values.
GST_START_TEST(autoplugged_with_qos_and_controllable_values) {
    std::mt19937 random(10);
    const Frame f = makeFrame(kBggr8, 8, 6, random);
    GstHarness* h = gst_harness_new_parse("autovideoconvert");
    gst_harness_set_src_caps_str(h, capsText(kBggr8, 8, 6).c_str());
    gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGRx");
    // Converting one frame makes the choice of converter final before the children are inspected.
    gst_buffer_unref(gst_harness_push_and_pull(h, bufferOf(f.stored)));
    // The converters autoconvert tried; the one it chose carries the stream (negotiated caps).
    std::string chosen;
    GstIterator* children = gst_bin_iterate_recurse(GST_BIN(h->element));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(children, &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        // An element that was not made by a factory has none, hence the check before its name is
        // taken. Neither the factory nor the name is owned here.
        GstElementFactory* factory = gst_element_get_factory(child);
        const std::string name = factory ? GST_OBJECT_NAME(factory) : "";
        GstPad* src = gst_element_get_static_pad(child, "src");
        GstCaps* caps = src ? gst_pad_get_current_caps(src) : nullptr;
        // Having been tried is not enough: caps on the source pad single out the converter in use.
        // If both names qualified, the joined list would fail the comparison and show them.
        if ((name == "vobxdemosaic" || name == "bayer2rgb") && caps) {
            chosen += (chosen.empty() ? "" : ", ") + name;
        }
        if (caps) {
            gst_caps_unref(caps);
        }
        if (src) {
            gst_object_unref(src);
        }
        // Drops the reference to this child while keeping the value's type, ready for the next
        // step of the iterator.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(children);
    ck_assert_str_eq(chosen.c_str(), "vobxdemosaic");
    gst_harness_teardown(h);

    GstElement* e = gst_element_factory_make("vobxdemosaic", nullptr);
    gboolean qos = FALSE;
    g_object_get(e, "qos", &qos, nullptr);
    fail_unless(qos);
    // A direct binding maps 0..1 onto the property's range.
    struct Ramp {
        const char* name;
        double control;  // at time 0
        double expected;
    };
    // The expected value is minimum + control x (maximum - minimum). For hue, a range from -180 to
    // 180 makes 0.75 come out as -180 + 270 = 90; for gamma, control 0 shows the lower bound
    // itself, 0.01. Changing a property's range changes the numbers here.
    const Ramp ramps[] = {
        {"saturation-u", 0.25, 2.0}, {"saturation-v", 0.125, 1.0},  {"hue", 0.75, 90.0},
        {"gain", 0.5, 4.0},          {"white-balance-u", 0.5, 0.0}, {"white-balance-v", 0.75, 4.0},
        {"gamma", 0.0, 0.01},        {"contrast", 0.1, 2.0},        {"brightness", 0.25, -0.5}};
    for (const Ramp& r : ramps) {
        GstControlSource* source = gst_interpolation_control_source_new();
        g_object_set(source, "mode", GST_INTERPOLATION_MODE_LINEAR, nullptr);
        // A single point at time 0, the moment synchronised below, so no interpolation enters the
        // result.
        fail_unless(gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0,
                                                       r.control));
        fail_unless(
            gst_object_add_control_binding(
                GST_OBJECT(e), gst_direct_control_binding_new(GST_OBJECT(e), r.name, source)),
            "%s takes no control binding", r.name);
        // The binding holds its own reference to the source, so the test gives up the one it
        // created.
        gst_object_unref(source);
    }
    // Writes the bound values into the properties, as an element does for each buffer's time while
    // streaming. It fails if one of them cannot be set.
    fail_unless(gst_object_sync_values(GST_OBJECT(e), 0));
    for (const Ramp& r : ramps) {
        double value = -1;
        g_object_get(e, r.name, &value, nullptr);
        fail_unless(std::fabs(value - r.expected) < 1e-9, "%s is %g, not %g", r.name, value,
                    r.expected);
    }
    gst_object_unref(e);
}
GST_END_TEST;

// Geometry and combinations the conversion cannot convert never reach it: the caps are
// refused and the push reports "not negotiated".
GST_START_TEST(refuses_odd_tiny_and_unconvertible_caps) {
    struct Case {
        const char* caps;
        const char* output;
        int method;
    };
    // In order: odd sizes, frames too small for their method, input and output that do not go
    // together, an unknown bit depth, widths that do not fill a group of four 10-bit samples, more
    // significant bits than the format has, and an unknown byte order. Each case otherwise has
    // valid caps, so the refusal has a single cause.
    const Case cases[] = {
        {"video/x-bayer,format=bggr,width=9,height=8", "BGRx", 2},
        {"video/x-bayer,format=rggb,width=641,height=480", "BGRx", 2},
        {"video/x-bayer,format=rggb,width=640,height=481", "BGRx", 2},
        {"video/x-bayer,format=grbg,width=1,height=2", "BGRx", 0},
        {"video/x-bayer,format=grbg,width=2,height=2", "BGRx", 1},
        {"video/x-bayer,format=gbrg,width=4,height=2", "BGRx", 3},
        {"video/x-bayer,format=gbrg,width=2,height=4", "BGR", 3},
        {"video/x-raw,format=GRAY8,width=3,height=4", "BGRA64_LE", 2},
        {"video/x-bayer,format=bggr16le,width=8,height=8", "BGRx", 9},
        {"video/x-bayer,format=bggr,width=8,height=8", "BGR", 9},
        {"video/x-bayer,format=bggr,width=8,height=8", "GRAY8", 2},
        {"video/x-bayer,format=bggr,width=8,height=8", "BGRA64_LE", 2},
        {"video/x-bayer,format=bggr12m,width=8,height=8", "BGRA64_LE", 2},
        {"video/x-bayer,format=bggr11le,width=8,height=8", "BGRx", 2},
        {"video/x-bayer,format=bggr10m,width=10,height=8", "BGRx", 2},
        {"video/x-bayer,format=bggr10p,width=6,height=8", "BGRx", 2},
        {"video/x-bayer,format=bggr12,bpp=14,width=8,height=8", "BGRx", 2},
        {"video/x-bayer,format=bggr16,endianness=3412,width=8,height=8", "BGRx", 2},
    };
    for (const Case& c : cases) {
        GstHarness* h = gst_harness_new("vobxdemosaic");
        // The method comes before the caps because it takes part in deciding which sizes and
        // formats are possible.
        g_object_set(h->element, "method", c.method, nullptr);
        gst_harness_set_sink_caps_str(h, (std::string("video/x-raw,format=") + c.output).c_str());
        gst_harness_set_src_caps_str(h, c.caps);
        const GstFlowReturn flow =
            gst_harness_push(h, gst_buffer_new_allocate(nullptr, 4096, nullptr));
        fail_unless(flow == GST_FLOW_NOT_NEGOTIATED, "%s -> %s, method %d: flow %s", c.caps,
                    c.output, c.method, gst_flow_get_name(flow));
        gst_harness_teardown(h);
    }
}
GST_END_TEST;

// Builds a GstValueArray of doubles. The caller owns the result and must unset it or hand it on;
// an empty list gives an empty array, which serves as an unset slot.
GValue doubleArray(std::initializer_list<double> values) {
    GValue array = G_VALUE_INIT;
    g_value_init(&array, GST_TYPE_ARRAY);
    for (double v : values) {
        GValue item = G_VALUE_INIT;
        g_value_init(&item, G_TYPE_DOUBLE);
        g_value_set_double(&item, v);
        // The array takes over the item's contents, so the item is not unset afterwards.
        gst_value_array_append_and_take_value(&array, &item);
    }
    return array;
}

std::string serialised(GstElement* e, const char* name) {
    GValue value = G_VALUE_INIT;
    // The value is passed in uninitialised and takes the property's type, so one helper serves
    // enums, numbers and nested arrays.
    g_object_get_property(G_OBJECT(e), name, &value);
    gchar* text = gst_value_serialize(&value);
    std::string out = text ? text : "";
    g_free(text);
    g_value_unset(&value);
    return out;
}

void countWarning(const gchar*, GLogLevelFlags, const gchar* message, gpointer count) {
    // Counts refusals by their wording, so an unrelated warning in the same log domain does not
    // upset the total. A changed message in the element has to be followed here.
    if (std::strstr(message, "value refused")) {
        ++*static_cast<int*>(count);
    }
}

GST_START_TEST(properties_round_trip_and_refuse_malformed_arrays) {
    GstElement* e = gst_element_factory_make("vobxdemosaic", nullptr);
    fail_unless(e != nullptr);
    // Text values as gst-launch would pass them, read back serialised.
    struct Case {
        const char* name;
        const char* set;
        const char* expected;
    };
    // Numbers come back with enough digits to restore the double exactly, which is why 2.2 reads
    // 2.2000000000000002 while 0.25 stays short. The custom-matrix row must remain at index 17,
    // because the refusal check below looks it up there.
    const Case cases[] = {
        {"method", "laplacian", "laplacian"},
        {"method", "four-plane", "four-plane"},
        {"correction-matrix", "13", "13"},
        {"saturation-u", "0.25", "0.25"},
        {"saturation-v", "2", "2"},
        {"hue", "-45.5", "-45.5"},
        {"gain", "1.5", "1.5"},
        {"white-balance-u", "0.125", "0.125"},
        {"white-balance-v", "-0.5", "-0.5"},
        {"gamma", "2.2", "2.2000000000000002"},
        {"contrast", "1.25", "1.25"},
        {"brightness", "-0.125", "-0.125"},
        {"flip-horizontal", "true", "true"},
        {"flip-vertical", "true", "true"},
        {"interlaced", "true", "true"},
        {"packed-layout", "mipi", "mipi"},
        {"n-threads", "3", "3"},
        {"custom-matrix", "<1.5, 0, 0, 0, 1, 0, 0, 0.25, 0.75>",
         "< (double)1.5, (double)0, (double)0, (double)0, (double)1, (double)0, (double)0, "
         "(double)0.25, (double)0.75 >"},
    };
    for (const Case& c : cases) {
        gst_util_set_object_arg(G_OBJECT(e), c.name, c.set);
        const std::string read = serialised(e, c.name);
        ck_assert_str_eq(read.c_str(), c.expected);
    }
    // Arrays of the wrong size are refused with a warning and leave the value as it was.
    int warnings = 0;
    const guint handler =
        g_log_set_handler("vobxdemosaic", G_LOG_LEVEL_WARNING, countWarning, &warnings);
    // One value short of the nine a 3 x 3 matrix takes.
    GValue eight = doubleArray({1, 0, 0, 0, 1, 0, 0, 0});
    g_object_set_property(G_OBJECT(e), "custom-matrix", &eight);
    g_value_unset(&eight);
    const std::string custom = serialised(e, "custom-matrix");
    ck_assert_str_eq(custom.c_str(), cases[17].expected);

    GValue slots = G_VALUE_INIT;
    g_value_init(&slots, GST_TYPE_ARRAY);
    GValue empty = doubleArray({});
    // Nine values for the second slot. Both arrays are moved into `slots`, so unsetting that one
    // value releases them all.
    GValue second = doubleArray({0.5, 0.25, 0.25, 0, 1, 0, 0.125, 0, 0.875});
    gst_value_array_append_and_take_value(&slots, &empty);
    gst_value_array_append_and_take_value(&slots, &second);
    g_object_set_property(G_OBJECT(e), "correction-matrices", &slots);
    g_value_unset(&slots);
    const std::string read = serialised(e, "correction-matrices");
    // A search from position 0 that must match at 0 tests the beginning of the text only. The
    // property reads back more slots than were set, so the expected text ends with the first
    // untouched one.
    fail_unless(read.rfind("< (array)<  >, (array)< (double)0.5, (double)0.25, (double)0.25, "
                           "(double)0, (double)1, (double)0, (double)0.125, (double)0, "
                           "(double)0.875 >, (array)<  >",
                           0) == 0,
                "%s", read.c_str());

    gst_util_set_object_arg(G_OBJECT(e), "tone-table", "<1, 2, 3>");
    const std::string tone = serialised(e, "tone-table");
    // The refused table leaves the property as it was, which here is empty.
    ck_assert_str_eq(tone.c_str(), "<  >");
    GValue slotOfTwo = G_VALUE_INIT;
    g_value_init(&slotOfTwo, GST_TYPE_ARRAY);
    GValue two = doubleArray({1, 2});
    gst_value_array_append_and_take_value(&slotOfTwo, &two);
    g_object_set_property(G_OBJECT(e), "correction-matrices", &slotOfTwo);
    g_value_unset(&slotOfTwo);
    // One bad slot refuses the whole list: the matrix set in slot 2 before is still there.
    fail_unless(serialised(e, "correction-matrices") == read);
    // One warning each for the eight-value matrix, the three-value tone table and the two-value
    // slot; the accepted settings add none.
    ck_assert_int_eq(warnings, 3);
    g_log_remove_handler("vobxdemosaic", handler);

    // A white colour sets gain and white balance, and reads back as itself.
    gst_util_set_object_arg(G_OBJECT(e), "saturation-u", "1");
    gst_util_set_object_arg(G_OBJECT(e), "saturation-v", "1");
    GValue white = doubleArray({1.0, 1.0, 1.0});
    g_object_set_property(G_OBJECT(e), "white-balance-color", &white);
    g_value_unset(&white);
    double gain = 0;
    // The variables start away from the values expected, 0 for gain and 1 for the balances, so a
    // read that changed nothing could not pass.
    double wbU = 1;
    double wbV = 1;
    g_object_get(e, "gain", &gain, "white-balance-u", &wbU, "white-balance-v", &wbV, nullptr);
    fail_unless(std::fabs(gain - 1) < 1e-9 && std::fabs(wbU) < 1e-9 && std::fabs(wbV) < 1e-9,
                "gain %g, wb %g %g", gain, wbU, wbV);
    GValue warm = doubleArray({1.2, 1.0, 0.8});
    g_object_set_property(G_OBJECT(e), "white-balance-color", &warm);
    g_value_unset(&warm);
    GValue back = G_VALUE_INIT;
    g_object_get_property(G_OBJECT(e), "white-balance-color", &back);
    const double expected[] = {1.2, 1.0, 0.8};
    for (guint i = 0; i < 3; ++i) {
        const double v = g_value_get_double(gst_value_array_get_value(&back, i));
        // The colour is recovered from the gain and white balance it was turned into, so the
        // tolerance is much wider than for values stored as given.
        fail_unless(std::fabs(v - expected[i]) < 1e-3, "component %u is %g", i, v);
    }
    g_value_unset(&back);

    // One-push white balance: at correction matrix 0 it works as at the identity it then
    // selects (on a reddish grey it lowers V); at 16 it is refused.
    double found[2][2] = {};
    const char* indices[] = {"14", "0"};
    for (int i = 0; i < 2; ++i) {
        gboolean done = FALSE;
        gst_util_set_object_arg(G_OBJECT(e), "correction-matrix", indices[i]);
        // Both rounds start from the same neutral balance; otherwise the second would build on the
        // result of the first and the comparison below would mean nothing.
        g_object_set(e, "white-balance-u", 0.0, "white-balance-v", 0.0, "gain", 1.0, nullptr);
        g_signal_emit_by_name(e, "one-push-white-balance", 0.6, 0.5, 0.4, &done);
        fail_unless(done, "one-push at correction matrix %s", indices[i]);
        g_object_get(e, "white-balance-u", &found[i][0], "white-balance-v", &found[i][1], nullptr);
        fail_unless(found[i][1] < 0 && found[i][0] > 0, "wb %g %g", found[i][0], found[i][1]);
    }
    // Exact equality is right here, since both rounds are meant to run the same computation on the
    // same numbers.
    fail_unless(found[0][0] == found[1][0] && found[0][1] == found[1][1]);
    // Starts as TRUE so that the refusal has to be reported; an untouched variable would fail.
    gboolean done = TRUE;
    gst_util_set_object_arg(G_OBJECT(e), "correction-matrix", "16");
    g_signal_emit_by_name(e, "one-push-white-balance", 0.6, 0.5, 0.4, &done);
    fail_unless(!done);
    gst_object_unref(e);
}
GST_END_TEST;

// At correction-matrix 0, colour adjustments select the identity (14) and take effect;
// with every adjustment neutral again, no matrix applies, as at 0 before.
GST_START_TEST(colour_adjustments_at_correction_matrix_0_select_the_identity) {
    std::mt19937 random(8);
    const Frame f = makeFrame(kBggr8, 16, 8, random);
    const Adjust plain{2, false, false, false, false, false};
    const Adjust colour{2, false, false, true, false, false};
    GstHarness* h = harnessFor(kBggr8, kBgr, plain, 16, 8);
    // The correction matrix is left at 0 on purpose. The expected picture below is computed with
    // 14, so the two agree only if the element switches by itself.
    g_object_set(h->element, "saturation-u", 1.5, "hue", 20.0, "gain", 1.1, nullptr);
    GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
    checkOutput(h, out, kBgr, expectedImage(f, kBggr8, kBgr, colour, 16, 8), 16, 8,
                "adjusted at 0");
    gst_buffer_unref(out);
    // The same harness goes on with neutral values, which shows that the switch to the identity is
    // undone and not remembered.
    g_object_set(h->element, "saturation-u", 1.0, "hue", 0.0, "gain", 1.0, nullptr);
    out = gst_harness_push_and_pull(h, bufferOf(f.stored));
    checkOutput(h, out, kBgr, expectedImage(f, kBggr8, kBgr, plain, 16, 8), 16, 8, "neutral at 0");
    gst_buffer_unref(out);
    gst_harness_teardown(h);
}
GST_END_TEST;

// A colour correction slot takes the matrix given as rows red, green, blue.
GST_START_TEST(correction_slot_converts_with_the_given_matrix) {
    std::mt19937 random(2);
    const Frame f = makeFrame(kBggr8, 8, 6, random);
    Reference r;
    r.settings.demosaicMethod = 2;
    r.settings.correctionMatrix = 2;
    r.settings.flipY = 1;  // the library's image in top-down row order
    vobx::CorrectionMatrixTable table;
    // Rows blue, green, red; columns blue, green, red, fourth, in 4.12.
    table.slots[2] = vobx::FixedMatrix{3584, 0, 512, 0, 0, 4096, 0, 0, 1024, 1024, 2048, 0};
    // The table must be filled before this call, which derives the matrix in use from slot 2.
    vobx::RebuildColorMatrix(r.settings, table);
    vobx::RawFrameFormat format{};
    format.width = 8;
    format.height = 6;
    format.firstRowBlue = 1;
    Bytes expected(vobx::outputStride(8, 24) * 6);
    fail_unless(vobx::ConvertRawFrame(expected.data(), f.reference.data(), 24, format, r.settings));

    GstHarness* h = gst_harness_new("vobxdemosaic");
    // Slots count from 1, so the empty first entry is a placeholder that puts the matrix in slot
    // 2, the one selected below.
    gst_util_set_object_arg(G_OBJECT(h->element), "correction-matrices",
                            "<<>, <0.5, 0.25, 0.25, 0, 1, 0, 0.125, 0, 0.875>>");
    g_object_set(h->element, "correction-matrix", 2, nullptr);
    gst_harness_set_src_caps_str(h, capsText(kBggr8, 8, 6).c_str());
    gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGR");
    GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
    checkOutput(h, out, kBgr, expected, 8, 6, "slot 2");
    gst_buffer_unref(out);
    gst_harness_teardown(h);
}
GST_END_TEST;

// One 1024 x 768 frame, large enough to be split, on `threads` workers against the
// library on one thread.
void checkSplit(const InputCase& input, const OutputCase& output, const Adjust& a, unsigned threads,
                std::mt19937& random) {
    const Frame f = makeFrame(input, 1024, 768, random);
    const Bytes expected = expectedImage(f, input, output, a, 1024, 768);
    GstHarness* h = harnessFor(input, output, a, 1024, 768);
    // Set after the caps, as an application might while the element is already configured; the
    // next frame has to be right with the new count.
    g_object_set(h->element, "n-threads", threads, nullptr);
    const std::string label =
        describe(input, output, a) + ", " + std::to_string(threads) + " threads";
    GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
    fail_unless(out != nullptr, "%s", label.c_str());
    checkOutput(h, out, output, expected, 1024, 768, label);
    gst_buffer_unref(out);
    gst_harness_teardown(h);
}

// Every format of the sink caps, the Bayer ones each in one of the four phases in turn,
// "12p" in both packed layouts.
std::vector<InputCase> everyInputFormat() {
    struct Kind {
        const char* suffix;
        Store store;
        int bits;
        const char* packedLayout;
    };
    const Kind kinds[] = {
        {"", Store::k8, 8, nullptr},           {"10le", Store::kLittle, 10, nullptr},
        {"12le", Store::kLittle, 12, nullptr}, {"14le", Store::kLittle, 14, nullptr},
        {"16le", Store::kLittle, 16, nullptr}, {"10be", Store::kBig, 10, nullptr},
        {"12be", Store::kBig, 12, nullptr},    {"14be", Store::kBig, 14, nullptr},
        {"16be", Store::kBig, 16, nullptr},    {"10", Store::kLittle, 10, nullptr},
        {"12", Store::kLittle, 12, nullptr},   {"14", Store::kLittle, 14, nullptr},
        {"16", Store::kLittle, 16, nullptr},   {"12m", Store::kMipi, 12, nullptr},
        {"12p", Store::kPfnc, 12, nullptr},    {"12p", Store::kMipi, 12, "mipi"},
        {"12sp", Store::kGige, 12, nullptr},   {"10m", Store::kMipi10, 10, nullptr},
        {"10p", Store::kPfnc10, 10, nullptr},  {"10p", Store::kMipi10, 10, "mipi"},
    };
    struct Phase {
        const char* name;
        int firstRowBlue;
        int firstPixelGreen;
    };
    const Phase phases[] = {{"bggr", 1, 0}, {"gbrg", 1, 1}, {"grbg", 0, 1}, {"rggb", 0, 0}};
    static std::vector<std::string> names;
    // Drops the strings of an earlier call, so cases returned before must not be used after
    // calling this again.
    names.clear();
    names.reserve(std::size(kinds));
    std::vector<InputCase> cases;
    int turn = 0;
    for (const Kind& k : kinds) {
        // The phase advances with each kind: "" is bggr, 10le is gbrg, 12le is grbg, 14le is rggb,
        // and 16le starts over with bggr.
        const Phase& p = phases[turn++ % 4];
        names.push_back(std::string("video/x-bayer,format=") + p.name + k.suffix);
        cases.push_back({names.back().c_str(), false, p.firstRowBlue, p.firstPixelGreen, k.store,
                         k.bits, k.packedLayout});
    }
    cases.push_back({"video/x-raw,format=GRAY8", true, 0, 0, Store::k8, 8, nullptr});
    cases.push_back({"video/x-raw,format=GRAY16_LE", true, 0, 0, Store::kLittle, 16, nullptr});
    cases.push_back({"video/x-raw,format=GRAY16_BE", true, 0, 0, Store::kBig, 16, nullptr});
    return cases;
}

// Frames large enough to be split among workers come out as the library converts them on
// one thread, for each road (direct, two-pass, three-pass, 48-bit) and worker count, with
// N-bit words widened by table instead of in the rows, with and without a tone curve.
GST_START_TEST(split_conversion_gives_the_bytes_of_one_thread) {
    struct Case {
        InputCase input;
        OutputCase output;
        int method;
        unsigned threads;
    };
    const InputCase le12{"video/x-bayer,format=grbg12le", false, 0, 1, Store::kLittle, 12, nullptr};
    const InputCase mipi{"video/x-bayer,format=rggb12m", false, 0, 0, Store::kMipi, 12, nullptr};
    const InputCase be10{"video/x-bayer,format=gbrg10be", false, 1, 1, Store::kBig, 10, nullptr};
    // The rows mix input kinds, methods and worker counts so that the conversion roads named above
    // are met in few runs. Four-plane appears just once, with the one combination of 8-bit input
    // and 32-bit output listed here.
    const Case cases[] = {
        {be10, kBgrx, 8, 3},   {be10, kBgra64, 3, 2}, {kBggr8, kBgrx, 2, 0},
        {kBggr8, kBgr, 3, 3},  {kBggr8, kBgra, 8, 2}, {kBggr8, kBgrx, 9, 4},
        {le12, kBgra64, 2, 5}, {le12, kBgr, 1, 2},    {mipi, kBgrx, 0, 3},
    };
    std::mt19937 random(14);
    bool tone = false;
    for (const Case& c : cases) {
        // Alternates from case to case, starting with the curve on. Inserting a case in the middle
        // therefore changes which of the later ones have a curve.
        tone = !tone;
        checkSplit(c.input, c.output, {c.method, true, false, true, tone, false}, c.threads,
                   random);
    }
}
GST_END_TEST;

// Every input format the element takes, in every output it gives, split among workers.
GST_START_TEST(split_conversion_of_every_format_gives_the_bytes_of_one_thread) {
    // Four-plane is missing because many of the pairs below are not open to it; the other split
    // test covers it.
    const int methods[] = {2, 0, 1, 3, 8};
    const unsigned threads[] = {0, 2, 3, 5};
    std::mt19937 random(19);
    int turn = 0;
    // The red-first outputs are reordered after the conversion, split or not: one of them
    // for each input is enough here.
    const OutputCase redFirst[] = {kRgb, kRgbx, kRgba, kXrgb, kArgb};
    for (const InputCase& input : everyInputFormat()) {
        std::vector<OutputCase> outputs;
        for (const OutputCase& output : outputsOf(input, 2)) {
            // Keeps the blue-first, grey and 64-bit outputs. The null test comes first because
            // 64-bit cases have no byte map to look into.
            if (!output.bytes || (output.bytes[0] != 'R' && output.bytes[0] != 'x')) {
                outputs.push_back(output);
            }
        }
        outputs.push_back(redFirst[turn % 5]);
        for (const OutputCase& output : outputs) {
            // One running counter picks everything. Taken modulo 5, 2, 3 and 4, the settings drift
            // against each other and repeat as a whole only after 60 steps, which spreads the
            // combinations without running the full product.
            const Adjust a{methods[turn % 5], turn % 2 == 0, turn % 3 == 0,
                           !input.monochrome, turn % 2 == 1, false};
            checkSplit(input, output, a, threads[turn % 4], random);
            ++turn;
        }
    }
}
GST_END_TEST;

// Output buffers come from the element's video buffer pool and return to it: a stream of
// frames, each released before the next, cycles through the pool's buffers without new
// memory.
GST_START_TEST(output_buffers_come_back_from_a_video_buffer_pool) {
    std::mt19937 random(5);
    const Frame f = makeFrame(kBggr8, 64, 32, random);
    GstHarness* h = harnessFor(kBggr8, kBgrx, {2, false, false, false, false, false}, 64, 32);
    std::vector<const void*> seen;
    for (int i = 0; i < 8; ++i) {
        GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
        fail_unless(out->pool != nullptr && GST_IS_VIDEO_BUFFER_POOL(out->pool));
        GstMapInfo map;
        fail_unless(gst_buffer_map(out, &map, GST_MAP_READ));
        // Records each output address once, so the size of the list is the number of different
        // memories seen.
        if (std::find(seen.begin(), seen.end(), map.data) == seen.end()) {
            seen.push_back(map.data);
        }
        gst_buffer_unmap(out, &map);
        gst_buffer_unref(out);
    }
    // Each buffer is released before the next push, so one or two are enough for the whole stream.
    // A larger number would mean that buffers do not find their way back.
    fail_unless(seen.size() <= 2, "%zu distinct output memories for 8 frames", seen.size());
    gst_harness_teardown(h);
}
GST_END_TEST;

// Answers the element's allocation query as a sink with a pool of its own would: a video
// buffer pool whose rows are padded by 3 pixels, so that they lie further apart than the
// conversion's, described by video meta.
GstPadProbeReturn offerPaddedPool(GstPad*, GstPadProbeInfo* info, gpointer offered) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    // Other queries, such as those about caps, go on to the harness as usual.
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo video;
    fail_unless(caps && gst_video_info_from_caps(&video, caps));
    GstBufferPool* pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // At least two buffers and, with 0 as the maximum, no upper limit.
    gst_buffer_pool_config_set_params(config, caps, static_cast<guint>(video.size), 2, 0);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_ALIGNMENT);
    GstVideoAlignment alignment;
    gst_video_alignment_reset(&alignment);
    // Three spare pixels move the rows apart: a BGRx row of 10 pixels takes 52 bytes instead of
    // 40. An element that assumed the default stride would write its rows in the wrong places.
    alignment.padding_right = 3;
    gst_buffer_pool_config_set_video_alignment(config, &alignment);
    fail_unless(gst_buffer_pool_set_config(pool, config));
    // Applying the alignment can enlarge the buffers, so the size is read back from the pool
    // instead of using the one from the caps. The configuration is a copy and is freed here.
    config = gst_buffer_pool_get_config(pool);
    guint size = 0;
    fail_unless(gst_buffer_pool_config_get_params(config, nullptr, &size, nullptr, nullptr));
    gst_structure_free(config);
    gst_query_add_allocation_pool(query, pool, size, 2, 0);
    // Tells the element that downstream understands video meta, without which unusual strides
    // could not be described to it.
    gst_query_add_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    *static_cast<GstBufferPool**>(offered) = pool;  // the test's reference
    // Counts the query as answered, so the harness further down does not add an answer of its own.
    return GST_PAD_PROBE_HANDLED;
}

// A pool downstream offers is used, with its strides: the frames are the library's.
GST_START_TEST(output_goes_to_the_pool_downstream_offers) {
    struct Case {
        InputCase input;
        OutputCase output;
    };
    const InputCase le12{"video/x-bayer,format=rggb12le", false, 0, 0, Store::kLittle, 12, nullptr};
    const InputCase gray8{"video/x-raw,format=GRAY8", true, 0, 0, Store::k8, 8, nullptr};
    const Case cases[] = {{kBggr8, kBgrx}, {kBggr8, kBgr},  {kBggr8, kRgba},
                          {le12, kBgra64}, {gray8, kGray8}, {kBggr8, kXrgb}};
    const Adjust a{2, false, false, false, false, false};
    std::mt19937 random(23);
    for (const Case& c : cases) {
        const std::string label = std::string(c.input.caps) + " -> " + c.output.format;
        const Frame f = makeFrame(c.input, 10, 6, random);
        // Not built by harnessFor, because that sets caps at once and the probe has to be on the
        // pad before negotiation sends the allocation query.
        GstHarness* h = gst_harness_new("vobxdemosaic");
        GstBufferPool* offered = nullptr;
        GstPad* src = gst_element_get_static_pad(h->element, "src");
        gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, offerPaddedPool, &offered,
                          nullptr);
        gst_object_unref(src);
        gst_harness_set_src_caps_str(h, capsText(c.input, 10, 6).c_str());
        gst_harness_set_sink_caps_str(
            h, (std::string("video/x-raw,format=") + c.output.format).c_str());
        const Bytes expected = expectedImage(f, c.input, c.output, a, 10, 6);
        // Several frames, so that buffers coming back to the offered pool are used again as well.
        for (int frame = 0; frame < 3; ++frame) {
            GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
            fail_unless(out != nullptr, "%s: no output", label.c_str());
            fail_unless(offered && out->pool == offered, "%s: not from the offered pool",
                        label.c_str());
            checkOutput(h, out, c.output, expected, 10, 6, label);
            gst_buffer_unref(out);
        }
        gst_harness_teardown(h);
        // The test's own reference goes last; until here it keeps the pool's address valid for the
        // comparison.
        gst_object_unref(offered);
    }
}
GST_END_TEST;

// Buffers of the element's own memory come back to its pool and are used again. A frame
// whose conversion writes the fourth byte (the colour matrix pass stores the green there),
// a frame that downstream wrote into, and frames of either kind after it all leave with 255
// in every fourth byte.
GST_START_TEST(fourth_byte_is_255_in_reused_and_downstream_written_buffers) {
    std::mt19937 random(21);
    const Frame f = makeFrame(kBggr8, 64, 32, random);
    const Adjust plain{2, false, false, false, false, false};
    const Adjust colour{2, false, false, true, false, false};
    // Created without harnessFor so that no allocator is proposed: the reuse of the element's own
    // memory is what is tested.
    GstHarness* h = gst_harness_new("vobxdemosaic");
    gst_harness_set_src_caps_str(h, capsText(kBggr8, 64, 32).c_str());
    gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGRx");
    struct Step {
        const Adjust* adjust;
        bool scribble;  // downstream writes 0 into every fourth byte before it lets go
    };
    // The order matters. Each kind of frame is followed by the same kind and by the other, and the
    // scribbled frames are followed by clean ones, so a buffer returns to the pool in each state
    // that could leave a wrong fourth byte behind.
    const Step steps[] = {{&plain, false}, {&plain, false}, {&colour, false}, {&colour, false},
                          {&plain, false}, {&plain, true},  {&plain, true},   {&plain, false},
                          {&plain, false}, {&colour, true}, {&plain, false},  {&plain, false}};
    int index = 0;
    for (const Step& step : steps) {
        // Every property is written in both directions, since the harness keeps its settings from
        // one step to the next.
        g_object_set(h->element, "correction-matrix", step.adjust->colour ? 14 : 0, "saturation-u",
                     step.adjust->colour ? 1.5 : 1.0, "hue", step.adjust->colour ? 20.0 : 0.0,
                     "gain", step.adjust->colour ? 1.1 : 1.0, nullptr);
        GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
        fail_unless(out != nullptr);
        const std::string label = "frame " + std::to_string(index++);
        checkOutput(h, out, kBgrx, expectedImage(f, kBggr8, kBgrx, *step.adjust, 64, 32), 64, 32,
                    label);
        if (step.scribble) {
            GstMapInfo map;
            fail_unless(gst_buffer_map(out, &map, GST_MAP_WRITE), "%s", label.c_str());
            // Rows of 64 pixels are 256 bytes and need no padding, so steps of 4 from byte 3 meet
            // exactly the fourth byte of each pixel.
            for (gsize i = 3; i < map.size; i += 4) {
                map.data[i] = 0;
            }
            gst_buffer_unmap(out, &map);
        }
        // Only now does the buffer go back to the pool, carrying the zeros written above into its
        // next use.
        gst_buffer_unref(out);
    }
    gst_harness_teardown(h);
}
GST_END_TEST;

// A method set while playing that the agreed caps cannot take makes the element negotiate
// again: four-plane needs 32-bit output, so BGR becomes BGRx; with 16-bit input no caps fit
// and the stream stops as "not negotiated".
GST_START_TEST(method_changed_while_playing_negotiates_again) {
    std::mt19937 random(9);
    const Frame f = makeFrame(kBggr8, 8, 6, random);
    GstHarness* h = gst_harness_new("vobxdemosaic");
    gst_harness_set_src_caps_str(h, capsText(kBggr8, 8, 6).c_str());
    gst_harness_set_sink_caps_str(h, "video/x-raw,format=BGR");
    GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
    checkOutput(h, out, kBgr,
                expectedImage(f, kBggr8, kBgr, {2, false, false, false, false, false}, 8, 6), 8, 6,
                "high-quality");
    gst_buffer_unref(out);

    // The sink is opened to both formats first; with BGR alone there would be nothing for
    // four-plane to switch to.
    gst_harness_set_sink_caps_str(h, "video/x-raw,format={BGR,BGRx}");
    g_object_set(h->element, "method", 9, nullptr);
    // Pushed and pulled separately, so that the flow return of the frame that triggers the new
    // negotiation is checked too.
    ck_assert_int_eq(gst_harness_push(h, bufferOf(f.stored)), GST_FLOW_OK);
    out = gst_harness_pull(h);
    checkOutput(h, out, kBgrx,
                expectedImage(f, kBggr8, kBgrx, {9, false, false, false, false, false}, 8, 6), 8, 6,
                "four-plane");
    gst_buffer_unref(out);
    gst_harness_teardown(h);

    const InputCase le16{"video/x-bayer,format=bggr16le", false, 1, 0, Store::kLittle, 16, nullptr};
    const Frame words = makeFrame(le16, 8, 6, random);
    h = harnessFor(le16, kBgrx, {2, false, false, false, false, false}, 8, 6);
    ck_assert_int_eq(gst_harness_push(h, bufferOf(words.stored)), GST_FLOW_OK);
    gst_buffer_unref(gst_harness_pull(h));
    g_object_set(h->element, "method", 9, nullptr);
    GstFlowReturn flow = GST_FLOW_OK;
    // The refusal may come with the first frame after the change or with the one that follows, so
    // up to two are pushed, stopping at the first flow that is not OK.
    for (int i = 0; i < 2 && flow == GST_FLOW_OK; ++i) {
        flow = gst_harness_push(h, bufferOf(words.stored));
    }
    ck_assert_int_eq(flow, GST_FLOW_NOT_NEGOTIATED);
    gst_harness_teardown(h);
}
GST_END_TEST;

// Another thread changes two settings back and forth while frames are pushed: every
// frame comes out entirely in one of the four states they make, never part in one and
// part in another.
GST_START_TEST(property_changes_while_pushing_never_tear_a_frame) {
    const int width = 320;
    const int height = 240;
    std::mt19937 random(7);
    const Frame f = makeFrame(kBggr8, width, height, random);
    // Colour is on in all the states, so the conversion includes the matrix pass while the
    // settings change.
    const Adjust plain{2, false, false, true, false, false};
    std::vector<Bytes> states;
    // Bit 0 is the flip and bit 1 the tone curve, so entry 3, used for the last frame, has both.
    for (int flips = 0; flips < 4; ++flips) {
        Adjust a = plain;
        a.flipX = (flips & 1) != 0;
        a.tone = (flips & 2) != 0;
        states.push_back(expectedImage(f, kBggr8, kBgr, a, width, height));
    }
    const Bytes& expectedChanged = states[3];
    // The element's BGR rows lie as far apart as the library's.
    const std::size_t stride = vobx::outputStride(width, 24);
    auto matches = [&](GstBuffer* out, const Bytes& expected) {
        GstMapInfo map;
        fail_unless(gst_buffer_map(out, &map, GST_MAP_READ));
        bool same = true;
        for (int y = 0; y < height && same; ++y) {
            // Compares the pixels of a row and not its padding, and reports the result instead of
            // asserting, because a mismatch with one state is normal while the others are still to
            // be tried.
            same =
                std::memcmp(map.data + y * stride,
                            expected.data() + static_cast<std::size_t>(y) * stride, width * 3) == 0;
        }
        gst_buffer_unmap(out, &map);
        return same;
    };
    auto matchesAny = [&](GstBuffer* out) {
        for (const Bytes& state : states) {
            if (matches(out, state)) {
                return true;
            }
        }
        return false;
    };

    GstHarness* h = harnessFor(kBggr8, kBgr, plain, width, height);
    std::atomic<bool> stop{false};
    std::atomic<int> toggles{0};
    std::thread toggler([&] {
        for (bool on = true; !stop.load(); on = !on) {
            // Two separate calls, so a frame may fall between them and show the new flip with the
            // old gamma. That is why four states are accepted and not two.
            g_object_set(h->element, "flip-horizontal", on, nullptr);
            g_object_set(h->element, "gamma", on ? 1.8 : 1.0, nullptr);
            toggles.fetch_add(1);
        }
    });
    // Runs until both numbers are reached: 40 frames, and 100 changes so that a slow setter thread
    // still gets to interfere.
    for (int frames = 0; frames < 40 || toggles.load() < 100; ++frames) {
        GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
        fail_unless(out != nullptr);
        fail_unless(matchesAny(out), "frame %d is in no state: torn", frames);
        gst_buffer_unref(out);
    }
    stop.store(true);
    // The other thread has to be finished before the final values are set, or it could overwrite
    // them.
    toggler.join();
    // Once the setters are done, the next frame shows their last values.
    g_object_set(h->element, "flip-horizontal", TRUE, "gamma", 1.8, nullptr);
    GstBuffer* out = gst_harness_push_and_pull(h, bufferOf(f.stored));
    fail_unless(matches(out, expectedChanged));
    gst_buffer_unref(out);
    gst_harness_teardown(h);
}
GST_END_TEST;

// Not under ThreadSanitizer: these pipelines run the threads of stock elements and of
// GStreamer itself, which are not instrumented, so it cannot see how they synchronise.
#if !VOBX_THREAD_SANITIZER
// One frame of `source` through `element`, pulled in `format`.
Bytes pictureThrough(const char* element, const std::string& source, const char* format) {
    GstHarness* h = gst_harness_new_parse(element);
    // The source is a pipeline description run by a harness of its own; FALSE leaves out waiting
    // on the clock.
    gst_harness_add_src_parse(h, source.c_str(), FALSE);
    gst_harness_set_sink_caps_str(h, (std::string("video/x-raw,format=") + format).c_str());
    // Moves one buffer from the source through the element, so each run works on the first frame
    // of the test pattern and the pictures can be compared.
    ck_assert_int_eq(gst_harness_push_from_src(h), GST_FLOW_OK);
    GstBuffer* out = gst_harness_pull(h);
    fail_unless(out != nullptr, "%s gave no frame", element);
    GstMapInfo map;
    fail_unless(gst_buffer_map(out, &map, GST_MAP_READ));
    Bytes bytes(map.data, map.data + map.size);
    gst_buffer_unmap(out, &map);
    gst_buffer_unref(out);
    gst_harness_teardown(h);
    return bytes;
}

// PSNR of red, green and blue of 4-byte pixels (ARGB, or BGRx when `bgr`) against the
// direct ARGB picture, a border of 2 pixels left out.
double psnr(const Bytes& direct, const Bytes& got, int width, int height, bool bgr) {
    double sum = 0;
    long count = 0;
    for (int y = 2; y < height - 2; ++y) {
        for (int x = 2; x < width - 2; ++x) {
            const std::uint8_t* d = direct.data() + (y * width + x) * 4;  // A, R, G, B
            const std::uint8_t* g = got.data() + (y * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                // Component c runs red, green, blue. BGRx has red at byte 2, so it is read
                // backwards as 2 - c; ARGB starts with alpha, so it is read as 1 + c.
                const int value = bgr ? g[2 - c] : g[1 + c];
                const double e = value - d[1 + c];
                sum += e * e;
                ++count;
            }
        }
    }
    // 255 squared over the mean squared error, in decibels: a mean squared error of 1 gives about
    // 48.1 dB. Higher is closer to the original.
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / sum);
}

// A test picture made a mosaic by the stock rgb2bayer, then demosaiced: the Laplacian
// method comes closer to the picture than the stock bayer2rgb on every pattern, and so does
// edge-sensing bilinear except on the colour bars, whose hard vertical edges it smooths a
// little more. The block method, whose 2 x 2 blocks shift the picture by half a pixel, is
// reported, not compared.
GST_START_TEST(round_trip_quality_against_the_stock_element) {
    struct Pattern {
        const char* name;
        double edgeSenseShortfall;  // dB below stock that edge-sensing bilinear may be
    };
    const Pattern patterns[] = {{"smpte", 0.3},
                                {"pinwheel", 0},
                                {"circular", 0},
                                {"zone-plate kx2=20 ky2=20", 0},
                                {"ball", 0}};
    for (const Pattern& p : patterns) {
        const std::string picture =
            std::string("videotestsrc pattern=") + p.name +
            " ! capsfilter caps=\"video/x-raw,format=ARGB,width=640,height=480\"";
        const std::string mosaic =
            picture + " ! rgb2bayer ! capsfilter caps=\"video/x-bayer,format=rggb\"";
        // The identity element passes the picture on unchanged, so this is the original that both
        // demosaiced versions are measured against.
        const Bytes direct = pictureThrough("identity", picture, "ARGB");
        auto ours = [&](const char* method) {
            const std::string element = std::string("vobxdemosaic method=") + method;
            return psnr(direct, pictureThrough(element.c_str(), mosaic, "BGRx"), 640, 480, true);
        };
        // The stock element is pulled as ARGB and this one as BGRx, hence the different last
        // argument.
        const double stock =
            psnr(direct, pictureThrough("bayer2rgb", mosaic, "ARGB"), 640, 480, false);
        const double edgeSense = ours("high-quality");
        const double laplacian = ours("laplacian");
        const double block = ours("block");
        g_print("PSNR %s: stock %.2f dB, high-quality %.2f, laplacian %.2f, block %.2f\n", p.name,
                stock, edgeSense, laplacian, block);
        fail_unless(laplacian >= stock, "%s: laplacian %.2f dB below the stock %.2f dB", p.name,
                    laplacian, stock);
        // For the colour bars the limit is 0.3 dB under the stock value; for the other patterns
        // the shortfall is 0 and the method must at least equal it.
        fail_unless(edgeSense >= stock - p.edgeSenseShortfall,
                    "%s: high-quality %.2f dB, stock %.2f dB", p.name, edgeSense, stock);
    }
}
GST_END_TEST;
#endif

}  // namespace

// The name GST_CHECK_MAIN looks for.
static Suite* vobxdemosaic_suite() {
    Suite* s = suite_create("vobxdemosaic");
    TCase* tc = tcase_create("element");
    // Seconds allowed for each test. The framework's default is a few seconds, too little for the
    // tests that go through hundreds of harnesses or large frames.
    tcase_set_timeout(tc, 120);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, converts_every_phase_layout_flip_and_method_like_the_library);
    tcase_add_test(tc, output_is_top_down_and_flips_as_named);
    tcase_add_test(tc, monochrome_frames_of_odd_sizes_keep_every_sample_in_place);
    tcase_add_test(tc, scales_n_bit_words_and_unpacks_other_packed_layouts);
    tcase_add_test(tc, reads_rows_through_video_meta_and_padded_rows);
    tcase_add_test(tc, refuses_buffers_whose_size_fits_no_row_layout);
    tcase_add_test(tc, gap_buffers_leave_as_gaps_of_the_output_size);
    tcase_add_test(tc, output_caps_carry_the_frame_fields_of_the_input);
    tcase_add_test(tc, autoplugged_with_qos_and_controllable_values);
    tcase_add_test(tc, refuses_odd_tiny_and_unconvertible_caps);
    tcase_add_test(tc, properties_round_trip_and_refuse_malformed_arrays);
    tcase_add_test(tc, correction_slot_converts_with_the_given_matrix);
    tcase_add_test(tc, colour_adjustments_at_correction_matrix_0_select_the_identity);
    tcase_add_test(tc, split_conversion_gives_the_bytes_of_one_thread);
    tcase_add_test(tc, split_conversion_of_every_format_gives_the_bytes_of_one_thread);
    tcase_add_test(tc, output_buffers_come_back_from_a_video_buffer_pool);
    tcase_add_test(tc, output_goes_to_the_pool_downstream_offers);
    tcase_add_test(tc, fourth_byte_is_255_in_reused_and_downstream_written_buffers);
    tcase_add_test(tc, method_changed_while_playing_negotiates_again);
    tcase_add_test(tc, property_changes_while_pushing_never_tear_a_frame);
#if !VOBX_THREAD_SANITIZER
    // Registered under the same condition as its definition, since the test function does not
    // exist in a ThreadSanitizer build.
    tcase_add_test(tc, round_trip_quality_against_the_stock_element);
#endif
    return s;
}

// Expands to a main function that initialises the GStreamer check library and runs the suite
// returned by vobxdemosaic_suite, so the argument and that function's name must match.
GST_CHECK_MAIN(vobxdemosaic)

// vobxdemosaic: a GstBaseTransform that converts raw Bayer and monochrome frames to the
// bytes of ConvertRawFrame, cut into strips for a team of workers (n-threads). Bayer caps
// are encoded formats without planes or strides, so the element parses its input caps
// itself and finds each buffer's row stride from its GstVideoMeta or its size. Output
// buffers come from a GstVideoBufferPool set up in decide_allocation, so streaming
// allocates nothing per frame.
//
// Orientation: the conversion writes bottom-up images; the element describes every input as
// stored bottom row first, which makes the first input row the first output row, so the
// output is top-down. flip-vertical then turns the picture upside down and flip-horizontal
// mirrors every row, each relative to the input as it arrives.

#include "gstreamer/vobx_demosaic.h"

#include <gst/base/gstbasetransform.h>
#include <gst/video/video.h>
#include <vobx/vobx.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "gstreamer/element_settings.h"
#include "gstreamer/frame_layout.h"
#include "gstreamer/frame_memory.h"

// The category is set up in class_init, which runs before the first element exists; the logging
// macros below reach it through GST_CAT_DEFAULT.
GST_DEBUG_CATEGORY_STATIC(vobxDemosaicDebug);
#define GST_CAT_DEFAULT vobxDemosaicDebug

namespace {

using vobx::gstreamer::ElementSettings;
using vobx::gstreamer::InputLayout;
using vobx::gstreamer::Matrix3;
using vobx::gstreamer::OutputKind;
using vobx::gstreamer::PackedName;

// G_MAXINT is odd, and an int range with a step needs both its ends to be multiples of that step,
// so a range of step 2 ends at 2147483646.
constexpr int kMaxSide = G_MAXINT - 1;  // the largest even size

// Sink caps as sources emit them: 8-bit Bayer, N-bit words in either byte order (no
// suffix: little-endian), packed 12-bit in three layouts, packed 10-bit in two, and
// monochrome.
#define VOBX_BAYER_FORMATS(p)                                                                  \
    p, p "10le", p "12le", p "14le", p "16le", p "10be", p "12be", p "14be", p "16be", p "10", \
        p "12", p "14", p "16", p "12m", p "12p", p "12sp", p "10m", p "10p"
// 18 names for each of the 4 patterns, 72 in all. allInputs dereferences what inputLayoutOf
// returns for each of them without a check, so a name added here must be known there too.
constexpr const char* kBayerFormats[] = {VOBX_BAYER_FORMATS("bggr"), VOBX_BAYER_FORMATS("gbrg"),
                                         VOBX_BAYER_FORMATS("grbg"), VOBX_BAYER_FORMATS("rggb")};
#undef VOBX_BAYER_FORMATS
constexpr const char* kGreyFormats[] = {"GRAY8", "GRAY16_LE", "GRAY16_BE"};
// Output formats in order of preference: the conversion's own orders first.
constexpr const char* kOutputFormats[] = {"BGRx", "BGRA", "BGR", "GRAY8", "BGRA64_LE",
                                          "RGBx", "RGBA", "RGB", "xRGB",  "ARGB"};

// The ids start at 1 because GObject reserves 0, and run without a gap: setProperty takes whatever
// lies between kPropMethod and kPropThreads as known, so a new property goes between these two.
enum Property {
    kPropMethod = 1,
    kPropCorrectionMatrix,
    kPropCorrectionMatrices,
    kPropCustomMatrix,
    kPropSaturationU,
    kPropSaturationV,
    kPropHue,
    kPropGain,
    kPropWhiteBalanceU,
    kPropWhiteBalanceV,
    kPropWhiteBalanceColor,
    kPropGamma,
    kPropContrast,
    kPropBrightness,
    kPropToneTable,
    kPropFlipHorizontal,
    kPropFlipVertical,
    kPropInterlaced,
    kPropPackedLayout,
    kPropThreads,
};

// kSignalCount is no signal but the length of `signals`; new signals go before it.
enum Signal { kSignalOnePushWhiteBalance, kSignalCount };
guint signals[kSignalCount];

// What set_caps agreed; read by the streaming thread only.
struct Negotiated {
    // Holds the reading of the packed names that was in force when the caps were agreed, with the
    // bpp and endianness fields of the caps already applied.
    InputLayout input;
    OutputKind output = OutputKind::kBgrx;
    GstVideoInfo outInfo;
    int width = 0;
    int height = 0;
};

// The element's state. Lock rule: `lock` guards `settings` and `generation`, which property
// setters on application threads write; the streaming thread copies them under the lock
// when the generation moved and converts each frame with its own copy, so a change takes
// effect between frames and never within one. Everything else is touched by the streaming
// thread only (set_caps, decide_allocation and transform run there), or by stop, which
// runs when streaming has ended.
struct State {
    std::mutex lock;
    ElementSettings settings;
    // Guarded by `lock` like `settings`. Frames do not look at it: it goes into the input layout
    // in set_caps, so a change reaches the conversion through new caps.
    PackedName twelveP = PackedName::kPfnc;
    unsigned generation = 1;

    // The `generation` that `stream` was built from. It starts at 0, below `generation`, so the
    // first frame copies the settings; setCaps and stop put it back to 0 to force another copy.
    unsigned streamGeneration = 0;
    vobx::gstreamer::StreamSettings stream;
    // Empty until set_caps succeeds and again after it fails; transform then answers "not
    // negotiated".
    std::optional<Negotiated> negotiated;
    std::vector<std::uint8_t> staging;  // input rows as the conversion reads them
    // The conversion's image when the output buffer cannot take it as it is: 48-bit pixels
    // that become BGRA64_LE, or rows at another stride than the conversion's.
    std::vector<std::uint8_t> image;
    // Null before the first frame and after stop, which makes refreshSettings build it even when
    // no property changed. A single thread also goes through it.
    std::unique_ptr<vobx::ParallelConverter> converter;
    // Output memory when downstream proposes no allocator; made by the first allocation.
    GstAllocator* frameAllocator = nullptr;
    // Split conversions widen N-bit words by table, so that the workers share that work.
    vobx::gstreamer::Widening widening = vobx::gstreamer::Widening::kInRows;
};

}  // namespace

// The parent comes first, as GObject requires, so that a pointer to the element is also one to its
// base types. GObject hands out this struct as zeroed memory and runs no C++ constructor on it, so
// the C++ members live behind `state`, made in init and deleted in finalize.
struct VobxDemosaic {
    GstBaseTransform parent;
    State* state;
};

// The function pointer is the class handler of the one-push-white-balance signal, which
// g_signal_new finds by its offset in this struct.
struct VobxDemosaicClass {
    GstBaseTransformClass parent;
    gboolean (*onePushWhiteBalance)(VobxDemosaic* self, gdouble r, gdouble g, gdouble b);
};

// Declares the static vobx_demosaic_init and vobx_demosaic_class_init at this scope, hence outside
// the unnamed namespace, and defines vobx_demosaic_parent_class, through which finalize reaches
// the base class.
G_DEFINE_TYPE(VobxDemosaic, vobx_demosaic, GST_TYPE_BASE_TRANSFORM)
// Above the stock Bayer converter's rank (none), so that autoplugging converters pick this one.
GST_ELEMENT_REGISTER_DEFINE(vobxdemosaic, "vobxdemosaic", GST_RANK_MARGINAL, VOBX_TYPE_DEMOSAIC)

namespace {

// An unchecked cast: the callers get their object through this element's own class functions,
// which settles its type.
VobxDemosaic* self(gpointer object) {
    return reinterpret_cast<VobxDemosaic*>(object);
}

// Registers the type once, even when several threads arrive together: g_once_init_enter lets one
// of them in and holds the others until g_once_init_leave stores the id. GLib keeps pointing at
// `values` instead of copying it, so the table must be static. The row of null names ends it.
GType methodType() {
    static GType type = 0;
    static const GEnumValue values[] = {
        {0, "The mosaic shown as grey", "none"},
        {1, "Two-by-two copy of the nearest samples", "fast"},
        {2, "Edge-sensing bilinear", "high-quality"},
        {3, "Laplacian-corrected adaptive", "laplacian"},
        {8, "Two-by-two block", "block"},
        {9, "Four-plane bilinear (8-bit input, 32-bit output)", "four-plane"},
        {0, nullptr, nullptr},
    };
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, g_enum_register_static("VobxDemosaicMethod", values));
    }
    return type;
}

GType packedLayoutType() {
    static GType type = 0;
    // The property stores these numbers and storeProperty casts them straight back to PackedName,
    // so each entry must be a value of that enum.
    static const GEnumValue values[] = {
        {static_cast<gint>(PackedName::kPfnc),
         "12p is P0 = (b1 & 15) << 8 | b0, P1 = b2 << 4 | b1 >> 4, 10p four samples bit after "
         "bit from the lowest bit (GenICam naming)",
         "pfnc"},
        {static_cast<gint>(PackedName::kMipi),
         "12p and 10p are the high bytes, then the low bits (CSI-2 naming)", "mipi"},
        {0, nullptr, nullptr},
    };
    if (g_once_init_enter(&type)) {
        g_once_init_leave(&type, g_enum_register_static("VobxDemosaicPackedLayout", values));
    }
    return type;
}

// --- Array properties -------------------------------------------------------------------

void appendDouble(GValue* array, double v) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, G_TYPE_DOUBLE);
    g_value_set_double(&item, v);
    // Moves the content of `item` into the array, so `item` must not be unset afterwards.
    gst_value_array_append_and_take_value(array, &item);
}

// Appends without clearing first: `value` must be an initialised array, and an empty one if it is
// to hold exactly n numbers, as GObject passes it to getProperty.
template <std::size_t n>
void setDoubles(GValue* value, const std::array<double, n>& values) {
    for (double v : values) {
        appendDouble(value, v);
    }
}

// The doubles of an array value; nothing when it holds another count.
template <std::size_t n>
std::optional<std::array<double, n>> doublesOf(const GValue* value) {
    // The check keeps the loop below inside the array. The type of the items is not looked at
    // here; for property values the element spec of doubleArrayParam settles it.
    if (gst_value_array_get_size(value) != n) {
        return std::nullopt;
    }
    std::array<double, n> out{};
    for (guint i = 0; i < n; ++i) {
        out[i] = g_value_get_double(gst_value_array_get_value(value, i));
    }
    return out;
}

// The spec fixes the type of the items but not how many there are. The setter checks the count
// with doublesOf, so that a wrong one is refused with a message.
GParamSpec* doubleArrayParam(const char* name, const char* nick, const char* blurb,
                             GParamFlags flags) {
    return gst_param_spec_array(
        name, nick, blurb,
        g_param_spec_double("value", "Value", "One coefficient", -G_MAXDOUBLE, G_MAXDOUBLE, 0,
                            static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)),
        flags);
}

// --- Caps -------------------------------------------------------------------------------

void appendString(GValue* list, const char* s) {
    GValue item = G_VALUE_INIT;
    g_value_init(&item, G_TYPE_STRING);
    g_value_set_string(&item, s);
    gst_value_list_append_and_take_value(list, &item);
}

// The format strings of a structure's "format" field; empty when it has none.
std::vector<std::string> formatsOf(const GstStructure* s) {
    // Takes one string or a list of strings and skips items of other types. A field of any other
    // kind gives an empty vector just as a missing one does, so callers ask
    // gst_structure_has_field to tell "no restriction" from "no usable name".
    std::vector<std::string> out;
    const GValue* v = gst_structure_get_value(s, "format");
    if (!v) {
        return out;
    }
    if (G_VALUE_HOLDS_STRING(v)) {
        out.emplace_back(g_value_get_string(v));
    } else if (GST_VALUE_HOLDS_LIST(v)) {
        for (guint i = 0; i < gst_value_list_get_size(v); ++i) {
            const GValue* item = gst_value_list_get_value(v, i);
            if (G_VALUE_HOLDS_STRING(item)) {
                out.emplace_back(g_value_get_string(item));
            }
        }
    }
    return out;
}

// Narrows `field` of `to` (copied from `from`) to sizes of at least `least`, multiples of
// `step` (1 or 2); false when nothing is left.
bool limitSide(const GstStructure* from, GstStructure* to, const char* field, int least, int step) {
    GValue range = G_VALUE_INIT;
    g_value_init(&range, GST_TYPE_INT_RANGE);
    // With step 2 and least 2 the range is 2, 4, 6 and so on: a given width of 641 has nothing in
    // common with it and the caller drops the structure, while 640 passes. `least` must itself be
    // a multiple of `step`.
    gst_value_set_int_range_step(&range, least, step == 1 ? G_MAXINT : kMaxSide, step);
    const GValue* given = gst_structure_get_value(from, field);
    // In caps a missing field means any value, so the whole range of the conversion goes in.
    if (!given) {
        gst_structure_take_value(to, field, &range);
        return true;
    }
    GValue both = G_VALUE_INIT;
    const bool ok = gst_value_intersect(&both, given, &range);
    g_value_unset(&range);
    // gst_value_intersect fills `both` when the two have something in common; otherwise there is
    // nothing to move or to unset.
    if (ok) {
        gst_structure_take_value(to, field, &both);
    }
    return ok;
}

// Fields that describe the frames and not their samples: carried from input to output
// caps and back unchanged.
constexpr const char* kCarriedFields[] = {"framerate",   "pixel-aspect-ratio", "interlace-mode",
                                          "field-order", "multiview-mode",     "multiview-flags",
                                          "colorimetry"};

// A structure named `media` with `formats`, the geometry of `from` limited to what the
// conversion takes, and its carried fields; nullptr when the geometry leaves nothing.
GstStructure* structureFor(const GstStructure* from, const char* media,
                           const std::vector<const char*>& formats,
                           vobx::gstreamer::MinimumSize least) {
    GstStructure* to = gst_structure_new_empty(media);
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GST_TYPE_LIST);
    for (const char* f : formats) {
        appendString(&list, f);
    }
    // A list is not a fixed value to GStreamer even when it has one entry, so a single format goes
    // in as a plain string and the caps can count as fixed. The list was not moved into `to` in
    // this case and is freed here.
    if (formats.size() == 1) {
        gst_structure_set(to, "format", G_TYPE_STRING, formats[0], nullptr);
        g_value_unset(&list);
    } else {
        gst_structure_take_value(to, "format", &list);
    }
    // take_value has moved the format list into `to` by now, so freeing the structure frees the
    // list with it.
    if (!limitSide(from, to, "width", least.width, least.step) ||
        !limitSide(from, to, "height", least.height, least.step)) {
        gst_structure_free(to);
        return nullptr;
    }
    // A field that `from` lacks stays absent, which leaves it unrestricted on the other side too.
    for (const char* field : kCarriedFields) {
        if (const GValue* v = gst_structure_get_value(from, field)) {
            gst_structure_set_value(to, field, v);
        }
    }
    return to;
}

// Pairs each accepted format name with its layout under the given reading of the packed names, in
// the order of the tables, which is also the order inputsFor offers them in. The names point into
// the constant tables and so outlive the vector.
std::vector<std::pair<const char*, InputLayout>> allInputs(PackedName twelveP) {
    std::vector<std::pair<const char*, InputLayout>> out;
    for (const char* f : kBayerFormats) {
        out.emplace_back(f, *vobx::gstreamer::inputLayoutOf("video/x-bayer", f, twelveP));
    }
    for (const char* f : kGreyFormats) {
        out.emplace_back(f, *vobx::gstreamer::inputLayoutOf("video/x-raw", f, twelveP));
    }
    return out;
}

// Output caps for one input structure.
void outputsFor(const GstStructure* s, int method, PackedName twelveP, GstCaps* result) {
    const char* media = gst_structure_get_name(s);
    std::vector<InputLayout> inputs;
    // Unknown names are skipped. When none of the names is known, `inputs` stays empty and the
    // structure adds nothing to the result.
    for (const std::string& f : formatsOf(s)) {
        if (auto layout = vobx::gstreamer::inputLayoutOf(media, f, twelveP)) {
            inputs.push_back(*layout);
        }
    }
    // Without a format field any input of this media type may come: the monochrome layouts for
    // video/x-raw, the colour ones otherwise.
    if (!gst_structure_has_field(s, "format")) {
        for (const auto& [name, layout] : allInputs(twelveP)) {
            if (std::strcmp(media, "video/x-raw") == 0 ? layout.monochrome : !layout.monochrome) {
                inputs.push_back(layout);
            }
        }
    }
    // Monochrome and colour inputs do not share a structure (their media types differ).
    if (inputs.empty()) {
        return;
    }
    std::vector<const char*> formats;
    // The output formats form the outer loop so that the result keeps their order of preference.
    // One input that can produce the format is enough, and the break keeps it from being listed
    // twice.
    for (const char* out : kOutputFormats) {
        // Dereferenced unchecked: each name in kOutputFormats must be one that outputKindOf knows.
        const OutputKind kind = *vobx::gstreamer::outputKindOf(out);
        for (const InputLayout& in : inputs) {
            if (vobx::gstreamer::canProduce(in, method, kind)) {
                formats.push_back(out);
                break;
            }
        }
    }
    if (formats.empty()) {
        return;
    }
    // The first input can stand for the others, because the minimum size depends on monochrome or
    // not and on the method, and the former is the same within one structure.
    const auto least = vobx::gstreamer::minimumSize(inputs.front().monochrome, method);
    if (GstStructure* out = structureFor(s, "video/x-raw", formats, least)) {
        gst_caps_append_structure(result, out);
    }
}

// Input caps for one output structure.
void inputsFor(const GstStructure* s, int method, PackedName twelveP, GstCaps* result) {
    std::vector<OutputKind> kinds;
    for (const std::string& f : formatsOf(s)) {
        if (auto kind = vobx::gstreamer::outputKindOf(f)) {
            kinds.push_back(*kind);
        }
    }
    // As in outputsFor, a missing field stands for all formats, whereas a field without a known
    // name leaves `kinds` empty, and then no input matches.
    if (!gst_structure_has_field(s, "format")) {
        for (const char* f : kOutputFormats) {
            kinds.push_back(*vobx::gstreamer::outputKindOf(f));
        }
    }
    std::vector<const char*> bayer;
    std::vector<const char*> grey;
    // An input is listed once if it can produce at least one of the wanted outputs, and goes to
    // the list of its media type.
    for (const auto& [name, layout] : allInputs(twelveP)) {
        for (OutputKind kind : kinds) {
            if (vobx::gstreamer::canProduce(layout, method, kind)) {
                (layout.monochrome ? grey : bayer).push_back(name);
                break;
            }
        }
    }
    // Bayer and grey need a structure each, as their media types and minimum sizes differ. When
    // the size leaves nothing for one of them, the other is still offered.
    if (!bayer.empty()) {
        if (GstStructure* in = structureFor(s, "video/x-bayer", bayer,
                                            vobx::gstreamer::minimumSize(false, method))) {
            gst_caps_append_structure(result, in);
        }
    }
    if (!grey.empty()) {
        if (GstStructure* in =
                structureFor(s, "video/x-raw", grey, vobx::gstreamer::minimumSize(true, method))) {
            gst_caps_append_structure(result, in);
        }
    }
}

// The widest caps the pads can ever have, whatever the method. The limits of the method that is
// set are applied in transformCaps.
GstCaps* templateCaps(bool sink) {
    GstCaps* caps = gst_caps_new_empty();
    // Has neither width nor height, so limitSide puts in its full ranges; the framerate range
    // arrives in the templates as a carried field.
    GstStructure* any = gst_structure_new("video/x-raw", "framerate", GST_TYPE_FRACTION_RANGE, 0, 1,
                                          G_MAXINT, 1, nullptr);
    if (sink) {
        std::vector<const char*> bayer(std::begin(kBayerFormats), std::end(kBayerFormats));
        std::vector<const char*> grey(std::begin(kGreyFormats), std::end(kGreyFormats));
        // Bayer sizes start at 2 and go in steps of 2, as the pattern repeats every two columns
        // and rows; grey frames may have any size from 1 x 1.
        gst_caps_append_structure(caps, structureFor(any, "video/x-bayer", bayer, {2, 2, 2}));
        gst_caps_append_structure(caps, structureFor(any, "video/x-raw", grey, {1, 1, 1}));
    } else {
        std::vector<const char*> out(std::begin(kOutputFormats), std::end(kOutputFormats));
        gst_caps_append_structure(caps, structureFor(any, "video/x-raw", out, {1, 1, 1}));
    }
    gst_structure_free(any);
    return caps;
}

// --- Virtual methods --------------------------------------------------------------------

int currentMethod(State& state, PackedName* twelveP) {
    // Both values are read under one lock, so that a setter on another thread cannot come between
    // them.
    std::lock_guard<std::mutex> guard(state.lock);
    *twelveP = state.twelveP;
    return state.settings.method;
}

GstCaps* transformCaps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps,
                       GstCaps* filter) {
    State& state = *self(trans)->state;
    PackedName twelveP;
    const int method = currentMethod(state, &twelveP);
    GstCaps* result = gst_caps_new_empty();
    try {
        // `direction` names the pad that `caps` belong to; the result is for the opposite pad.
        // Each structure is translated on its own and their order is kept, since earlier ones are
        // preferred.
        for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
            const GstStructure* s = gst_caps_get_structure(caps, i);
            if (direction == GST_PAD_SINK) {
                outputsFor(s, method, twelveP, result);
            } else {
                inputsFor(s, method, twelveP, result);
            }
        }
    } catch (const std::bad_alloc&) {
        // What was collected up to this point is still narrowed and returned.
        GST_ERROR_OBJECT(trans, "out of memory while transforming caps");
    }
    // During negotiation the caps are often open and an empty result is part of the search. With
    // fixed caps it means that this very format cannot be converted, which is worth a warning.
    if (gst_caps_is_empty(result) && gst_caps_is_fixed(caps)) {
        GST_WARNING_OBJECT(trans, "no %s caps for %" GST_PTR_FORMAT " with method %d",
                           direction == GST_PAD_SINK ? "output" : "input", caps, method);
    }
    if (filter) {
        // With the filter as the first operand of this mode, the result follows the order of
        // preference of the filter, that is of the peer.
        GstCaps* narrowed = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = narrowed;
    }
    return result;
}

std::optional<Negotiated> parseCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps,
                                    PackedName twelveP) {
    const GstStructure* s = gst_caps_get_structure(incaps, 0);
    const char* format = gst_structure_get_string(s, "format");
    Negotiated n;
    std::optional<InputLayout> input;
    if (format) {
        input = vobx::gstreamer::inputLayoutOf(gst_structure_get_name(s), format, twelveP);
    }
    // Also catches a missing format: `input` is empty then, and the function returns before
    // `format` is used again further down.
    if (!input || !gst_structure_get_int(s, "width", &n.width) ||
        !gst_structure_get_int(s, "height", &n.height)) {
        GST_ELEMENT_ERROR(
            trans, CORE, NEGOTIATION,
            ("Input caps %" GST_PTR_FORMAT " name no frame this element converts", incaps),
            (nullptr));
        return std::nullopt;
    }
    // Fields some sources add to word formats named without a byte order.
    auto field = [s](const char* name) -> std::optional<int> {
        int value = 0;
        return gst_structure_get_int(s, name, &value) ? std::optional<int>(value) : std::nullopt;
    };
    // Changes `*input` in place according to the two optional fields, so `n.input` is assigned
    // only after it.
    if (!vobx::gstreamer::applyWordFields(format, field("bpp"), field("endianness"), *input)) {
        GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION,
                          ("The bpp or endianness of input caps %" GST_PTR_FORMAT
                           " cannot be honoured (bpp 9 to the format's bits, endianness 1234 or "
                           "4321)",
                           incaps),
                          (nullptr));
        return std::nullopt;
    }
    n.input = *input;
    const GstStructure* o = gst_caps_get_structure(outcaps, 0);
    const char* outFormat = gst_structure_get_string(o, "format");
    const auto kind = outFormat ? vobx::gstreamer::outputKindOf(outFormat) : std::nullopt;
    // The element does not scale, so input and output must have the same size. That the kind fits
    // the input and the method is left to conversionProblem.
    if (!kind || !gst_video_info_from_caps(&n.outInfo, outcaps) ||
        GST_VIDEO_INFO_WIDTH(&n.outInfo) != n.width ||
        GST_VIDEO_INFO_HEIGHT(&n.outInfo) != n.height) {
        GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION,
                          ("Output caps %" GST_PTR_FORMAT " do not fit input caps %" GST_PTR_FORMAT,
                           outcaps, incaps),
                          (nullptr));
        return std::nullopt;
    }
    n.output = *kind;
    return n;
}

// Why the negotiated frames cannot be converted with `method`, or nothing.
std::optional<std::string> conversionProblem(const Negotiated& n, int method) {
    // Called by setCaps when the caps are agreed and by convert for each frame, since the method
    // can change while the caps stay. Returns the first problem found, as text for the message.
    if (auto problem =
            vobx::gstreamer::geometryProblem(n.input.monochrome, method, n.width, n.height)) {
        return problem;
    }
    // With groups of 4 samples, a width of 640 leaves no remainder, while 642 leaves 2 and is
    // refused.
    if (const int multiple = vobx::gstreamer::widthMultiple(n.input); n.width % multiple != 0) {
        return std::to_string(n.width) + " x " + std::to_string(n.height) +
               " frames cannot be converted: 10-bit packed rows hold groups of " +
               std::to_string(multiple) + " samples";
    }
    if (!vobx::gstreamer::canProduce(n.input, method, n.output)) {
        return "demosaic method " + std::to_string(method) + " cannot produce " +
               gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&n.outInfo)) + " from this input";
    }
    return std::nullopt;
}

gboolean setCaps(GstBaseTransform* trans, GstCaps* incaps, GstCaps* outcaps) {
    State& state = *self(trans)->state;
    PackedName twelveP;
    const int method = currentMethod(state, &twelveP);
    try {
        // Cleared first, so that a failure on any path below leaves no old agreement for transform
        // to work with.
        state.negotiated.reset();
        std::optional<Negotiated> n = parseCaps(trans, incaps, outcaps, twelveP);
        if (!n) {
            return FALSE;
        }
        if (auto problem = conversionProblem(*n, method)) {
            GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("%s", problem->c_str()), (nullptr));
            return FALSE;
        }
        const auto rows = static_cast<std::size_t>(n->height);
        // The 48-bit image is needed for each frame of this output, so its memory is taken here
        // and a lack of it shows up at negotiation. convert sizes `image` for the other indirect
        // cases.
        if (n->output == OutputKind::kBgra64) {
            state.image.resize(vobx::outputStride(n->width, 48) * rows);
        }
        state.negotiated = *n;
        state.streamGeneration = 0;  // the tone table depends on the input
        return TRUE;
    } catch (const std::bad_alloc&) {
        GST_ELEMENT_ERROR(trans, RESOURCE, NO_SPACE_LEFT,
                          ("Out of memory for %" GST_PTR_FORMAT, incaps), (nullptr));
        return FALSE;
    }
}

gboolean transformSize(GstBaseTransform* trans, GstPadDirection direction, GstCaps*, gsize,
                       GstCaps* othercaps, gsize* othersize) {
    if (direction != GST_PAD_SINK) {
        return FALSE;  // input sizes depend on the stride, which only the buffer tells
    }
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, othercaps)) {
        GST_WARNING_OBJECT(trans, "unusable output caps %" GST_PTR_FORMAT, othercaps);
        return FALSE;
    }
    *othersize = GST_VIDEO_INFO_SIZE(&info);
    return TRUE;
}

// Downstream's pool configured for `caps`, or nullptr (reference released) when it refuses
// them even in the configuration it suggests back.
GstBufferPool* configuredOffer(GstBufferPool* pool, GstCaps* caps, guint size, guint min, guint max,
                               bool videoMeta) {
    // set_config takes ownership of the structure it is given, so each attempt starts from a fresh
    // copy of the pool's configuration.
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    // The option makes the pool attach a GstVideoMeta to its buffers. It is asked for when
    // downstream said that it reads the meta and the pool can supply it.
    if (videoMeta && gst_buffer_pool_has_option(pool, GST_BUFFER_POOL_OPTION_VIDEO_META)) {
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    }
    if (gst_buffer_pool_set_config(pool, config)) {
        return pool;
    }
    // A pool that refuses may have changed its stored configuration to something it can do.
    // validate_params checks that this still has our caps, a sufficient size and enough buffers
    // before it is tried.
    config = gst_buffer_pool_get_config(pool);
    if (gst_buffer_pool_config_validate_params(config, caps, size, min, max) &&
        gst_buffer_pool_set_config(pool, config)) {
        return pool;
    }
    gst_object_unref(pool);
    return nullptr;
}

// Output buffers from downstream's pool when it offers one that takes our caps, else from a
// video buffer pool of ours, on the allocator and with the buffer count downstream asks
// for; without an allocator, on ours, whose memory lets 32-bit frames skip setting the
// fourth byte again.
gboolean decideAllocation(GstBaseTransform* trans, GstQuery* query) {
    GstCaps* caps = nullptr;
    gst_query_parse_allocation(query, &caps, nullptr);
    GstVideoInfo info;
    if (!caps || !gst_video_info_from_caps(&info, caps)) {
        GST_ERROR_OBJECT(trans, "allocation query without usable caps");
        return FALSE;
    }
    guint size = static_cast<guint>(GST_VIDEO_INFO_SIZE(&info));
    // Used when downstream proposes no pool: at least 2 buffers and, with max 0, no upper limit. A
    // proposed pool overwrites both below, and its counts stay in force even if the pool itself is
    // then refused.
    guint min = 2;
    guint max = 0;
    const bool offered = gst_query_get_n_allocation_pools(query) > 0;
    const bool videoMeta = gst_query_find_allocation_meta(query, GST_VIDEO_META_API_TYPE, nullptr);
    if (offered) {
        guint offeredSize = 0;
        GstBufferPool* theirs = nullptr;
        gst_query_parse_nth_allocation_pool(query, 0, &theirs, &offeredSize, &min, &max);
        // The larger of the two, so that a frame fits and padding that downstream asked for is
        // kept.
        size = MAX(size, offeredSize);
        // configuredOffer has already released the pool when it returns null, so the path below
        // must not unref it.
        if (theirs && (theirs = configuredOffer(theirs, caps, size, min, max, videoMeta))) {
            gst_query_set_nth_allocation_pool(query, 0, theirs, size, min, max);
            // The query holds its own reference to the pool, so the one from parsing is given
            // back.
            gst_object_unref(theirs);
            return TRUE;
        }
        GST_DEBUG_OBJECT(trans, "downstream offers no pool that takes %" GST_PTR_FORMAT, caps);
    }
    GstAllocator* allocator = nullptr;
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    // The parsed allocator may be null while the params still matter, such as an alignment; they
    // are then used with our own allocator.
    if (gst_query_get_n_allocation_params(query) > 0) {
        gst_query_parse_nth_allocation_param(query, 0, &allocator, &params);
    }
    if (!allocator) {
        State& state = *self(trans)->state;
        // One allocator serves all allocations in the element's life; finalize releases it.
        if (!state.frameAllocator) {
            state.frameAllocator = vobx::gstreamer::newFrameAllocator();
        }
        // Takes an extra reference, to match the one parsing gives for a downstream allocator. The
        // unref after set_config then fits both cases, and the element keeps its own.
        allocator = GST_ALLOCATOR(gst_object_ref(state.frameAllocator));
    }
    GstBufferPool* pool = gst_video_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, caps, size, min, max);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    // Without this, buffers of our pool carry no meta and downstream assumes the default strides
    // of the caps.
    if (videoMeta) {
        gst_buffer_pool_config_add_option(config, GST_BUFFER_POOL_OPTION_VIDEO_META);
    }
    const bool configured = gst_buffer_pool_set_config(pool, config);
    if (allocator) {
        gst_object_unref(allocator);
    }
    if (!configured) {
        GST_ERROR_OBJECT(trans, "the output buffer pool refused its configuration");
        gst_object_unref(pool);
        return FALSE;
    }
    // The base class takes its pool from entry 0, so a refused offer is replaced there; a pool
    // added behind it would not be used.
    if (offered) {
        gst_query_set_nth_allocation_pool(query, 0, pool, size, min, max);
    } else {
        gst_query_add_allocation_pool(query, pool, size, min, max);
    }
    gst_object_unref(pool);
    return TRUE;
}

// Brings the stream's record and its team of workers up to the properties when they
// changed; frames too small to split get no workers. Starting workers can throw
// std::system_error.
void refreshSettings(State& state, const Negotiated& n) {
    std::optional<ElementSettings> changed;
    {
        // Under the lock the settings are just copied. The rebuild and the start of threads come
        // after it, so that an application setting a property does not wait for them.
        std::lock_guard<std::mutex> guard(state.lock);
        if (state.generation != state.streamGeneration || !state.converter) {
            changed = state.settings;
            state.streamGeneration = state.generation;
        }
    }
    if (!changed) {
        return;
    }
    // Multiplied in 64 bits: two large sides, such as 65536 x 65536, would overflow an int.
    const bool split =
        static_cast<std::int64_t>(n.width) * n.height >= vobx::ParallelConverter::kMinPixels;
    // A frame below kMinPixels stays on one thread whatever n-threads says. Otherwise 0 means the
    // default count and any other number is taken as it is.
    const int threads = !split                  ? 1
                        : changed->threads == 0 ? vobx::defaultThreadCount()
                                                : static_cast<int>(changed->threads);
    state.widening =
        threads > 1 ? vobx::gstreamer::Widening::kByTable : vobx::gstreamer::Widening::kInRows;
    // Done after each change, since the record depends on the properties, on the input layout and
    // on the way of widening; the latter must be the one inputRows will use.
    state.stream.rebuild(*changed, n.input, state.widening);
    if (!state.converter || state.converter->threads() != threads) {
        // The old workers end before the new ones start, so the two teams do not exist side by
        // side. If the start throws, the pointer stays null and the next call tries again.
        state.converter.reset();
        state.converter = std::make_unique<vobx::ParallelConverter>(threads);
    }
}

// Monochrome frames of odd width or height are converted as the even frame one column or
// row larger, the last one repeated, and cut back to their size afterwards.
bool paddedToEven(const Negotiated& n) {
    // A grey frame of 641 x 480 is converted as 642 x 480. Bayer frames do not come here with odd
    // sides, as the sink template offers them in steps of 2.
    return n.input.monochrome && (n.width % 2 != 0 || n.height % 2 != 0);
}

// The input rows of `in` the conversion reads: the mapped buffer itself when its rows are
// tight and need no widening, else the staging copy.
const std::uint8_t* inputRows(GstBaseTransform* trans, State& state, const Negotiated& n,
                              GstBuffer* buffer, const GstMapInfo& in) {
    const std::size_t rowBytes = vobx::gstreamer::storedRowBytes(n.input, n.width);
    const auto rows = static_cast<std::size_t>(n.height);
    std::size_t offset = 0;
    std::size_t stride = 0;
    if (const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer)) {
        offset = meta->offset[0];
        // A negative stride becomes 0 instead of a huge unsigned number, and rowsFit then judges
        // it with the rest.
        stride = static_cast<std::size_t>(meta->stride[0] > 0 ? meta->stride[0] : 0);
        // The meta comes from another element, so its offset and stride are checked against the
        // mapped size before any row is read.
        if (!vobx::gstreamer::rowsFit(in.size, offset, stride, rowBytes, n.height)) {
            GST_ELEMENT_ERROR(trans, STREAM, FORMAT,
                              ("Input buffer of %" G_GSIZE_FORMAT
                               " bytes is too short for its video meta (offset %" G_GSIZE_FORMAT
                               ", stride %d) and %d x %d frames",
                               in.size, offset, meta->stride[0], n.width, n.height),
                              (nullptr));
            return nullptr;
        }
    } else if (auto implicit =
                   vobx::gstreamer::implicitStride(n.input, n.width, n.height, in.size)) {
        // Without a meta the size of the buffer is the only hint at the stride; the rows start at
        // its first byte.
        stride = *implicit;
    } else {
        // Just for the message, to show the sizes that would have fitted: a width of 641 or 642
        // rounds up to 644.
        const std::size_t rounded = static_cast<std::size_t>(n.width + 3) / 4 * 4;
        GST_ELEMENT_ERROR(
            trans, STREAM, FORMAT,
            ("Input buffer of %" G_GSIZE_FORMAT " bytes fits no row layout of %d x %d frames",
             in.size, n.width, n.height),
            ("tight rows make %" G_GSIZE_FORMAT
             " bytes, rows padded to a 4-aligned width %" G_GSIZE_FORMAT
             " bytes, else the size must be whole rows of at least a tight row; other "
             "strides need a GstVideoMeta",
             rowBytes * rows,
             vobx::gstreamer::storedRowBytes(n.input, static_cast<int>(rounded)) * rows));
        return nullptr;
    }
    const std::uint8_t* rowsStart = in.data + offset;
    // Comes before the test for tight rows: even tight rows have to be copied here, as the
    // conversion reads a larger frame than the buffer holds.
    if (paddedToEven(n)) {
        state.staging.resize(
            vobx::gstreamer::conversionRowBytes(n.input, vobx::gstreamer::evenSide(n.width)) *
            static_cast<std::size_t>(vobx::gstreamer::evenSide(n.height)));
        vobx::gstreamer::padToEven(n.input, n.width, n.height, rowsStart, stride,
                                   state.staging.data());
        return state.staging.data();
    }
    if (stride == rowBytes && !vobx::gstreamer::alwaysStaged(n.input, state.widening)) {
        // Points into the mapped input buffer, so transform may unmap it only after the
        // conversion.
        return rowsStart;
    }
    // The vector keeps its capacity, so once it has grown to the frame size later frames allocate
    // nothing.
    state.staging.resize(vobx::gstreamer::conversionRowBytes(n.input, n.width) * rows);
    vobx::gstreamer::stageRows(n.input, n.width, n.height, rowsStart, stride, state.staging.data(),
                               state.widening);
    return state.staging.data();
}

// Bytes of one output row without padding.
std::size_t outputRowBytes(const Negotiated& n) {
    // For a BGR frame 641 wide this is 3 * 641 = 1923 bytes. With a stride of 1924 one byte per
    // row is padding, which finishOutput clears.
    return static_cast<std::size_t>(GST_VIDEO_INFO_COMP_PSTRIDE(&n.outInfo, 0)) *
           static_cast<std::size_t>(n.width);
}

// The kinds whose fourth byte is the one the conversion leaves, so that memory can keep it.
bool remembersOpaque(OutputKind kind) {
    // finishOutput, convert and writeGap all ask here, so that the note on the memory is made for
    // the same kinds whose bytes are set to 255.
    return kind == OutputKind::kBgrx || kind == OutputKind::kBgra;
}

// What the conversion leaves as the buffer held it: the fourth byte of 32-bit pixels (some
// kernels write a channel there, most write nothing) and the row padding. Memory of an
// earlier frame or of nobody's must not leave the element. `opaque`: the fourth bytes are
// 255 already.
void finishOutput(const Negotiated& n, std::uint8_t* out, std::size_t stride, bool opaque) {
    if (remembersOpaque(n.output) && !opaque) {
        vobx::gstreamer::setOpaque(out, n.width, n.height, stride);
    }
    // Called for each kind, which the function gets as its first argument; the padding is cleared
    // last, when nothing more is written to the rows.
    vobx::gstreamer::reorderChannels(n.output, out, n.width, n.height, stride);
    vobx::gstreamer::clearPadding(out, outputRowBytes(n), n.height, stride);
}

// True when the conversion leaves the fourth byte of 32-bit pixels alone: the demosaic
// methods but four-plane (which stores a green there), no colour matrix pass (which stores
// the green there). Grey roads are left out, one of them writes the grey level there.
bool keepsFourthByte(const Negotiated& n, const vobx::ConversionSettings& record) {
    // A false costs one more pass of setOpaque over the frame, while a wrong true would let bytes
    // of another channel out as alpha. A new method therefore belongs here only once it is known
    // to leave the byte alone.
    const int method = record.demosaicMethod;
    return !n.input.monochrome && record.correctionMatrix == 0 &&
           (method == 1 || method == 2 || method == 3 || method == 8);
}

vobx::gstreamer::OpaqueLayout opaqueLayout(const Negotiated& n, std::size_t stride) {
    return {n.width, n.height, stride};
}

// A gap in the stream, whatever its size, becomes a gap of one black output frame.
GstFlowReturn writeGap(GstBaseTransform* trans, const Negotiated& n, GstBuffer* outbuf) {
    // The input buffer is not looked at, so it may be empty. The settings are not needed either,
    // and a gap works before the first conversion has built the workers.
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&n.outInfo), outbuf,
                             GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(trans, RESOURCE, WRITE, ("Cannot map the output buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    auto* out = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    const auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    std::memset(out, 0, stride * static_cast<std::size_t>(n.height));
    if (n.output == OutputKind::kBgra64) {
        for (int y = 0; y < n.height; ++y) {
            std::uint8_t* row = out + static_cast<std::size_t>(y) * stride;
            for (int x = 0; x < n.width; ++x) {
                // BGRA64_LE pixels take 8 bytes with the 16-bit alpha last: for x = 1 these are
                // bytes 14 and 15. The memset left them 0, which would be transparent instead of
                // opaque black.
                row[8 * x + 6] = 0xff;
                row[8 * x + 7] = 0xff;
            }
        }
    }
    // `opaque` is false because the memset has just overwritten the fourth bytes, whatever the
    // memory remembered before.
    finishOutput(n, out, stride, false);
    gst_video_frame_unmap(&frame);
    if (remembersOpaque(n.output)) {
        vobx::gstreamer::markOpaque(outbuf, opaqueLayout(n, stride));
    }
    // transform_init has declared the element gap-aware, so it has to set the flag itself for
    // downstream to see the gap.
    GST_BUFFER_FLAG_SET(outbuf, GST_BUFFER_FLAG_GAP);
    return GST_FLOW_OK;
}

GstFlowReturn convert(GstBaseTransform* trans, State& state, const Negotiated& n,
                      const std::uint8_t* rows, GstBuffer* outbuf) {
    // Built by refreshSettings for this frame; it does not change until the next one, whatever
    // setters do meanwhile.
    const vobx::ConversionSettings& record = state.stream.record();
    // A method set since the caps were agreed may not fit them: the frame is dropped and the
    // caps negotiated again before the next one, which fails as "not negotiated" when no
    // caps fit.
    if (auto problem = conversionProblem(n, record.demosaicMethod)) {
        GST_WARNING_OBJECT(trans, "frame dropped, negotiating again: %s", problem->c_str());
        gst_base_transform_reconfigure_src(trans);
        return GST_BASE_TRANSFORM_FLOW_DROPPED;
    }
    const bool padded = paddedToEven(n);
    // Checked per frame, because interlaced is a property that can change after the caps were
    // agreed. An odd width alone is no obstacle.
    if (padded && n.height % 2 != 0 && state.stream.interlaced()) {
        GST_ELEMENT_ERROR(trans, STREAM, FORMAT,
                          ("Interlaced frames need an even height, not %d", n.height), (nullptr));
        return GST_FLOW_ERROR;
    }
    // Checked before the mapping below, which as any mapping for writing forgets it.
    const bool opaque =
        remembersOpaque(n.output) && keepsFourthByte(n, record) &&
        vobx::gstreamer::isKnownOpaque(
            outbuf,
            opaqueLayout(n, static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&n.outInfo, 0))));
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, const_cast<GstVideoInfo*>(&n.outInfo), outbuf,
                             GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(trans, RESOURCE, WRITE, ("Cannot map the output buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    auto* out = static_cast<std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // Taken from the mapped frame and not from the caps: with a video meta on the buffer the two
    // can differ.
    const auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
    const int depth = vobx::gstreamer::conversionDepth(n.output);
    const int width = padded ? vobx::gstreamer::evenSide(n.width) : n.width;
    const int height = padded ? vobx::gstreamer::evenSide(n.height) : n.height;
    // The conversion writes rows this far apart and takes no other stride, so a buffer laid out
    // differently cannot be its target.
    const std::size_t libraryStride = vobx::outputStride(width, depth);
    const bool wide = n.output == OutputKind::kBgra64;
    // Rows another stride apart (a downstream pool's, given by its video meta) and frames
    // made even are converted aside and copied.
    const bool direct = !wide && !padded && stride == libraryStride;
    if (!direct) {
        state.image.resize(libraryStride * static_cast<std::size_t>(height));
    }
    vobx::RawFrameFormat format{};
    format.width = width;
    format.height = height;
    // The pattern describes the first row as it arrives. Padding adds its column and row at the
    // end and leaves this unchanged.
    format.firstRowBlue = n.input.firstRowBlue;
    format.firstPixelGreen = n.input.firstPixelGreen;
    format.monochrome = n.input.monochrome ? 1 : 0;
    format.interlaced = state.stream.interlaced() ? 1 : 0;
    format.bottomUp = 1;  // makes the first input row the first output row (top-down)
    format.pixelFormat = vobx::gstreamer::conversionPixelFormat(n.input);
    // `direct` decides the target: the mapped output itself, or `image`, from which the visible
    // part is copied below.
    const int converted =
        state.converter->Convert(direct ? out : state.image.data(), rows, depth, format, record);
    if (converted) {
        // A flip moves the repeated column or row of an even-made frame to the front.
        const std::size_t firstRow = padded && record.flipY && n.height % 2 != 0 ? 1 : 0;
        // Example: a grey 5 x 3 frame is converted as 6 x 4. With flip-horizontal the repeated
        // column comes out as column 0, so the copy takes columns 1 to 5; with flip-vertical the
        // repeated row comes first and rows 1 to 3 are taken. Without flips both starts are 0 and
        // the extra column and row at the end are left behind.
        const std::size_t firstColumn = padded && record.flipX && n.width % 2 != 0 ? 1 : 0;
        const std::uint8_t* image = state.image.data() + firstRow * libraryStride +
                                    firstColumn * static_cast<std::size_t>(depth / 8);
        if (wide) {
            vobx::gstreamer::widenTo64(image, libraryStride, out, stride, n.width, n.height);
        } else if (!direct) {
            const std::size_t rowBytes = outputRowBytes(n);
            // Row by row, since the strides differ or the image is larger than the frame. Only the
            // visible bytes are copied; finishOutput clears the rest of each row.
            for (int y = 0; y < n.height; ++y) {
                std::memcpy(out + static_cast<std::size_t>(y) * stride,
                            image + static_cast<std::size_t>(y) * libraryStride, rowBytes);
            }
        }
        // After an indirect conversion the fourth bytes were copied over from `image`, so what the
        // output memory held before no longer counts.
        finishOutput(n, out, stride, opaque && direct);
    }
    gst_video_frame_unmap(&frame);
    // The mapping above dropped the note even if the bytes were kept, so it is made anew for each
    // frame. After a refused conversion the memory stays unknown.
    if (converted && remembersOpaque(n.output)) {
        vobx::gstreamer::markOpaque(outbuf, opaqueLayout(n, stride));
    }
    if (!converted) {
        GST_ELEMENT_ERROR(trans, CORE, NEGOTIATION, ("The conversion refused the frame"),
                          (nullptr));
        return GST_FLOW_NOT_NEGOTIATED;
    }
    return GST_FLOW_OK;
}

GstFlowReturn transform(GstBaseTransform* trans, GstBuffer* inbuf, GstBuffer* outbuf) {
    State& state = *self(trans)->state;
    if (!state.negotiated) {
        return GST_FLOW_NOT_NEGOTIATED;
    }
    const Negotiated& n = *state.negotiated;
    // Tested before anything is mapped or refreshed, as a gap needs neither rows nor workers.
    if (GST_BUFFER_FLAG_IS_SET(inbuf, GST_BUFFER_FLAG_GAP)) {
        return writeGap(trans, n, outbuf);
    }
    try {
        // Has to come before inputRows, which reads the way of widening that is chosen here, and
        // before convert, which uses the record and the workers.
        refreshSettings(state, n);
        GstMapInfo in;
        if (!gst_buffer_map(inbuf, &in, GST_MAP_READ)) {
            GST_ELEMENT_ERROR(trans, RESOURCE, READ, ("Cannot map the input buffer"), (nullptr));
            return GST_FLOW_ERROR;
        }
        // Stays an error when inputRows returns null; it has posted its message by then.
        GstFlowReturn result = GST_FLOW_ERROR;
        if (const std::uint8_t* rows = inputRows(trans, state, n, inbuf, in)) {
            result = convert(trans, state, n, rows, outbuf);
        }
        // `rows` may point into this mapping, so it is released after the conversion and not right
        // after inputRows.
        gst_buffer_unmap(inbuf, &in);
        return result;
    } catch (const std::bad_alloc&) {
        GST_ELEMENT_ERROR(trans, RESOURCE, NO_SPACE_LEFT, ("Out of memory"), (nullptr));
        return GST_FLOW_ERROR;
    } catch (const std::system_error& e) {
        GST_ELEMENT_ERROR(trans, RESOURCE, FAILED, ("Cannot start conversion threads"),
                          ("%s", e.what()));
        return GST_FLOW_ERROR;
    }
}

// Streaming has ended: the workers stop, and the next stream starts from the properties.
gboolean stop(GstBaseTransform* trans) {
    State& state = *self(trans)->state;
    // The agreed caps, the row buffers and the allocator are kept; a null converter alone would
    // already make the next frame rebuild its settings.
    state.converter.reset();
    state.streamGeneration = 0;
    return TRUE;
}

// --- Properties -------------------------------------------------------------------------

// The properties that are one double or one boolean field of the settings.
struct DoubleField {
    // Setter and getter find the field through the same table. A new property of this kind needs
    // an id, a row here and an installDouble call, but no case in the two switches.
    guint id;
    double ElementSettings::*field;
};
constexpr DoubleField kDoubleFields[] = {
    {kPropSaturationU, &ElementSettings::satU},
    {kPropSaturationV, &ElementSettings::satV},
    {kPropHue, &ElementSettings::hue},
    {kPropGain, &ElementSettings::gain},
    {kPropWhiteBalanceU, &ElementSettings::wbU},
    {kPropWhiteBalanceV, &ElementSettings::wbV},
    {kPropGamma, &ElementSettings::gamma},
    {kPropContrast, &ElementSettings::contrast},
    {kPropBrightness, &ElementSettings::brightness},
};
struct BoolField {
    guint id;
    bool ElementSettings::*field;
};
constexpr BoolField kBoolFields[] = {
    {kPropFlipHorizontal, &ElementSettings::flipX},
    {kPropFlipVertical, &ElementSettings::flipY},
    {kPropInterlaced, &ElementSettings::interlaced},
};

// Gives a null member pointer for an id that is not in the table, so the callers can test it in an
// `if` and go on to the next kind. A pointer to the first member of a struct is not null, so every
// row can be found.
template <typename Field, std::size_t n>
auto fieldOf(const Field (&fields)[n], guint id) -> decltype(fields[0].field) {
    for (const Field& f : fields) {
        if (f.id == id) {
            return f.field;
        }
    }
    return nullptr;
}

// A value refused for its length or content: a warning on the console, as GObject gives for
// a value out of range, not a debug message that nobody sees.
template <typename... Args>
void refused(GObject* object, const char* format, Args... args) {
    // The text becomes a printf format: its first %s takes the object's name and `args` fill the
    // conversions in `format`. That must therefore be a literal from this code, with arguments
    // that match it.
    const std::string text = std::string("%s: ") + format + " (value refused, nothing changed)";
    g_log("vobxdemosaic", G_LOG_LEVEL_WARNING, text.c_str(), GST_OBJECT_NAME(object), args...);
}

// Stores a property into `s`; false when the value is refused (nothing changed).
bool storeProperty(GObject* object, ElementSettings& s, PackedName& twelveP, guint id,
                   const GValue* value) {
    // Runs with the lock held by setProperty. A true return makes the caller raise the generation,
    // so a refusal must return false before it has touched `s`.
    if (auto field = fieldOf(kDoubleFields, id)) {
        s.*field = g_value_get_double(value);
        return true;
    }
    if (auto field = fieldOf(kBoolFields, id)) {
        s.*field = g_value_get_boolean(value);
        return true;
    }
    switch (id) {
        case kPropMethod:
            s.method = g_value_get_enum(value);
            return true;
        case kPropCorrectionMatrix:
            s.correctionMatrix = g_value_get_int(value);
            return true;
        case kPropCorrectionMatrices: {
            const guint count = gst_value_array_get_size(value);
            if (count > static_cast<guint>(vobx::gstreamer::kCorrectionSlots)) {
                refused(object, "correction-matrices: %u slots, at most %d", count,
                        vobx::gstreamer::kCorrectionSlots);
                return false;
            }
            // Collected aside and stored at the end, so that a bad slot in the middle leaves the
            // old matrices whole.
            decltype(s.slots) slots;
            for (guint i = 0; i < count; ++i) {
                const GValue* slot = gst_value_array_get_value(value, i);
                if (gst_value_array_get_size(slot) == 0) {
                    // The slot stays empty, as do those beyond `count`: setting two slots clears 3
                    // to 13. Index 0 here is slot 1 of the property.
                    continue;
                }
                if (auto m = doublesOf<9>(slot)) {
                    slots[i] = *m;
                } else {
                    refused(object,
                            "correction-matrices: slot %u holds %u values, "
                            "not 9 or none",
                            i + 1, gst_value_array_get_size(slot));
                    return false;
                }
            }
            s.slots = slots;
            return true;
        }
        case kPropCustomMatrix:
            if (auto m = doublesOf<9>(value)) {
                s.customMatrix = *m;
                return true;
            }
            refused(object, "custom-matrix needs 9 values");
            return false;
        case kPropWhiteBalanceColor:
            if (auto c = doublesOf<3>(value)) {
                // Derives gain and the two white balance values and stores these; the colour
                // itself is not kept, and getProperty computes it back from them.
                if (vobx::gstreamer::setWhiteBalanceColour(s, *c)) {
                    return true;
                }
                refused(object, "white-balance-color needs both saturations above 0.05");
                return false;
            }
            refused(object, "white-balance-color needs 3 values (R, G, B)");
            return false;
        case kPropToneTable: {
            const guint count = gst_value_array_get_size(value);
            // No levels at all is valid and removes the table, which brings gamma, contrast and
            // brightness back into effect.
            if (count != 0 && count != 256) {
                refused(object, "tone-table needs 256 levels or none, not %u", count);
                return false;
            }
            std::vector<std::uint8_t> table(count);
            for (guint i = 0; i < count; ++i) {
                // The element spec of the property limits the levels to 0..255, so the cast loses
                // nothing.
                table[i] =
                    static_cast<std::uint8_t>(g_value_get_int(gst_value_array_get_value(value, i)));
            }
            s.toneTable = std::move(table);
            return true;
        }
        case kPropPackedLayout:
            twelveP = static_cast<PackedName>(g_value_get_enum(value));
            return true;
        case kPropThreads:
            s.threads = g_value_get_uint(value);
            return true;
    }
    return false;
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* param) {
    // Relies on the enum having no gaps. An unknown id is reported here, so a false from
    // storeProperty means a refused value.
    if (id < kPropMethod || id > kPropThreads) {
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
        return;
    }
    State& state = *self(object)->state;
    bool stored = false;
    try {
        std::lock_guard<std::mutex> guard(state.lock);
        stored = storeProperty(object, state.settings, state.twelveP, id, value);
        if (stored) {
            // Raised under the same lock as the change, so the streaming thread sees both or
            // neither.
            ++state.generation;
        }
    } catch (const std::bad_alloc&) {
        GST_ERROR_OBJECT(object, "out of memory setting %s", param->name);
    }
    // Setting the colour changes these three properties as well. Their notifications go out after
    // the lock is released, because a handler may read a property at once, and getProperty takes
    // the same non-recursive mutex.
    if (stored && id == kPropWhiteBalanceColor) {
        for (const char* name : {"gain", "white-balance-u", "white-balance-v"}) {
            g_object_notify(object, name);
        }
    }
    // The method and the packed layout decide which caps the element takes.
    if (stored && (id == kPropMethod || id == kPropPackedLayout)) {
        // Both pads are asked to negotiate again: the source side for its output formats, the sink
        // side because upstream may have to send another format.
        gst_base_transform_reconfigure_src(GST_BASE_TRANSFORM(object));
        gst_base_transform_reconfigure_sink(GST_BASE_TRANSFORM(object));
    }
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* param) {
    State& state = *self(object)->state;
    // Held for the whole read, so that an array property comes out as one consistent value.
    std::lock_guard<std::mutex> guard(state.lock);
    const ElementSettings& s = state.settings;
    if (auto field = fieldOf(kDoubleFields, id)) {
        g_value_set_double(value, s.*field);
        return;
    }
    if (auto field = fieldOf(kBoolFields, id)) {
        g_value_set_boolean(value, s.*field);
        return;
    }
    switch (id) {
        case kPropMethod:
            g_value_set_enum(value, s.method);
            break;
        case kPropCorrectionMatrix:
            g_value_set_int(value, s.correctionMatrix);
            break;
        case kPropCorrectionMatrices:
            for (const auto& slot : s.slots) {
                GValue item = G_VALUE_INIT;
                g_value_init(&item, GST_TYPE_ARRAY);
                // An empty slot becomes an empty array and not a gap, so each matrix keeps its
                // slot number and the value can be set back unchanged.
                if (slot) {
                    setDoubles(&item, *slot);
                }
                gst_value_array_append_and_take_value(value, &item);
            }
            break;
        case kPropCustomMatrix:
            setDoubles(value, s.customMatrix);
            break;
        case kPropWhiteBalanceColor:
            // Computed from the present settings, so it also follows changes made through gain or
            // the white balance properties.
            setDoubles(value, vobx::gstreamer::whiteBalanceColour(s));
            break;
        case kPropToneTable:
            for (std::uint8_t level : s.toneTable) {
                GValue item = G_VALUE_INIT;
                g_value_init(&item, G_TYPE_INT);
                g_value_set_int(&item, level);
                gst_value_array_append_and_take_value(value, &item);
            }
            break;
        case kPropPackedLayout:
            g_value_set_enum(value, static_cast<gint>(state.twelveP));
            break;
        case kPropThreads:
            g_value_set_uint(value, s.threads);
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, param);
            break;
    }
}

gboolean onePushWhiteBalance(VobxDemosaic* element, gdouble r, gdouble g, gdouble b) {
    State& state = *element->state;
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        try {
            // Works on the settings and not on a frame: r, g and b are what the caller measured,
            // and the result lands in the same fields the properties write.
            done = vobx::gstreamer::onePushWhiteBalance(state.settings, {r, g, b});
        } catch (const std::bad_alloc&) {
            GST_ERROR_OBJECT(element, "out of memory in one-push white balance");
        }
        if (done) {
            ++state.generation;
        }
    }
    // Outside the block above, for the same reason as in setProperty: handlers may read properties
    // and would wait for the lock forever.
    if (done) {
        for (const char* name : {"gain", "white-balance-u", "white-balance-v"}) {
            g_object_notify(G_OBJECT(element), name);
        }
    }
    return done;
}

void finalize(GObject* object) {
    // Drops the element's own reference. Memory still in use downstream holds one of its own, so
    // the allocator lives on until the last frame is freed.
    if (GstAllocator* allocator = self(object)->state->frameAllocator) {
        gst_object_unref(allocator);
    }
    delete self(object)->state;
    // The base class comes last; it releases its part and GObject then frees the struct that held
    // `state`.
    G_OBJECT_CLASS(vobx_demosaic_parent_class)->finalize(object);
}

constexpr GParamFlags kPlaying = static_cast<GParamFlags>(
    G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);
// Single values a controller may ramp while playing.
constexpr GParamFlags kControllable = static_cast<GParamFlags>(kPlaying | GST_PARAM_CONTROLLABLE);
// For packed-layout, which decides how format names are read and so belongs before the
// negotiation.
constexpr GParamFlags kReady =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);

void installDouble(GObjectClass* klass, guint id, const char* name, const char* nick,
                   const char* blurb, double least, double most, double initial) {
    g_object_class_install_property(
        klass, id, g_param_spec_double(name, nick, blurb, least, most, initial, kControllable));
}

}  // namespace

static void vobx_demosaic_class_init(VobxDemosaicClass* klass) {
    GObjectClass* object = G_OBJECT_CLASS(klass);
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass* base = GST_BASE_TRANSFORM_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(vobxDemosaicDebug, "vobxdemosaic", 0, "vobx demosaic element");

    // Set before the properties are installed: GObject refuses a writable property on a class
    // without set_property and a readable one without get_property.
    object->set_property = setProperty;
    object->get_property = getProperty;
    object->finalize = finalize;

    // The initial value in a spec is what GObject reports as the default. It is not written into
    // the settings, since none of these is a construct property, so it has to agree with the
    // initial values in ElementSettings.
    g_object_class_install_property(
        object, kPropMethod,
        g_param_spec_enum("method", "Method", "Demosaic method (ignored for monochrome input)",
                          methodType(), 2, kPlaying));
    g_object_class_install_property(
        object, kPropCorrectionMatrix,
        g_param_spec_int("correction-matrix", "Correction matrix",
                         "Colour correction of colour frames: 0 none while saturation, hue, "
                         "gain and white balance are neutral, else the identity as 14; 1..13 a "
                         "slot of correction-matrices (an empty slot falls back to slot 1, then "
                         "to the identity), 14 the identity, 15 custom-matrix, each with the "
                         "saturation, hue, white balance and gain; 16 custom-matrix unchanged, "
                         "without them. one-push-white-balance works at any index but 16",
                         0, 16, 0, kPlaying));
    // An array of arrays: the outer spec describes the slots and the inner one the 9 numbers of a
    // matrix. The setter checks both counts, as the specs do not.
    g_object_class_install_property(
        object, kPropCorrectionMatrices,
        gst_param_spec_array(
            "correction-matrices", "Correction matrices",
            "Slots 1..13 of correction-matrix, each 9 values (rows red, green, blue out; "
            "columns red, green, blue in) or empty, e.g. <<1,0,0,0,1,0,0,0,1>>; default all "
            "empty",
            doubleArrayParam("slot", "Slot", "One matrix of 9 values, or empty", kPlaying),
            kPlaying));
    g_object_class_install_property(
        object, kPropCustomMatrix,
        doubleArrayParam("custom-matrix", "Custom matrix",
                         "The matrix of correction-matrix 15 and 16: 9 values, rows red, green, "
                         "blue out, columns red, green, blue in, kept to 4.12 fixed point in "
                         "-8..7.999; default the identity <1,0,0,0,1,0,0,0,1>",
                         kPlaying));
    // The colour adjustments apply to colour frames at every correction-matrix but 16.
    installDouble(object, kPropSaturationU, "saturation-u", "Saturation U",
                  "Factor on U (0 grey, 1 unchanged); colour frames, correction-matrix not 16", 0,
                  8, 1);
    installDouble(object, kPropSaturationV, "saturation-v", "Saturation V",
                  "Factor on V (0 grey, 1 unchanged); colour frames, correction-matrix not 16", 0,
                  8, 1);
    installDouble(object, kPropHue, "hue", "Hue",
                  "Rotation of U and V in degrees, counter-clockwise from U toward V; colour "
                  "frames, correction-matrix not 16",
                  -180, 180, 0);
    installDouble(object, kPropGain, "gain", "Gain",
                  "Factor on the luminance Y; colour frames, correction-matrix not 16", 0, 8, 1);
    installDouble(object, kPropWhiteBalanceU, "white-balance-u", "White balance U",
                  "U receives this value / 2 times Y (0 unchanged); colour frames, "
                  "correction-matrix not 16",
                  -8, 8, 0);
    installDouble(object, kPropWhiteBalanceV, "white-balance-v", "White balance V",
                  "V receives this value / 2 times Y (0 unchanged); colour frames, "
                  "correction-matrix not 16",
                  -8, 8, 0);
    g_object_class_install_property(
        object, kPropWhiteBalanceColor,
        doubleArrayParam("white-balance-color", "White balance colour",
                         "The colour <R,G,B> a neutral white becomes; setting it sets gain, "
                         "white-balance-u and white-balance-v (needs both saturations above "
                         "0.05); default <1,1,1>",
                         kPlaying));
    installDouble(object, kPropGamma, "gamma", "Gamma",
                  "Tone curve gamma (1 unchanged), applied to the samples before demosaicing", 0.01,
                  20, 1);
    installDouble(object, kPropContrast, "contrast", "Contrast",
                  "Tone curve contrast around the middle level (1 unchanged)", 0, 20, 1);
    installDouble(object, kPropBrightness, "brightness", "Brightness",
                  "Tone curve brightness in full scales, added before the contrast (0 unchanged)",
                  -1, 1, 0);
    // Each level is checked against 0..255 by the inner spec, while the length of 256 or 0 is
    // checked by the setter.
    g_object_class_install_property(
        object, kPropToneTable,
        gst_param_spec_array(
            "tone-table", "Tone table",
            "256 output levels, one per 8-bit input level (interpolated for more bits); when "
            "set it replaces gamma, contrast and brightness; default empty (none)",
            g_param_spec_int("level", "Level", "Output level", 0, 255, 0, kPlaying), kPlaying));
    g_object_class_install_property(object, kPropFlipHorizontal,
                                    g_param_spec_boolean("flip-horizontal", "Flip horizontal",
                                                         "Mirror every row", FALSE, kPlaying));
    g_object_class_install_property(
        object, kPropFlipVertical,
        g_param_spec_boolean("flip-vertical", "Flip vertical", "Turn the picture upside down",
                             FALSE, kPlaying));
    g_object_class_install_property(
        object, kPropInterlaced,
        g_param_spec_boolean("interlaced", "Interlaced",
                             "Input frames hold two fields one after the other: the even rows, "
                             "then the odd rows",
                             FALSE, kPlaying));
    g_object_class_install_property(
        object, kPropPackedLayout,
        g_param_spec_enum("packed-layout", "Packed layout",
                          "What the format names ending in 12p and 10p mean (12m and 10m are "
                          "always CSI-2, 12sp always GigE 12Packed)",
                          packedLayoutType(), static_cast<gint>(PackedName::kPfnc), kReady));

    g_object_class_install_property(
        object, kPropThreads,
        g_param_spec_uint("n-threads", "Threads",
                          "Threads that convert each frame in strips, to the same bytes: 0 the "
                          "machine's cores (at most 8), 1 the streaming thread alone",
                          0, 256, 0, kPlaying));

    klass->onePushWhiteBalance = onePushWhiteBalance;
    // An action signal, so that applications can emit it by name like a method call. The handler
    // set above does the work, and its boolean comes back to the emitter: TRUE when the white
    // balance was changed.
    signals[kSignalOnePushWhiteBalance] =
        g_signal_new("one-push-white-balance", G_TYPE_FROM_CLASS(klass),
                     static_cast<GSignalFlags>(G_SIGNAL_RUN_LAST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(VobxDemosaicClass, onePushWhiteBalance), nullptr, nullptr,
                     nullptr, G_TYPE_BOOLEAN, 3, G_TYPE_DOUBLE, G_TYPE_DOUBLE, G_TYPE_DOUBLE);

    gst_element_class_set_static_metadata(
        element, "Bayer demosaic", "Filter/Converter/Video",
        "Converts raw Bayer and monochrome camera frames (8-bit, 10- to 16-bit words, packed "
        "10- and 12-bit) to BGR, BGRx, BGRA, RGB, RGBx, RGBA, xRGB, ARGB, GRAY8 or BGRA64_LE, with "
        "white balance, colour "
        "matrix and tone curve",
        "The vobx developers");
    GstCaps* sink = templateCaps(true);
    GstCaps* src = templateCaps(false);
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, sink));
    gst_element_class_add_pad_template(
        element, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, src));
    // The pad templates hold their own references to the caps.
    gst_caps_unref(sink);
    gst_caps_unref(src);

    base->transform_caps = transformCaps;
    base->set_caps = setCaps;
    base->transform_size = transformSize;
    base->decide_allocation = decideAllocation;
    base->transform = transform;
    base->stop = stop;
    // Equal caps do not mean equal frames: GRAY8 to GRAY8 still has the tone curve and the flips
    // to apply, so the buffers must go through transform.
    base->passthrough_on_same_caps = FALSE;

    gst_type_mark_as_plugin_api(methodType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(packedLayoutType(), static_cast<GstPluginAPIFlags>(0));
}

static void vobx_demosaic_init(VobxDemosaic* element) {
    // Out of memory here ends the process, as it does in every GLib allocation.
    element->state = new (std::nothrow) State();
    // The class functions use `state` without a check, so no element may leave here without one.
    // It is made here because properties can be set as soon as the object exists.
    if (!element->state) {
        g_error("out of memory creating vobxdemosaic");
    }
    // Gaps are written as gaps (transform keeps the flag), so the base class need not drop it.
    gst_base_transform_set_gap_aware(GST_BASE_TRANSFORM(element), TRUE);
    // Late frames are dropped unconverted, as the stock video converters do.
    gst_base_transform_set_qos_enabled(GST_BASE_TRANSFORM(element), TRUE);
}

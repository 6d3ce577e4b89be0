// Fuzz target for the vobxdemosaic element itself, through GstHarness: caps drawn from its
// whole sink and source templates (any structure, any listed format, small sides), every
// property it has set to a value of its range, and buffers of any size, with or without a
// video meta of any offset and stride; the element must answer each with a frame or a
// flow error, never a crash. Then the properties change again while it plays.

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "gstreamer/vobx_demosaic.h"

namespace {

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t word() { return byte() | byte() << 8 | static_cast<std::uint32_t>(byte()) << 16; }
    const std::uint8_t* rest(std::size_t& n) const {
        n = size_ - std::min(pos_, size_);
        return data_ + (size_ - n);
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// One value of a caps field: a list gives one of its members, a range one of its values.
void pickField(GstStructure* s, const char* field, Reader& r, int side) {
    const GValue* v = gst_structure_get_value(s, field);
    if (!v) {
        return;
    }
    if (GST_VALUE_HOLDS_LIST(v)) {
        const GValue* chosen = gst_value_list_get_value(v, r.byte() % gst_value_list_get_size(v));
        GValue member = G_VALUE_INIT;
        g_value_init(&member, G_VALUE_TYPE(chosen));
        g_value_copy(chosen, &member);
        gst_structure_take_value(s, field, &member);
    } else if (GST_VALUE_HOLDS_INT_RANGE(v)) {
        const int low = gst_value_get_int_range_min(v);
        const int high = gst_value_get_int_range_max(v);
        gst_structure_set(s, field, G_TYPE_INT, std::clamp(side, low, high), nullptr);
    }
}

GstCaps* capsFrom(GstPadTemplate* templ, Reader& r, int width, int height) {
    GstCaps* all = gst_pad_template_get_caps(templ);
    GstCaps* one = gst_caps_copy_nth(all, r.byte() % gst_caps_get_size(all));
    gst_caps_unref(all);
    GstStructure* s = gst_caps_get_structure(one, 0);
    for (const char* field : {"format", "interlace-mode", "colorimetry"}) {
        pickField(s, field, r, 0);
    }
    pickField(s, "width", r, width);
    pickField(s, "height", r, height);
    gst_structure_set(s, "framerate", GST_TYPE_FRACTION, 30, 1, nullptr);
    return gst_caps_fixate(one);
}

// Every writable property of a simple type gets a value of its range.
void setProperties(GstElement* element, Reader& r) {
    guint n = 0;
    GParamSpec** specs = g_object_class_list_properties(G_OBJECT_GET_CLASS(element), &n);
    for (guint i = 0; i < n; ++i) {
        GParamSpec* p = specs[i];
        if (!(p->flags & G_PARAM_WRITABLE) || p->owner_type != VOBX_TYPE_DEMOSAIC ||
            r.byte() < 128) {
            continue;
        }
        const std::uint8_t b = r.byte();
        if (G_IS_PARAM_SPEC_BOOLEAN(p)) {
            g_object_set(element, p->name, static_cast<gboolean>(b & 1), nullptr);
        } else if (G_IS_PARAM_SPEC_INT(p)) {
            const auto* q = G_PARAM_SPEC_INT(p);
            const int v = b < 16 ? q->minimum : b < 32 ? q->maximum : q->minimum + b % 24;
            g_object_set(element, p->name, std::clamp(v, q->minimum, q->maximum), nullptr);
        } else if (G_IS_PARAM_SPEC_UINT(p)) {
            const auto* q = G_PARAM_SPEC_UINT(p);
            // Threads are costly to start on every input: at most four of them.
            const guint most = std::string_view(p->name) == "n-threads" ? 4 : q->maximum;
            const guint v = b < 32 ? q->minimum : q->minimum + b % 250;
            g_object_set(element, p->name, std::min(v, most), nullptr);
        } else if (G_IS_PARAM_SPEC_DOUBLE(p)) {
            const auto* q = G_PARAM_SPEC_DOUBLE(p);
            const double span = std::min(q->maximum, 1e6) - std::max(q->minimum, -1e6);
            const double v = b < 16   ? q->minimum
                             : b < 32 ? q->maximum
                                      : std::max(q->minimum, -1e6) + span * (r.word() / 16777215.0);
            g_object_set(element, p->name, v, nullptr);
        } else if (G_IS_PARAM_SPEC_ENUM(p)) {
            const GEnumClass* e = G_PARAM_SPEC_ENUM(p)->enum_class;
            g_object_set(element, p->name, e->values[b % e->n_values].value, nullptr);
        }
    }
    g_free(specs);
}

GstBuffer* bufferFrom(Reader& r, int width, int height) {
    const bool meta = r.byte() & 1;
    const std::size_t offset = r.byte() % 64;
    const std::size_t stride = static_cast<std::size_t>(width) * (r.byte() % 9) + r.byte() % 32;
    std::size_t n = 0;
    const std::uint8_t* bytes = r.rest(n);
    // Exactly the bytes the input has left, or as many as the frame should take, repeated.
    const std::size_t size = (r.byte() & 1) && n ? n
                             : meta ? offset + stride * static_cast<std::size_t>(height)
                                    : static_cast<std::size_t>(width) * height * (n % 5);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (std::size_t i = 0; i < size; ++i) {
        map.data[i] = n ? bytes[i % n] : static_cast<std::uint8_t>(i);
    }
    gst_buffer_unmap(buffer, &map);
    if (meta) {
        gsize offsets[GST_VIDEO_MAX_PLANES] = {offset};
        gint strides[GST_VIDEO_MAX_PLANES] = {static_cast<gint>(stride)};
        gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, GST_VIDEO_FORMAT_ENCODED,
                                       static_cast<guint>(width), static_cast<guint>(height), 1,
                                       offsets, strides);
    }
    return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No plugin but the element: nothing is scanned or kept between runs.
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
    setenv("GST_PLUGIN_PATH_1_0", "", 1);
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    setenv("GST_REGISTRY_1_0", "/dev/null", 1);
    gst_init(nullptr, nullptr);
    if (!GST_ELEMENT_REGISTER(vobxdemosaic, nullptr)) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r(data, size);
    const int width = r.byte() % 48 + 1;
    const int height = r.byte() % 32 + 1;
    GstElement* element = gst_element_factory_make("vobxdemosaic", nullptr);
    if (!element) {
        std::abort();
    }
    GstElementClass* klass = GST_ELEMENT_GET_CLASS(element);
    GstCaps* in = capsFrom(gst_element_class_get_pad_template(klass, "sink"), r, width, height);
    GstCaps* out = capsFrom(gst_element_class_get_pad_template(klass, "src"), r, width, height);
    setProperties(element, r);
    GstHarness* h = gst_harness_new_with_element(element, "sink", "src");
    gst_object_unref(element);
    gst_harness_set_src_caps(h, in);
    gst_harness_set_sink_caps(h, out);
    for (int frame = 0; frame < 2; ++frame) {
        if (gst_harness_push(h, bufferFrom(r, width, height)) == GST_FLOW_OK) {
            if (GstBuffer* converted = gst_harness_try_pull(h)) {
                gst_buffer_unref(converted);
            }
        }
        setProperties(h->element, r);
    }
    gst_harness_teardown(h);
    return 0;
}

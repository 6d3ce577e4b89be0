// vobxdemosaic behind a GigE Vision camera stack it was not written with: Aravis's fake
// camera, found by broadcast and streamed by aravissrc, in every Bayer and monochrome pixel
// format it offers. The element's frames are checked against the library converting the
// very frames the camera sent (a tee hands both to the test), not against what the camera
// claims its phases are. Runs only inside a network namespace that has nothing but
// loopback (see in_loopback_namespace.sh).

// The standard headers come first: the check framework defines a macro named fail.
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>
#include <gst/check/gstcheck.h>
#include <vobx/vobx.h>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr const char* kSerial = "VOBX19";

// The fake camera, started for one test and stopped with it. Its log is read until it says
// it listens, then drained by a thread of its own so that it never blocks on a full pipe.
class FakeCamera {
  public:
    FakeCamera() {
        GError* error = nullptr;
        process_ = g_subprocess_new(static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                  G_SUBPROCESS_FLAGS_STDERR_MERGE),
                                    &error, "arv-fake-gv-camera-0.8", "-i", "127.0.0.1", "-s",
                                    kSerial, "-d", "device:2", nullptr);
        fail_unless(process_ != nullptr, "cannot start arv-fake-gv-camera-0.8: %s",
                    error ? error->message : "?");
        lines_ = g_data_input_stream_new(g_subprocess_get_stdout_pipe(process_));
        std::string log;
        for (;;) {
            char* line = g_data_input_stream_read_line(lines_, nullptr, nullptr, nullptr);
            fail_unless(line != nullptr, "the fake camera ended before it listened: %s",
                        log.c_str());
            log += line;
            log += '\n';
            const bool listening = std::strstr(line, "Listening") != nullptr;
            g_free(line);
            if (listening) {
                break;
            }
        }
        drain_ = std::thread([lines = lines_] {
            while (char* line = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr)) {
                g_free(line);
            }
        });
    }

    ~FakeCamera() {
        g_subprocess_force_exit(process_);
        g_subprocess_wait(process_, nullptr, nullptr);
        drain_.join();  // the pipe ends with the process
        g_object_unref(lines_);
        g_object_unref(process_);
    }

    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

  private:
    GSubprocess* process_ = nullptr;
    GDataInputStream* lines_ = nullptr;
    std::thread drain_;
};

struct PixelFormat {
    const char* caps;  // what aravissrc gives for the camera's format
    bool monochrome;
    int firstRowBlue;
    int firstPixelGreen;
    int pixelFormat;  // of the conversion
    int bytesPerSample;
};

GstSample* pull(GstElement* pipeline, const char* sinkName) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), sinkName);
    GstSample* sample = nullptr;
    g_signal_emit_by_name(sink, "pull-sample", &sample);
    gst_object_unref(sink);
    return sample;
}

// The library's picture of the raw frame, its rows in the element's top-down order.
std::vector<std::uint8_t> reference(const PixelFormat& f, const std::uint8_t* raw) {
    vobx::ToneStore tones;
    vobx::ConversionSettings settings;
    settings.demosaicMethod = 2;  // the element's default
    settings.flipY = 1;
    vobx::RebuildColorMatrix(settings, vobx::CorrectionMatrixTable{});
    if (f.pixelFormat == vobx::kPixel16LittleEndian) {
        fail_unless(vobx::PrepareToneTable16(settings, tones, true));
    }
    vobx::RawFrameFormat format{};
    format.width = kWidth;
    format.height = kHeight;
    format.firstRowBlue = f.firstRowBlue;
    format.firstPixelGreen = f.firstPixelGreen;
    format.monochrome = f.monochrome;
    format.pixelFormat = f.pixelFormat;
    std::vector<std::uint8_t> image(vobx::outputStride(kWidth, 32) * kHeight);
    fail_unless(vobx::ConvertRawFrame(image.data(), raw, 32, format, settings) == 1);
    return image;
}

void checkFrame(const PixelFormat& f, GstSample* rawSample, GstSample* outSample, int index) {
    GstMapInfo raw;
    GstMapInfo out;
    fail_unless(gst_buffer_map(gst_sample_get_buffer(rawSample), &raw, GST_MAP_READ));
    fail_unless(gst_buffer_map(gst_sample_get_buffer(outSample), &out, GST_MAP_READ));
    const std::size_t rawBytes =
        static_cast<std::size_t>(kWidth) * kHeight * static_cast<std::size_t>(f.bytesPerSample);
    ck_assert_uint_eq(raw.size, rawBytes);
    ck_assert_uint_eq(out.size, static_cast<std::size_t>(kWidth) * kHeight * 4);
    // A flat frame would hide a wrong phase or byte order.
    const std::set<std::uint8_t> levels(raw.data, raw.data + raw.size);
    fail_unless(levels.size() > 16, "%s frame %d holds %zu levels", f.caps, index, levels.size());
    const std::vector<std::uint8_t> expected = reference(f, raw.data);
    for (std::size_t i = 0; i < out.size; ++i) {
        const int want = i % 4 == 3 ? 255 : expected[i];
        if (out.data[i] != want) {
            ck_abort_msg("%s frame %d: byte %zu (pixel %zu, %zu) is %d, not %d", f.caps, index, i,
                         i / 4 % kWidth, i / 4 / kWidth, out.data[i], want);
        }
    }
    gst_buffer_unmap(gst_sample_get_buffer(rawSample), &raw);
    gst_buffer_unmap(gst_sample_get_buffer(outSample), &out);
}

GST_START_TEST(every_pixel_format_of_the_fake_camera_converts_like_the_library) {
    const PixelFormat formats[] = {
        {"video/x-bayer,format=rggb", false, 0, 0, vobx::kPixel8, 1},
        {"video/x-bayer,format=grbg", false, 0, 1, vobx::kPixel8, 1},
        {"video/x-bayer,format=gbrg", false, 1, 1, vobx::kPixel8, 1},
        {"video/x-bayer,format=bggr", false, 1, 0, vobx::kPixel8, 1},
        {"video/x-raw,format=GRAY8", true, 0, 0, vobx::kPixel8, 1},
        {"video/x-raw,format=GRAY16_LE", true, 0, 0, vobx::kPixel16LittleEndian, 2},
    };
    FakeCamera camera;
    for (const PixelFormat& f : formats) {
        const std::string description =
            std::string("aravissrc camera-name=Aravis-Fake-") + kSerial + " num-buffers=3 ! " +
            f.caps + ",width=" + std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
            " ! tee name=t t. ! queue ! appsink name=raw sync=false t. ! queue ! vobxdemosaic ! "
            "video/x-raw,format=BGRx ! appsink name=out sync=false";
        GError* error = nullptr;
        GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
        fail_unless(pipeline != nullptr, "%s: %s", description.c_str(),
                    error ? error->message : "?");
        fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE,
                    "%s does not play", f.caps);
        for (int i = 0; i < 3; ++i) {
            GstSample* raw = pull(pipeline, "raw");
            GstSample* out = pull(pipeline, "out");
            fail_unless(raw && out, "%s: frame %d missing", f.caps, i);
            checkFrame(f, raw, out, i);
            gst_sample_unref(raw);
            gst_sample_unref(out);
        }
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}
GST_END_TEST;

}  // namespace

// The name GST_CHECK_MAIN looks for.
static Suite* aravis_camera_suite() {
    Suite* s = suite_create("aravis_camera");
    TCase* tc = tcase_create("camera");
    tcase_set_timeout(tc, 120);
    suite_add_tcase(s, tc);
    tcase_add_test(tc, every_pixel_format_of_the_fake_camera_converts_like_the_library);
    return s;
}

GST_CHECK_MAIN(aravis_camera)

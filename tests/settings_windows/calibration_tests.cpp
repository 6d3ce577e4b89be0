// A slot fitted by vobx calibrate reaches the filter the two ways the program hands it on: its
// Registry Editor file imported with reg.exe into the 64-bit view, read for the camera model;
// and its matrix-list record answered by the test camera. Either way the filter holds the
// slot's values, composes them as the library does, and converts frames with that matrix.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/vobx.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/byte_order.h"
#include "tests/support/windows/support.h"
#include "tests/settings_windows/registry_scratch.h"
#include "tools/calibrate_fit.h"
#include "tools/calibrate_outputs.h"
#include "tools/test_camera/test_camera.h"

namespace vobx::test {
namespace {

// Written in hex because the same four digits name the model's key, "Matrices\1A2B", checked after
// the import.
constexpr std::uint32_t kModel = 0x1A2B;
constexpr std::uint32_t kSerial = 5150;
// A fitted matrix of the size a sensor needs, fourth column 0.
constexpr FixedMatrix kFitted = {6713, -2077, -540, 0, -1180, 6255, -979, 0, 99, -1733, 5730, 0};

// Runs a command line to its end; its exit code, or -1 when it cannot start.
int run(std::string command) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessA takes the command line through a non-const pointer, so run has its own copy
    // of the string to pass. With no application name given, the program is taken from the first
    // word of the command line.
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        nullptr, &startup, &process))
        return -1;
    // Without the wait the exit code could still read as STILL_ACTIVE. There is no time limit, so
    // a command that hangs also hangs the test.
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    // CreateProcessA hands over a thread handle as well as the process handle, and the caller has
    // to close both.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

// Owns one reference to each of three interfaces of the same COM object. COM must already be
// initialised on the thread, since nothing here does it.
struct Filter {
    IBaseFilter* filter = nullptr;
    IBayerToRgbControl* control = nullptr;
    IBayerToRgbCapabilities* capabilities = nullptr;

    // The checks use EXPECT because a fatal ASSERT returns from its function, which GoogleTest
    // does not allow in a constructor.
    Filter() {
        EXPECT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)),
                  S_OK);
        EXPECT_EQ(
            filter->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control)),
            S_OK);
        EXPECT_EQ(filter->QueryInterface(IID_IBayerToRgbCapabilities1,
                                         reinterpret_cast<void**>(&capabilities)),
                  S_OK);
    }
    ~Filter() {
        control->Release();
        capabilities->Release();
        // The other two interfaces are released first, so 0 here proves that nobody else holds the
        // filter. A graph or pin reference still open at this point fails the test.
        EXPECT_EQ(filter->Release(), 0u);
    }
    // A copy would release the same three references a second time.
    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;

    // The slot holds the values, the filter's matrix for it is the library's composition, and
    // ConvertFrame through it gives the library's bytes.
    void checkSlot(const FixedMatrix& values, int slot) {
        // A fatal failure below returns from checkSlot alone; the calling test carries on with its
        // clean-up.
        LONG filled = 0;
        SHORT held[12] = {};
        ASSERT_EQ(capabilities->GetCorrectionMatrixValues(slot, &filled, held), S_OK);
        ASSERT_NE(filled, 0);
        EXPECT_TRUE(std::equal(values.begin(), values.end(), held));
        // Has to come before GetActiveMatrix, which reports the matrix for the selected slot.
        ASSERT_EQ(control->SetCorrectionMatrix(slot), S_OK);
        SHORT active[12] = {};
        ASSERT_EQ(control->GetActiveMatrix(active), S_OK);
        const FixedMatrix expected = tools::composeSlot(values, slot);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), active));

        constexpr int kWidth = 16, kHeight = 12;
        std::vector<BYTE> input(kWidth * kHeight);
        // Seeded with the slot, so a failing frame is the same on every run.
        std::mt19937 random(static_cast<unsigned>(slot));
        for (BYTE& b : input)
            b = static_cast<BYTE>(random());
        BayerToRgbFrameDescriptor d{};
        d.size = sizeof d;
        d.width = kWidth;
        d.height = kHeight;
        d.sampleFormat = BAYERTORGB_SAMPLES_8;
        BayerToRgbColourBlock colour{};
        colour.size = BAYERTORGB_SHORT_COLOUR_BLOCK;
        colour.demosaicMethod = 2;
        colour.correctionMatrix = slot;
        // Sized by the library's own stride for 24-bit output, so both conversions fill buffers of
        // equal length and can be compared whole.
        std::vector<BYTE> got(outputStride(kWidth, 24) * kHeight);
        ASSERT_EQ(control->ConvertFrame(got.data(), input.data(), 24, &d, &colour), S_OK);

        RawFrameFormat format{};
        format.width = kWidth;
        format.height = kHeight;
        CorrectionMatrixTable table;
        // The library side is given the values directly in a table of its own, so it does not
        // depend on what the filter read from the registry or camera.
        table.slots[static_cast<std::size_t>(slot)] = values;
        ConversionSettings s;
        s.demosaicMethod = 2;
        s.correctionMatrix = slot;
        // Has to run before ConvertRawFrame: it derives the matrix in s from the chosen slot and
        // the table.
        RebuildColorMatrix(s, table);
        std::vector<BYTE> want(got.size());
        ASSERT_EQ(ConvertRawFrame(want.data(), input.data(), 24, format, s), 1);
        EXPECT_EQ(got, want);
    }
};

class CalibratedSlot : public ::testing::Test {
  protected:
    RegistryScratch scratch_;
};

TEST_F(CalibratedSlot, RegistryFileImportedIsReadForTheModel) {
    for (const int slot : {2, 11}) {
        SCOPED_TRACE(slot);
        // The fixture is built once per test, not per round, so without this the values for slot 2
        // would still be there when slot 11 is checked.
        RegistryScratch::clear();
        char folder[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
        // The process id keeps test runs going on at the same time from sharing a file.
        // GetTempPathA ends its path with a backslash, so the name can follow directly.
        const std::string path = std::string(folder) + "vobx_calibrated_" +
                                 std::to_string(GetCurrentProcessId()) + ".reg";
        const std::string text = tools::registryFile(kFitted, slot, kModel);
        // Binary mode writes the text byte for byte; text mode would change its line ends.
        FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        std::fwrite(text.data(), 1, text.size(), file);
        // Closed before the import so that the buffered text is on disk when reg.exe opens the
        // file.
        std::fclose(file);
        EXPECT_EQ(run("reg.exe import \"" + path + "\" /reg:64"), 0);
        DeleteFileA(path.c_str());
        // The value name is the slot as one hex digit, so slot 11 is looked up as "B".
        const std::string name(1, "0123456789ABCDEF"[slot]);
        EXPECT_EQ(RegistryScratch::bytes("Matrices\\1A2B", name.c_str()),
                  tools::matricesValueData(kFitted));

        Filter f;
        // Comes after the import, because the filter looks up the matrices for the model once it
        // is given a camera.
        ASSERT_EQ(f.control->SetCameraId(kModel, kSerial), S_OK);
        f.checkSlot(kFitted, slot);
    }
}

TEST_F(CalibratedSlot, CameraRecordIsReadFromTheCamera) {
    constexpr int kSlot = 6;
    IBaseFilter* camera = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_VobxTestCamera, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&camera)),
              S_OK);
    IVobxTestCamera* config = nullptr;
    ASSERT_EQ(camera->QueryInterface(IID_IVobxTestCamera, reinterpret_cast<void**>(&config)), S_OK);
    // Sixteen bytes that start as zero, with the model at offset 0 and the serial at offset 4,
    // both low byte first.
    std::vector<BYTE> identity(16);
    settings::writeLe32(identity.data(), kModel);
    settings::writeLe32(identity.data() + 4, kSerial);
    ASSERT_EQ(config->SetPayload(kTestCameraIdentity, identity.data(), 16), S_OK);
    const std::vector<std::uint8_t> record = tools::matrixListRecord(kFitted, kSlot);
    ASSERT_EQ(
        config->SetPayload(kTestCameraMatrixList, record.data(), static_cast<ULONG>(record.size())),
        S_OK);

    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    {
        // The inner scope destroys f before the graph and the camera are released. Its destructor
        // expects the last reference, so the pins are released and the filter taken out of the
        // graph first.
        Filter f;
        ASSERT_EQ(graph->AddFilter(camera, L"camera"), S_OK);
        ASSERT_EQ(graph->AddFilter(f.filter, L"Bayer To RGB"), S_OK);
        IPin* out = findPin(camera, PINDIR_OUTPUT);
        IPin* in = findPin(f.filter, PINDIR_INPUT);
        ASSERT_TRUE(out && in);
        // No SetCameraId is called in this test: identity and matrix list were set on the camera
        // beforehand, and after this connection the filter must hold the slot.
        ASSERT_EQ(graph->ConnectDirect(out, in, nullptr), S_OK);
        f.checkSlot(kFitted, kSlot);
        // Disconnect works on one pin, so each end of the connection needs its own call.
        EXPECT_EQ(graph->Disconnect(out), S_OK);
        EXPECT_EQ(graph->Disconnect(in), S_OK);
        out->Release();
        in->Release();
        EXPECT_EQ(graph->RemoveFilter(f.filter), S_OK);
        EXPECT_EQ(graph->RemoveFilter(camera), S_OK);
    }
    EXPECT_EQ(graph->Release(), 0u);
    // config is another interface of the camera object, so it has to go before the camera's last
    // Release can return 0.
    config->Release();
    EXPECT_EQ(camera->Release(), 0u);
}

}  // namespace
}  // namespace vobx::test

// The camera link in Wine graphs: the test camera (VobxTestCamera.ax) connected to the filter
// (Vobx.ax), both made by CoCreateInstance from their registered modules. What the camera
// answers decides what the filter loads; what the filter sends, the camera records. Settings are
// read back through the control interface, as an application would.

#include <windows.h>

#include <dshow.h>
#include <vobx/bayer_to_rgb.h>
#include <vobx/vobx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings/byte_order.h"
#include "settings/settings_record.h"
#include "tests/support/windows/support.h"
#include "tests/settings_windows/registry_scratch.h"
#include "tests/settings_windows/relay.h"
#include "tools/test_camera/test_camera.h"

namespace vobx::test {
namespace {

constexpr std::uint32_t kSerial = 4242;  // SSSSSSSS 00004242

std::vector<BYTE> identity(std::uint32_t model, std::uint32_t serial) {
    std::vector<BYTE> bytes(16);
    settings::writeLe32(bytes.data(), model);
    settings::writeLe32(bytes.data() + 4, serial);
    return bytes;
}

std::vector<BYTE> word(std::uint32_t value) {
    std::vector<BYTE> bytes(4);
    settings::writeLe32(bytes.data(), value);
    return bytes;
}

// A record with method 2, index 5, saturation 1.3 / 0.7, flips 1 / 0 and `tail` tone bytes.
std::vector<BYTE> record(std::size_t tail, std::int32_t method = 2, std::int32_t index = 5) {
    ConversionSettings s;
    s.demosaicMethod = method;
    s.correctionMatrix = index;
    s.satU = 1.3;
    s.satV = 0.7;
    s.flipX = 1;
    std::vector<BYTE> bytes = settings::encodeCameraRecord(s);
    for (std::size_t i = 0; i < tail; ++i)
        bytes.push_back(static_cast<BYTE>(i % 251));
    return bytes;
}

std::vector<BYTE> payloadOf(IVobxTestCamera* camera, ULONG property) {
    ULONG size = 0;
    EXPECT_EQ(camera->GetPayload(property, nullptr, &size), S_OK);
    std::vector<BYTE> bytes(size);
    EXPECT_EQ(camera->GetPayload(property, bytes.data(), &size), S_OK);
    return bytes;
}

// The last Set of a property and how many came.
std::pair<std::vector<BYTE>, ULONG> lastSet(IVobxTestCamera* camera, ULONG property) {
    ULONG size = 0;
    ULONG count = 0;
    EXPECT_EQ(camera->GetLastSet(property, nullptr, &size, &count), S_OK);
    std::vector<BYTE> bytes(size);
    EXPECT_EQ(camera->GetLastSet(property, bytes.data(), &size, &count), S_OK);
    return {bytes, count};
}

// One test camera with its configuration interface.
struct Camera {
    IBaseFilter* filter = nullptr;
    IVobxTestCamera* config = nullptr;

    Camera() {
        EXPECT_EQ(CoCreateInstance(CLSID_VobxTestCamera, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IBaseFilter, reinterpret_cast<void**>(&filter)),
                  S_OK);
        if (filter) {
            EXPECT_EQ(
                filter->QueryInterface(IID_IVobxTestCamera, reinterpret_cast<void**>(&config)),
                S_OK);
        }
    }
    ~Camera() {
        if (config)
            config->Release();
        if (filter) {
            EXPECT_EQ(filter->Release(), 0u);
        }
    }
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    void payload(ULONG property, const std::vector<BYTE>& bytes) {
        EXPECT_EQ(config->SetPayload(property, bytes.data(), static_cast<ULONG>(bytes.size())),
                  S_OK);
    }
    template <class Edit>
    void answer(ULONG property, Edit edit) {
        VobxTestCameraAnswer a{};
        ASSERT_EQ(config->GetAnswer(property, &a), S_OK);
        edit(a);
        ASSERT_EQ(config->SetAnswer(property, &a), S_OK);
    }
    void absent(ULONG property) {
        answer(property, [](VobxTestCameraAnswer& a) { a.present = FALSE; });
    }
};

// A graph holding cameras and filters; connect() links a camera straight to a filter's input.
class CameraGraph : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, reinterpret_cast<void**>(&graph_)),
                  S_OK);
    }
    void TearDown() override {
        releaseFilter();
        EXPECT_EQ(graph_->Release(), 0u);
    }

    // A new filter, this test's reference kept in filter_ with its interfaces.
    void createFilter() {
        releaseFilter();
        ASSERT_EQ(CoCreateInstance(CLSID_BayerToRgb, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter_)),
                  S_OK);
        ASSERT_EQ(
            filter_->QueryInterface(IID_IBayerToRgbControl1, reinterpret_cast<void**>(&control_)),
            S_OK);
        ASSERT_EQ(filter_->QueryInterface(IID_IBayerToRgbCapabilities1,
                                          reinterpret_cast<void**>(&capabilities_)),
                  S_OK);
    }
    // Releases the filter; its destruction runs when the graph no longer holds it.
    void releaseFilter() {
        if (control_)
            control_->Release();
        if (capabilities_)
            capabilities_->Release();
        if (filter_) {
            graph_->RemoveFilter(filter_);
            EXPECT_EQ(filter_->Release(), 0u);
        }
        control_ = nullptr;
        capabilities_ = nullptr;
        filter_ = nullptr;
    }

    void add(IBaseFilter* filter, const wchar_t* name) {
        ASSERT_EQ(graph_->AddFilter(filter, name), S_OK);
    }
    // Both join the graph for the connection.
    void connect(Camera& camera) {
        add(camera.filter, L"camera");
        add(filter_, L"Bayer To RGB");
        connectPins(camera.filter, filter_);
    }
    // The output of one filter in the graph to the input of the next.
    void connectPins(IBaseFilter* from, IBaseFilter* to) {
        IPin* out = findPin(from, PINDIR_OUTPUT);
        IPin* in = findPin(to, PINDIR_INPUT);
        ASSERT_TRUE(out && in);
        EXPECT_EQ(graph_->ConnectDirect(out, in, nullptr), S_OK);
        out->Release();
        in->Release();
    }
    // Disconnects, and both leave the graph (they stay alive).
    void disconnect(Camera& camera) {
        IPin* in = findPin(filter_, PINDIR_INPUT);
        IPin* peer = nullptr;
        ASSERT_EQ(in->ConnectedTo(&peer), S_OK);
        EXPECT_EQ(graph_->Disconnect(peer), S_OK);
        EXPECT_EQ(graph_->Disconnect(in), S_OK);
        peer->Release();
        in->Release();
        EXPECT_EQ(graph_->RemoveFilter(filter_), S_OK);
        EXPECT_EQ(graph_->RemoveFilter(camera.filter), S_OK);
    }

    // Model 0x64 with kSerial, keeping no settings record: the filter's settings go to the
    // registry.
    static void storesNoRecord(Camera& camera) {
        camera.payload(kTestCameraIdentity, identity(0x64, kSerial));
        camera.absent(kTestCameraSettingsRecord);
    }

    LONG method() {
        LONG m = 0;
        EXPECT_EQ(control_->GetDemosaicingMethod(&m), S_OK);
        return m;
    }
    LONG index() {
        LONG i = 0;
        EXPECT_EQ(control_->GetCorrectionMatrix(&i), S_OK);
        return i;
    }
    double satU() {
        double u = 0;
        double v = 0;
        EXPECT_EQ(control_->GetSaturation(&u, &v), S_OK);
        return u;
    }
    ULONG toneLength() {
        ULONG length = 0;
        EXPECT_EQ(control_->GetToneTable(nullptr, &length, BAYERTORGB_TONE_SELECTOR), 234);
        return length;
    }
    bool slotFilled(ULONG slot, SHORT* values = nullptr) {
        LONG filled = 0;
        SHORT scratch[12] = {};
        EXPECT_EQ(
            capabilities_->GetCorrectionMatrixValues(slot, &filled, values ? values : scratch),
            S_OK);
        return filled != 0;
    }

    IGraphBuilder* graph_ = nullptr;
    IBaseFilter* filter_ = nullptr;
    IBayerToRgbControl* control_ = nullptr;
    IBayerToRgbCapabilities* capabilities_ = nullptr;
    RegistryScratch scratch_;
};

TEST_F(CameraGraph, SettingsRecordSizes) {
    struct Case {
        const char* what;
        std::vector<BYTE> record;
        bool loaded;
        ULONG tone;
    };
    const Case cases[] = {
        {"head only", record(0), true, 0},
        {"head and 268", record(268), true, 268},
        {"head and 300", record(300), true, 268},
        {"head and 256", record(256), true, 256},
        {"head and 100", record(100), false, 0},
        {"method 77", record(0, 77), false, 0},
        {"method 3", record(0, 3), true, 0},
        {"index 17", record(0, 2, 17), false, 0},
        {"too short", std::vector<BYTE>(87, 0), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Defaults of model 0064 tell a registry load from a camera load.
        RegistryScratch::clear();
        RegistryScratch::setDword("Defaults\\0064", "DM", 9);
        RegistryScratch::setDouble("Defaults\\0064", "SatU", 2.5);
        Camera camera;
        camera.payload(kTestCameraIdentity, identity(0x64, kSerial));
        camera.payload(kTestCameraSettingsRecord, c.record);
        createFilter();
        // A tone record from before the connection: a loaded head-only record removes it.
        EXPECT_EQ(control_->SetGamma(150, BAYERTORGB_TONE_SELECTOR), S_OK);
        connect(camera);
        if (c.loaded) {
            EXPECT_EQ(method(), c.record == record(0, 3) ? 3 : 2);
            EXPECT_EQ(index(), 5);
            EXPECT_EQ(satU(), 1.3);
            EXPECT_EQ(toneLength(), c.tone);
        } else {
            EXPECT_EQ(method(), 9);
            EXPECT_EQ(satU(), 2.5);
            EXPECT_EQ(index(), 1);  // settled: model 64 and up
            EXPECT_EQ(toneLength(), 268u);
        }
        if (c.tone) {
            std::vector<BYTE> tone(c.tone);
            ULONG length = c.tone;
            EXPECT_EQ(control_->GetToneTable(tone.data(), &length, BAYERTORGB_TONE_SELECTOR), S_OK);
            EXPECT_TRUE(std::equal(tone.begin(), tone.end(), c.record.begin() + 88));
        }
        // It stores settings in every case: the disconnection saves the record there.
        disconnect(camera);
        const auto [sent, count] = lastSet(camera.config, kTestCameraSettingsRecord);
        EXPECT_EQ(count, 1u);
        ASSERT_GE(sent.size(), 88u);
        EXPECT_EQ(settings::readLe32(sent.data() + 4),
                  c.loaded ? (c.record == record(0, 3) ? 3u : 2u) : 9u);
        releaseFilter();
    }
}

TEST_F(CameraGraph, DefaultsFromModelAndCapabilities) {
    struct Case {
        std::uint32_t model;
        std::uint32_t capabilities;
        LONG index;
        LONG method;
    };
    const Case cases[] = {
        {64, 0, 1, 1},  {63, 0, 0, 1}, {63, 2, 0, 8},
        {100, 2, 1, 8}, {21, 0, 0, 8}, {70000, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Camera camera;
        camera.payload(kTestCameraIdentity, identity(c.model, kSerial));
        camera.payload(kTestCameraCapabilities, word(c.capabilities));
        camera.absent(kTestCameraSettingsRecord);
        createFilter();
        connect(camera);
        EXPECT_EQ(index(), c.index);
        EXPECT_EQ(method(), c.method);
        disconnect(camera);
        // Without a camera identity from the application both are unset again.
        EXPECT_EQ(index(), -1);
        EXPECT_EQ(method(), -1);
        releaseFilter();
    }
    // A capability word of another size counts as 0.
    Camera camera;
    camera.payload(kTestCameraIdentity, identity(63, kSerial));
    camera.payload(kTestCameraCapabilities, {2, 0, 0, 0, 0});
    createFilter();
    connect(camera);
    EXPECT_EQ(method(), 1);
    disconnect(camera);
    releaseFilter();
}

TEST_F(CameraGraph, MatrixListOrRegistryMatrices) {
    // The registry's matrices of model 0064: slot 3.
    RegistryScratch::setBytes("Matrices\\0064", "3", std::vector<BYTE>(18, 1));
    std::vector<BYTE> list(40, 0);
    list[0] = 2;  // slot 2, coefficients 0x0100...
    for (int i = 2; i < 20; i += 2)
        list[i + 1] = 1;
    list[20] = 16;  // slot 16: skipped
    struct Case {
        const char* what;
        std::vector<BYTE> list;
        bool present;
        bool cameraSlot;
        bool registrySlot;
    };
    const Case cases[] = {
        {"camera list", list, true, true, false},
        {"list of 30 bytes", std::vector<BYTE>(list.begin(), list.begin() + 30), true, false, true},
        {"no list", {}, false, false, true},
        {"empty list", {}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera;
        camera.payload(kTestCameraIdentity, identity(0x64, kSerial));
        camera.payload(kTestCameraMatrixList, c.list);
        if (!c.present)
            camera.absent(kTestCameraMatrixList);
        createFilter();
        connect(camera);
        SHORT values[12] = {};
        EXPECT_EQ(slotFilled(2, values), c.cameraSlot);
        if (c.cameraSlot) {
            const SHORT expected[12] = {256, 256, 256, 0, 256, 256, 256, 0, 256, 256, 256, 0};
            EXPECT_EQ(std::memcmp(values, expected, sizeof expected), 0);
        }
        EXPECT_EQ(slotFilled(3), c.registrySlot);
        disconnect(camera);
        releaseFilter();
    }
}

TEST_F(CameraGraph, WhatTheCameraIsSentAndWhetherItIsKept) {
    struct Case {
        const char* what;
        bool identityPresent;
        DWORD matrixSupport;
        DWORD recordSupport;
        bool matrixSent;   // at connection
        bool recordSaved;  // at disconnection
        bool kept;         // the link held while connected
    };
    const Case cases[] = {
        {"takes matrices, stores settings", true, KSPROPERTY_SUPPORT_SET,
         KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET, true, true, true},
        {"takes matrices only", true, KSPROPERTY_SUPPORT_SET, 0, true, false, true},
        {"matrix get only, stores settings", true, KSPROPERTY_SUPPORT_GET, KSPROPERTY_SUPPORT_SET,
         false, true, true},
        {"neither", true, KSPROPERTY_SUPPORT_GET, 0, false, false, false},
        {"no identity", false, KSPROPERTY_SUPPORT_SET, KSPROPERTY_SUPPORT_SET, false, false, false},
    };
    // References the connection itself holds on the camera, and those of cases that keep it.
    std::vector<std::pair<bool, ULONG>> held;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Camera camera;
        if (!c.identityPresent)
            camera.absent(kTestCameraIdentity);
        camera.answer(kTestCameraColourMatrix,
                      [&](VobxTestCameraAnswer& a) { a.support = c.matrixSupport; });
        camera.answer(kTestCameraSettingsRecord,
                      [&](VobxTestCameraAnswer& a) { a.support = c.recordSupport; });
        createFilter();
        connect(camera);
        const ULONG connected = refCount(camera.filter);
        const auto [matrix, matrixCount] = lastSet(camera.config, kTestCameraColourMatrix);
        EXPECT_EQ(matrixCount, c.matrixSent ? 1u : 0u);
        if (c.matrixSent) {
            // The matrix in force, in RGB order without the fourth column.
            SHORT active[12] = {};
            EXPECT_EQ(control_->GetActiveMatrix(active), S_OK);
            ASSERT_EQ(matrix.size(), 20u);
            const int order[9] = {10, 9, 8, 6, 5, 4, 2, 1, 0};
            for (int i = 0; i < 9; ++i)
                EXPECT_EQ(static_cast<SHORT>(settings::readLe16(matrix.data() + 2 * i)),
                          active[order[i]])
                    << i;
            EXPECT_EQ(settings::readLe16(matrix.data() + 18), 0);
        }
        if (!c.identityPresent) {
            // No camera: only the defaults of an unknown model are settled.
            EXPECT_EQ(method(), 1);
            EXPECT_EQ(index(), 0);
        }
        disconnect(camera);
        held.emplace_back(c.kept, connected - refCount(camera.filter));
        EXPECT_EQ(lastSet(camera.config, kTestCameraSettingsRecord).second,
                  c.recordSaved ? 1u : 0u);
        releaseFilter();
    }
    // A kept link is one reference more than the connection alone.
    const ULONG connection = held[3].second;  // "neither"
    for (const auto& [kept, references] : held)
        EXPECT_EQ(references, connection + (kept ? 1u : 0u));
}

TEST_F(CameraGraph, ChainOfTwoTransformsReachesTheCamera) {
    Camera camera;
    camera.payload(kTestCameraIdentity, identity(0x64, kSerial));
    camera.payload(kTestCameraSettingsRecord, record(0));
    createFilter();
    IBaseFilter* first = Relay::create();
    IBaseFilter* second = Relay::create();
    ASSERT_TRUE(first && second);
    add(camera.filter, L"camera");
    add(first, L"first");
    add(second, L"second");
    add(filter_, L"Bayer To RGB");
    connectPins(camera.filter, first);
    connectPins(first, second);
    connectPins(second, filter_);
    EXPECT_EQ(method(), 2);
    EXPECT_EQ(index(), 5);
    EXPECT_EQ(satU(), 1.3);
    // Leaving the graph disconnects the filter, which saves its record through the held link.
    EXPECT_EQ(graph_->RemoveFilter(filter_), S_OK);
    EXPECT_EQ(lastSet(camera.config, kTestCameraSettingsRecord).second, 1u);
    for (IBaseFilter* relay : {first, second, camera.filter})
        EXPECT_EQ(graph_->RemoveFilter(relay), S_OK);
    EXPECT_EQ(first->Release(), 0u);
    EXPECT_EQ(second->Release(), 0u);
    releaseFilter();
}

TEST_F(CameraGraph, RegistryRoundTripWithoutCameraStorage) {
    RegistryScratch::setDword("0064", "UseRegistry", 1);
    Camera camera;
    storesNoRecord(camera);
    createFilter();
    connect(camera);
    EXPECT_EQ(control_->SetDemosaicingMethod(2), S_OK);
    EXPECT_EQ(control_->SetCorrectionMatrix(4), S_OK);
    EXPECT_EQ(control_->SetSaturation(1.7, 0.4), S_OK);
    EXPECT_EQ(control_->SetFlip(1, 1), S_OK);
    const BYTE table[256] = {7};
    EXPECT_EQ(control_->SetToneTable(table, 256, BAYERTORGB_TONE_SELECTOR), S_OK);
    disconnect(camera);
    EXPECT_EQ(RegistryScratch::bytes("0064\\00004242\\Vobx", "Lut8").size(), 256u);
    // The values survive the filter: a new one loads them at the next connection.
    releaseFilter();
    createFilter();
    connect(camera);
    EXPECT_EQ(method(), 2);
    EXPECT_EQ(index(), 4);
    EXPECT_EQ(satU(), 1.7);
    EXPECT_EQ(toneLength(), 256u);
    LONG flipX = 0;
    LONG flipY = 0;
    EXPECT_EQ(control_->GetFlip(&flipX, &flipY), S_OK);
    EXPECT_EQ(flipX, 1);
    disconnect(camera);
    releaseFilter();
}

std::wstring memoryFilePath() {
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + L"vobx-test-camera-memory.bin";
}

// The first half of the next test, run in a process of its own: a camera created with
// VOBX_TEST_CAMERA_MEMORY set keeps what the filter saves at disconnection in that file.
TEST_F(CameraGraph, DISABLED_SaveIntoTheMemoryFile) {
    Camera camera;
    camera.payload(kTestCameraIdentity, identity(0x64, kSerial));
    createFilter();
    connect(camera);
    EXPECT_EQ(control_->SetDemosaicingMethod(8), S_OK);
    EXPECT_EQ(control_->SetHue(12.5), S_OK);
    EXPECT_EQ(control_->SetGamma(140, BAYERTORGB_TONE_SELECTOR), S_OK);
    disconnect(camera);
    releaseFilter();
}

// Runs the disabled test `test` of a settings test program (this one or the other bitness's
// build) in a process of its own and returns its exit code, 0 when it passed. That program
// registers and, as it ends, unregisters the modules beside it, so this one registers its own
// again.
DWORD runDisabledTest(const std::wstring& program, const wchar_t* test) {
    std::wstring command =
        L"\"" + program + L"\" --gtest_also_run_disabled_tests --gtest_filter=" + test;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "the test program could not be started";
        return 1;
    }
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (const wchar_t* module : {L"Vobx.ax", L"VobxTestCamera.ax"})
        EXPECT_EQ(runRegsvr32(moduleBesideProgram(module), false), 0u);
    return exitCode;
}

std::wstring thisProgram() {
    wchar_t program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    return program;
}

TEST_F(CameraGraph, CameraStorageAcrossProcesses) {
    const std::wstring path = memoryFilePath();
    DeleteFileW(path.c_str());
    // A user's session: another program saves through the camera into the file and ends.
    ASSERT_TRUE(SetEnvironmentVariableW(L"VOBX_TEST_CAMERA_MEMORY", path.c_str()));
    const DWORD exitCode =
        runDisabledTest(thisProgram(), L"CameraGraph.DISABLED_SaveIntoTheMemoryFile");
    ASSERT_TRUE(SetEnvironmentVariableW(L"VOBX_TEST_CAMERA_MEMORY", nullptr));
    EXPECT_EQ(exitCode, 0u);

    // A camera object here, told the same file: the record comes back from it.
    Camera camera;
    ASSERT_EQ(camera.config->SetMemoryFile(path.c_str()), S_OK);
    EXPECT_EQ(payloadOf(camera.config, kTestCameraIdentity), identity(0x64, kSerial));
    EXPECT_EQ(payloadOf(camera.config, kTestCameraSettingsRecord).size(), 88u + 268u);
    createFilter();
    connect(camera);
    EXPECT_EQ(method(), 8);
    double hue = 0;
    EXPECT_EQ(control_->GetHue(&hue), S_OK);
    EXPECT_EQ(hue, 12.5);
    LONG gamma = 0;
    EXPECT_EQ(control_->GetGamma(&gamma, BAYERTORGB_TONE_SELECTOR), S_OK);
    EXPECT_EQ(gamma, 140);
    disconnect(camera);
    releaseFilter();
    EXPECT_TRUE(DeleteFileW(path.c_str()));
}

// A 32-bit and a 64-bit filter on one machine keep a camera's registry settings in the same
// keys. The halves below run in the other bitness's build of this program, started by the test
// after them on the keys it set up.
TEST_F(CameraGraph, DISABLED_SaveForTheOtherBitness) {
    Camera camera;
    storesNoRecord(camera);
    createFilter();
    connect(camera);
    EXPECT_EQ(control_->SetDemosaicingMethod(2), S_OK);
    EXPECT_EQ(control_->SetCorrectionMatrix(4), S_OK);
    EXPECT_EQ(control_->SetSaturation(1.7, 0.4), S_OK);
    EXPECT_EQ(control_->SetGamma(150, BAYERTORGB_TONE_SELECTOR), S_OK);
    disconnect(camera);
    releaseFilter();
}

TEST_F(CameraGraph, DISABLED_LoadFromTheOtherBitness) {
    Camera camera;
    storesNoRecord(camera);
    createFilter();
    connect(camera);
    EXPECT_EQ(method(), 9);
    double hue = 0;
    EXPECT_EQ(control_->GetHue(&hue), S_OK);
    EXPECT_EQ(hue, 12.5);
    disconnect(camera);
    releaseFilter();
}

TEST_F(CameraGraph, RegistrySettingsSharedWithTheOtherBitness) {
    // The Windows stage names the other build's program; run by hand, there may be none.
    const char* other = std::getenv("VOBX_OTHER_BITNESS_SETTINGS_TESTS");
    if (!other || !*other)
        GTEST_SKIP() << "VOBX_OTHER_BITNESS_SETTINGS_TESTS names no program";
    const std::wstring otherProgram(other, other + std::strlen(other));
    RegistryScratch::setDword("0064", "UseRegistry", 1);
    ASSERT_TRUE(SetEnvironmentVariableW(L"VOBX_TEST_REGISTRY_SHARED", L"1"));

    // The other build saves; the key lies in the 64-bit view only, and this build loads it.
    EXPECT_EQ(runDisabledTest(otherProgram, L"CameraGraph.DISABLED_SaveForTheOtherBitness"), 0u);
    const std::string key = std::string(kBase) + "\\0064\\00004242\\Vobx";
    EXPECT_TRUE(RegistryScratch::exists(key, KEY_WOW64_64KEY));
    EXPECT_FALSE(RegistryScratch::exists(key, KEY_WOW64_32KEY));
    Camera camera;
    storesNoRecord(camera);
    createFilter();
    connect(camera);
    EXPECT_EQ(method(), 2);
    EXPECT_EQ(index(), 4);
    EXPECT_EQ(satU(), 1.7);
    LONG gamma = 0;
    EXPECT_EQ(control_->GetGamma(&gamma, BAYERTORGB_TONE_SELECTOR), S_OK);
    EXPECT_EQ(gamma, 150);

    // And back: this build saves, the other loads.
    EXPECT_EQ(control_->SetDemosaicingMethod(9), S_OK);
    EXPECT_EQ(control_->SetHue(12.5), S_OK);
    disconnect(camera);
    releaseFilter();
    EXPECT_EQ(runDisabledTest(otherProgram, L"CameraGraph.DISABLED_LoadFromTheOtherBitness"), 0u);
    ASSERT_TRUE(SetEnvironmentVariableW(L"VOBX_TEST_REGISTRY_SHARED", nullptr));
}

TEST_F(CameraGraph, CameraIdFromTheApplication) {
    RegistryScratch::setDword("0064", "UseRegistry", 1);
    // The identity's registry settings and model defaults.
    RegistryScratch::setDword("Defaults\\0064", "DM", 9);
    RegistryScratch::setDword("Defaults\\0064", "CM", 2);
    Camera camera;
    camera.payload(kTestCameraIdentity, identity(0x64, kSerial));
    camera.payload(kTestCameraSettingsRecord, record(0));
    createFilter();
    EXPECT_EQ(control_->SetCameraId(0x64, 999), S_OK);
    EXPECT_EQ(method(), 9);
    EXPECT_EQ(index(), 2);
    connect(camera);
    // The camera upstream is not looked at: its record is not loaded, no matrix is sent.
    EXPECT_EQ(method(), 9);
    EXPECT_EQ(lastSet(camera.config, kTestCameraColourMatrix).second, 0u);
    EXPECT_EQ(control_->SetSaturation(0.9, 0.9), S_OK);
    disconnect(camera);
    // Disconnecting neither saves nor unsets.
    EXPECT_EQ(method(), 9);
    EXPECT_EQ(index(), 2);
    EXPECT_EQ(lastSet(camera.config, kTestCameraSettingsRecord).second, 0u);
    EXPECT_FALSE(RegistryScratch::exists(std::string(kBase) + "\\0064\\00000999\\Vobx"));
    // Destruction saves the settings for that identity.
    releaseFilter();
    EXPECT_EQ(RegistryScratch::bytes("0064\\00000999\\Vobx", "DemosaicingMethod").size(), 4u);
    createFilter();
    EXPECT_EQ(control_->SetCameraId(0x64, 999), S_OK);
    EXPECT_EQ(satU(), 0.9);
    releaseFilter();
}

TEST_F(CameraGraph, AttachingASecondCameraDetachesTheFirst) {
    Camera first;
    first.payload(kTestCameraIdentity, identity(0x64, kSerial));
    first.payload(kTestCameraSettingsRecord, record(268));
    Camera second;
    second.payload(kTestCameraIdentity, identity(63, 5));
    second.absent(kTestCameraSettingsRecord);
    createFilter();
    EXPECT_EQ(capabilities_->AttachCamera(nullptr), E_FAIL);
    EXPECT_EQ(capabilities_->AttachCamera(first.filter), S_OK);
    EXPECT_EQ(method(), 2);
    EXPECT_EQ(toneLength(), 268u);
    EXPECT_EQ(capabilities_->AttachCamera(second.filter), S_OK);
    // The first camera got the empty record; the settings were reset before the second loaded.
    const auto [sent, count] = lastSet(first.config, kTestCameraSettingsRecord);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(method(), 1);
    EXPECT_EQ(index(), 0);
    EXPECT_EQ(satU(), 1.0);
    EXPECT_EQ(toneLength(), 0u);
    // An object without the property sets: its status, the second camera detached.
    EXPECT_EQ(capabilities_->AttachCamera(graph_), E_NOINTERFACE);
    EXPECT_EQ(lastSet(second.config, kTestCameraSettingsRecord).second, 0u);
    releaseFilter();
}

TEST_F(CameraGraph, SettingsResetKeepsTheBottomUpInput) {
    // The camera's 64 x 48 "GRBG" 8-bit frames are bottom-up (positive height).
    Camera first;
    first.payload(kTestCameraIdentity, identity(0x64, kSerial));
    Camera second;
    second.payload(kTestCameraIdentity, identity(63, 5));
    createFilter();
    connect(first);
    ASSERT_EQ(capabilities_->AttachCamera(second.filter), S_OK);
    // ConvertFrame without a descriptor converts with the filter's frame format.
    std::vector<BYTE> input(64 * 48);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<BYTE>(i * 37 + i / 64);
    BayerToRgbColourBlock block = {};
    block.size = BAYERTORGB_SHORT_COLOUR_BLOCK;
    block.demosaicMethod = 1;
    block.correctionMatrix = 0;
    const size_t bytes = outputStride(64, 24) * 48;
    std::vector<BYTE> output(bytes);
    ASSERT_EQ(control_->ConvertFrame(output.data(), input.data(), 24, nullptr, &block), S_OK);
    const auto expected = [&](std::int32_t bottomUp) {
        RawFrameFormat format{};
        format.width = 64;
        format.height = 48;
        format.firstPixelGreen = 1;
        format.bottomUp = bottomUp;
        ConversionSettings settings;
        settings.demosaicMethod = 1;
        settings.correctionMatrix = 0;
        std::vector<BYTE> image(bytes);
        EXPECT_EQ(ConvertRawFrame(image.data(), input.data(), 24, format, settings), 1);
        return image;
    };
    EXPECT_EQ(output, expected(1));
    EXPECT_NE(output, expected(0));
    disconnect(first);
    releaseFilter();
}

TEST(TestCameraModule, IsListedAsAVideoCaptureSource) {
    ICreateDevEnum* devices = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER,
                               IID_ICreateDevEnum, reinterpret_cast<void**>(&devices)),
              S_OK);
    IEnumMoniker* monikers = nullptr;
    ASSERT_EQ(devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &monikers, 0), S_OK);
    ASSERT_NE(monikers, nullptr);
    int found = 0;
    IMoniker* moniker = nullptr;
    while (monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        VARIANT name;
        VariantInit(&name);
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag,
                                             reinterpret_cast<void**>(&bag))) &&
            SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR &&
            std::wstring(name.bstrVal) == L"Vobx Test Camera") {
            ++found;
            IBaseFilter* camera = nullptr;
            ASSERT_EQ(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter,
                                            reinterpret_cast<void**>(&camera)),
                      S_OK);
            CLSID clsid = {};
            EXPECT_EQ(camera->GetClassID(&clsid), S_OK);
            EXPECT_EQ(clsid, CLSID_VobxTestCamera);
            EXPECT_TRUE(hasInterface(camera, IID_IKsPropertySet));
            EXPECT_TRUE(hasInterface(camera, IID_IVobxTestCamera));
            EXPECT_EQ(camera->Release(), 0u);
        }
        VariantClear(&name);
        if (bag)
            bag->Release();
        moniker->Release();
    }
    EXPECT_EQ(found, 1);
    monikers->Release();
    devices->Release();
}

}  // namespace
}  // namespace vobx::test

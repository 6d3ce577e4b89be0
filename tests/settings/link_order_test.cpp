/*
 * Checks how ApplyCameraLink turns a finished readout into settings, a matrix table, camera state
 * and an outcome. No reads happen here: each test fills a CameraLinkReadout by hand, applies it
 * once and inspects what was written. fullReadout gives every source its own recognizable values,
 * so the resulting method, index and satU reveal which source won. The tests cover the precedence
 * between sources, a camera without identity, and the matrix chosen for sending.
 */
#include "settings/link_order.h"

#include <gtest/gtest.h>

#include "settings/byte_order.h"

namespace vobx::settings {
namespace {

// The three fields that vary between sources are set; the others keep their defaults.
SettingsRecord recordWith(std::int32_t method, std::int32_t index, double satU) {
    SettingsRecord record;
    record.head.demosaicMethod = method;
    record.head.correctionMatrix = index;
    record.head.satU = satU;
    return record;
}

RegistryRead dword(std::uint32_t value) {
    // A registry DWORD takes four bytes, and writeLe32 needs them allocated, so the vector is
    // created at full length first.
    RegistryRead read{kStatusOk, kRegDword, std::vector<std::uint8_t>(4)};
    writeLe32(read.data.data(), value);
    return read;
}

// A camera that identifies itself, takes matrices, stores a record, and has a matrix list;
// the registry holds model defaults and settings of its own for the camera.
CameraLinkReadout fullReadout() {
    // The method tells the sources apart: 2 is the camera's record, 8 the registry settings and 9
    // the model defaults. Slot 2 marks the camera's matrix list and slot 3 the registry's. The
    // defaults carry no matrix index, so the cases that fall back to them expect index 1.
    CameraLinkReadout readout;
    readout.identity = CameraIdentity{100, 555};
    readout.takesMatrix = true;
    readout.cameraMatrices = CorrectionMatrixTable{};
    readout.cameraMatrices->slots[2] = FixedMatrix{};
    readout.modelMatrices.slots[3] = FixedMatrix{};
    readout.recordStatus = kRecordLoaded;
    readout.record = recordWith(2, 5, 1.3);
    ModelDefaultReads defaults;
    defaults.dm = dword(9);
    readout.defaults = defaults;
    readout.cameraSettings = CameraSettingsLoad{kStatusOk, recordWith(8, 4, 0.3)};
    return readout;
}

TEST(LinkOrder, SourcesTakePrecedenceInTheirOrder) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to a plain function pointer, so each row can state just
        // its difference from fullReadout.
        void (*edit)(CameraLinkReadout&, CameraState&);
        std::int32_t method;
        std::int32_t index;
        double satU;
        bool cameraSlot;  // slot 2 from the camera's list, else slot 3 from the registry
        bool stores;
        bool takes;
        bool keep;
        // In these rows a matrix goes out when the camera takes matrices and its record was not
        // loaded; a loaded record leaves nothing to send.
        bool send;
    };
    const Case cases[] = {
        {"record loaded", [](CameraLinkReadout&, CameraState&) {}, 2, 5, 1.3, true, true, true,
         true, false},
        {"nothing in the record",
         [](CameraLinkReadout& r, CameraState&) { r.recordStatus = kRecordNothingLoaded; }, 9, 1,
         1.0, true, true, true, true, true},
        {"nothing in the record, registry on",
         [](CameraLinkReadout& r, CameraState&) {
             // The record itself stays in the readout with method 2, yet the result is 8: the
             // status decides whether it counts, not its presence.
             r.recordStatus = kRecordNothingLoaded;
             r.usesRegistry = true;
         },
         8, 4, 0.3, true, true, true, true, true},
        {"registry on, serial unknown",
         [](CameraLinkReadout& r, CameraState&) {
             r.recordStatus = kRecordNothingLoaded;
             r.usesRegistry = true;
             // This serial counts as unknown, so the registry settings with method 8 are passed
             // over and the model defaults give 9, even with the registry on.
             r.identity->serial = 0xFFFFFFFFu;
         },
         9, 1, 1.0, true, true, true, true, true},
        {"no settings storage, no matrices",
         [](CameraLinkReadout& r, CameraState&) {
             // A negative status means the camera has no settings storage, unlike
             // kRecordNothingLoaded, where storage exists but gave no usable record.
             r.recordStatus = -1;
             r.takesMatrix = false;
         },
         9, 1, 1.0, true, false, false, false, false},
        {"no matrix list", [](CameraLinkReadout& r, CameraState&) { r.cameraMatrices.reset(); }, 2,
         5, 1.3, false, true, true, true, false},
        {"identity from the application",
         [](CameraLinkReadout& r, CameraState& s) {
             // With no identity in the readout, the model already held in the state is used and
             // must survive as 200. The registry settings are not applied here, although the state
             // has its registry flag set.
             r.identity.reset();
             r.recordStatus = kRecordNothingLoaded;
             s.cameraIdFromApplication = true;
             s.cameraUsesRegistry = true;
             s.cameraModel = 200;
             s.cameraSerial = 7;
         },
         9, 1, 1.0, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        CameraLinkReadout readout = fullReadout();
        CameraState state;
        c.edit(readout, state);
        const std::uint32_t model = state.cameraIdFromApplication ? 200 : 100;
        ConversionSettings settings;
        ToneStore tone;
        // Starts empty, so a filled slot 2 or 3 can only come from the readout. Exactly one of
        // them is expected, which shows that the two tables are never merged.
        CorrectionMatrixTable matrices;
        const LinkOutcome outcome = ApplyCameraLink(readout, state, {settings, tone, matrices});
        EXPECT_EQ(settings.demosaicMethod, c.method) << c.what;
        EXPECT_EQ(settings.correctionMatrix, c.index) << c.what;
        EXPECT_EQ(settings.satU, c.satU) << c.what;
        EXPECT_EQ(matrices.slots[2].has_value(), c.cameraSlot) << c.what;
        EXPECT_EQ(matrices.slots[3].has_value(), !c.cameraSlot) << c.what;
        EXPECT_EQ(state.cameraStoresSettings, c.stores) << c.what;
        EXPECT_EQ(state.cameraTakesMatrix, c.takes) << c.what;
        EXPECT_EQ(outcome.keep, c.keep) << c.what;
        EXPECT_EQ(outcome.matrixToSend.has_value(), c.send) << c.what;
        EXPECT_EQ(state.cameraModel, model) << c.what;
        EXPECT_EQ(settings.matrixDirty, 0) << c.what;  // rebuilt
    }
}

TEST(LinkOrder, NoIdentityIsNoCamera) {
    CameraLinkReadout readout;  // the identity Get failed: nothing else was read
    CameraState state;
    // The state starts out as if a camera had been connected before, so the checks prove that
    // these values are cleared and not merely left at their defaults.
    state.cameraModel = 100;
    state.cameraSerial = 9;
    state.cameraTakesMatrix = true;
    state.cameraStoresSettings = true;
    ConversionSettings settings;
    settings.satU = 1.5;
    ToneStore tone;
    CorrectionMatrixTable matrices;
    // Slot 9 and the satU of 1.5 act as markers for data that has to outlive the loss of the
    // camera.
    matrices.slots[9] = FixedMatrix{};
    const LinkOutcome outcome = ApplyCameraLink(readout, state, {settings, tone, matrices});
    EXPECT_EQ(state.cameraModel, 0u);
    EXPECT_EQ(state.cameraSerial, 0u);
    EXPECT_FALSE(state.cameraTakesMatrix);
    EXPECT_FALSE(state.cameraStoresSettings);
    EXPECT_FALSE(outcome.keep);
    EXPECT_FALSE(outcome.matrixToSend);
    EXPECT_TRUE(matrices.slots[9]);  // the table is not touched
    EXPECT_EQ(settings.satU, 1.5);
    // Only the defaults of an unknown model are settled.
    EXPECT_EQ(settings.demosaicMethod, 1);
    // Differs from the index 1 that an identified camera gets from its defaults in the test above.
    EXPECT_EQ(settings.correctionMatrix, 0);
}

TEST(LinkOrder, MatrixSentIsTheComposedOne) {
    CameraLinkReadout readout = fullReadout();
    // Nothing loaded from the record is the condition under which a matrix is sent at all; a
    // loaded record would leave the outcome empty.
    readout.recordStatus = kRecordNothingLoaded;
    readout.defaults.reset();
    CameraState state;
    ConversionSettings settings;
    settings.correctionMatrix = 14;
    settings.gain = 0.5;
    ToneStore tone;
    CorrectionMatrixTable matrices;
    const LinkOutcome outcome = ApplyCameraLink(readout, state, {settings, tone, matrices});
    // Stops the test here if no matrix came back, since the optional is dereferenced below.
    ASSERT_TRUE(outcome.matrixToSend);
    FixedMatrix composed;
    // Copied after the call, because applying the link rebuilds fixedMatrix. The payload sent must
    // be the encoding of that rebuilt matrix, so an earlier copy would compare against stale
    // coefficients.
    std::copy_n(settings.fixedMatrix, 12, composed.begin());
    EXPECT_EQ(*outcome.matrixToSend, encodeColourPayload(composed));
}

}  // namespace
}  // namespace vobx::settings

/*
 * Pins the starting values, copy behaviour and row stride of the records handed to the
 * conversions. The settings record points into itself: fixedMatrix addresses its own fixedBlock,
 * so copying has to re-aim that pointer. Each test builds its own records, so none depends on
 * another having run.
 */
#include <vobx/records.h>

#include <cstring>

#include <gtest/gtest.h>

namespace vobx {
namespace {

TEST(Records, SettingsStartAtTheirConstructionValues) {
    const ConversionSettings s;
    EXPECT_EQ(s.correctionMatrix, -1);
    EXPECT_EQ(s.demosaicMethod, -1);
    EXPECT_EQ(s.flipX, 0);
    EXPECT_EQ(s.flipY, 0);
    EXPECT_EQ(s.satU, 1.0);
    EXPECT_EQ(s.satV, 1.0);
    EXPECT_EQ(s.hue, 0.0);
    EXPECT_EQ(s.wbU, 0.0);
    EXPECT_EQ(s.wbV, 0.0);
    EXPECT_EQ(s.gain, 1.0);
    const std::int16_t identity[12] = {4096, 0, 0, 0, 0, 4096, 0, 0, 0, 0, 4096, 0};
    EXPECT_EQ(std::memcmp(s.customMatrix, identity, sizeof identity), 0);
    EXPECT_EQ(std::memcmp(s.fixedBlock, identity, sizeof identity), 0);
    EXPECT_EQ(s.toneTable8, nullptr);
    EXPECT_EQ(s.toneTableSize, 0);
    EXPECT_EQ(s.matrixDirty, 1);
    EXPECT_EQ(s.fixedMatrix, s.fixedBlock);
    // The block has to sit on a 32-byte boundary even in a record on the stack, as here.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.fixedMatrix) % 32, 0u);
    EXPECT_EQ(s.toneTable16, nullptr);
}

TEST(Records, ValueInitialisedFrameFormatIsAllZero) {
    const RawFrameFormat f{};
    const RawFrameFormat zero = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Compares raw bytes, so any padding would count along with the fields.
    EXPECT_EQ(std::memcmp(&f, &zero, sizeof f), 0);
}

TEST(Records, CopiesPointAtTheirOwnMatrix) {
    ConversionSettings a;
    a.demosaicMethod = 2;
    a.fixedBlock[0] = 1234;
    ToneTable tone{};
    a.toneTable8 = &tone;
    a.toneTableSize = 268;

    ConversionSettings copied(a);
    // A memberwise copy would still point at a.fixedBlock and read 1234 below, so only this
    // address comparison tells the two apart.
    EXPECT_EQ(copied.fixedMatrix, copied.fixedBlock);
    EXPECT_EQ(copied.fixedMatrix[0], 1234);
    EXPECT_EQ(copied.demosaicMethod, 2);
    // The tone table is shared, not cloned: the copy holds the same pointer, so the table must
    // outlive both records.
    EXPECT_EQ(copied.toneTable8, &tone);
    EXPECT_EQ(copied.toneTableSize, 268);

    ConversionSettings assigned;
    assigned = a;
    EXPECT_EQ(assigned.fixedMatrix, assigned.fixedBlock);
    EXPECT_EQ(assigned.fixedMatrix[0], 1234);

    // A write through the copy's matrix never reaches the original.
    copied.fixedMatrix[0] = 1;
    assigned.fixedMatrix[0] = 2;
    EXPECT_EQ(a.fixedBlock[0], 1234);

    // Self-assignment, as v[i] = v[j] with i == j does it.
    const ConversionSettings& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.fixedMatrix, assigned.fixedBlock);
}

TEST(Records, OutputStrideRoundsRowsUpToFourBytes) {
    // Six 24-bit pixels take 18 bytes, padded to 20; at 48 bits the 36 bytes are already a
    // multiple of four.
    EXPECT_EQ(outputStride(6, 24), 20u);
    EXPECT_EQ(outputStride(6, 8), 8u);
    EXPECT_EQ(outputStride(6, 32), 24u);
    EXPECT_EQ(outputStride(6, 48), 36u);
    EXPECT_EQ(outputStride(1280, 24), 3840u);
}

}  // namespace
}  // namespace vobx

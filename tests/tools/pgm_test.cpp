// The PGM header parser: the forms a header may take and every way it can be wrong.

#include "tools/pgm.h"

#include <string>

#include <gtest/gtest.h>

#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

// Gives a view into the string's own buffer, so the string must outlive every use of the span; the
// case tables below keep their texts alive for the whole loop.
std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(PgmHeader, AcceptsTheFormsOfAHeader) {
    struct Case {
        std::string text;
        int width;
        int height;
        int maxval;
        std::size_t dataOffset;
    };
    // Offsets count from the first byte of the text. "P5 4 2 255\n" is 2 + 1 + 1 + 1 + 1 + 1 + 3 +
    // 1 = 11 bytes, so DATA starts at 11. Between fields a run such as "\r\n" counts as one gap,
    // but after the maxval a single byte is consumed.
    const Case cases[] = {
        {"P5 4 2 255\nDATA", 4, 2, 255, 11},
        {"P5\n640 480\n65535\n", 640, 480, 65535, 17},
        {"P5\t3\r\n2\t255 ", 3, 2, 255, 12},
        {"P5\n# made by hand\n4 2\n# another\n255\n", 4, 2, 255, 36},
        {"P5#comment right after the magic\n4 2 255\n", 4, 2, 255, 41},
        // One whitespace ends the header: a following newline is the first sample.
        {"P5 4 2 255\r\n", 4, 2, 255, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const PgmHeader h = parsePgmHeader(bytesOf(c.text));
        EXPECT_EQ(h.width, c.width);
        EXPECT_EQ(h.height, c.height);
        EXPECT_EQ(h.maxval, c.maxval);
        EXPECT_EQ(h.dataOffset, c.dataOffset);
    }
}

TEST(PgmHeader, RejectsWithAMessageNamingTheProblem) {
    struct Case {
        std::string text;
        std::string message;
    };
    // The rows follow the header from left to right: magic, truncation at each field, malformed
    // fields, then values that parse but cannot be used. "P54 2 255" has a good magic and fails at
    // the width, because the 4 is not set off from it.
    const Case cases[] = {
        {"", "not a binary PGM file"},
        {"P2 4 2 255\n", "not a binary PGM file"},
        {"P6 4 2 255\n", "not a binary PGM file"},
        {"P5", "truncated PGM header: no width"},
        {"P5 4", "truncated PGM header: no height"},
        {"P5 4 2 ", "truncated PGM header: no maxval"},
        {"P5 4 2 255", "truncated PGM header: no whitespace after the maxval"},
        {"P5 4 2 # comment", "truncated PGM header: no maxval"},
        {"P54 2 255\n", "malformed PGM header: expected the width"},
        {"P5 -4 2 255\n", "malformed PGM header: expected the width"},
        {"P5 4x 2 255\n", "malformed PGM header: expected the height"},
        {"P5 4 2 255x", "malformed PGM header: expected whitespace after the maxval"},
        {"P5 0 2 255\n", "PGM geometry 0 x 2 is empty"},
        {"P5 4 0 255\n", "PGM geometry 4 x 0 is empty"},
        {"P5 99999999999 2 255\n", "PGM width is out of range"},
        {"P5 4 2 1023\n", "PGM maxval 1023 is not supported"},
        {"P5 4 2 256\n", "PGM maxval 256 is not supported"},
        {"P5 4 2 0\n", "PGM maxval 0 is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            parsePgmHeader(bytesOf(c.text));
            ADD_FAILURE() << "accepted";
        } catch (const UsageError& e) {
            // Compares by substring, so the parser may add detail around the expected words. An
            // exception of another type is not caught here and fails the test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vobx::tools

/*
 * Reads the text header of a binary greymap and finds the offset of its first sample.
 * parsePgmHeader checks the magic, then drives a HeaderReader whose position only moves forward,
 * so width, height, maxval and the closing whitespace must be asked for in file order. Syntax
 * errors are thrown where they are met; an empty geometry or an unsupported maxval is refused once
 * the whole header has been read.
 */
#include "tools/pgm.h"

#include <cstdint>
#include <string>

#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

bool isSpace(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

class HeaderReader {
  public:
    explicit HeaderReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    // Whitespace and comments ("#" to the end of the line) between header fields.
    void skipSeparators() {
        while (pos_ < bytes_.size()) {
            if (bytes_[pos_] == '#') {
                // Stops on the line end itself, which the next turn of the outer loop skips as
                // whitespace.
                while (pos_ < bytes_.size() && bytes_[pos_] != '\n' && bytes_[pos_] != '\r') {
                    ++pos_;
                }
            } else if (isSpace(bytes_[pos_])) {
                ++pos_;
            } else {
                return;
            }
        }
    }

    // A decimal field after at least one separator.
    long long number(const char* what) {
        const std::size_t start = pos_;
        skipSeparators();
        if (pos_ == bytes_.size()) {
            throw UsageError("truncated PGM header: no " + std::string(what));
        }
        // An unmoved position means that no separator came first, as in "P5640", where the width
        // touches the magic.
        if (pos_ == start || bytes_[pos_] < '0' || bytes_[pos_] > '9') {
            throw UsageError("malformed PGM header: expected the " + std::string(what));
        }
        long long value = 0;
        while (pos_ < bytes_.size() && bytes_[pos_] >= '0' && bytes_[pos_] <= '9') {
            value = value * 10 + (bytes_[pos_++] - '0');
            // Tested after each digit: the value before a step is at most 2147483647, so times ten
            // plus nine stays far inside long long however many digits follow.
            if (value > 0x7FFFFFFF) {
                throw UsageError("PGM " + std::string(what) + " is out of range");
            }
        }
        return value;
    }

    // The single whitespace character that ends the header.
    std::size_t endOfHeader() {
        if (pos_ == bytes_.size()) {
            throw UsageError("truncated PGM header: no whitespace after the maxval");
        }
        if (!isSpace(bytes_[pos_])) {
            throw UsageError("malformed PGM header: expected whitespace after the maxval");
        }
        // Just one whitespace byte is passed over, because the next byte is already a sample and
        // may itself have the value of a space or newline. In "P5\n4 2\n255\n" the last newline is
        // at offset 10, so the samples begin at 11.
        return pos_ + 1;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 2;  // after the magic
};

}  // namespace

PgmHeader parsePgmHeader(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5') {
        throw UsageError("not a binary PGM file (it does not begin with \"P5\")");
    }
    HeaderReader reader(bytes);
    PgmHeader header;
    const long long width = reader.number("width");
    const long long height = reader.number("height");
    const long long maxval = reader.number("maxval");
    header.dataOffset = reader.endOfHeader();
    if (width == 0 || height == 0) {
        throw UsageError("PGM geometry " + std::to_string(width) + " x " + std::to_string(height) +
                         " is empty");
    }
    if (maxval != 255 && maxval != 65535) {
        throw UsageError("PGM maxval " + std::to_string(maxval) +
                         " is not supported: use 255 (8-bit samples) or 65535 (16-bit)");
    }
    // number() capped each value at 2147483647, so the casts to int lose nothing.
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    header.maxval = static_cast<int>(maxval);
    return header;
}

}  // namespace vobx::tools

/*
 * Turns command-line text and the text of a reference file into numbers, corner points and Lab
 * values, and throws UsageError on input that does not fit instead of filling in a default.
 * parseCorners and parseReference both hand their pieces to parseNumbers. They catch its error and
 * throw it again with the flag, or the file name and line, in front, so the message says where the
 * bad part stood. Nothing is kept between calls.
 */
#include "tools/calibrate_inputs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <sstream>

#include "tools/tool_errors.h"

namespace vobx::tools {

// n separators make n + 1 parts, and an empty part is an error. So "1, 2" gives two values, while
// "1,2," throws on the empty part after the last comma, as empty text does.
std::vector<double> parseNumbers(std::string_view text, char separator) {
    std::vector<double> values;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // At the last part end is npos; the count is then far too large and substr cuts it to what
        // is left.
        std::string_view part = text.substr(start, end - start);
        // isspace is undefined for negative char values, hence the cast to unsigned char.
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) {
            part.remove_prefix(1);
        }
        while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) {
            part.remove_suffix(1);
        }
        double v = 0;
        const auto [stop, error] = std::from_chars(part.data(), part.data() + part.size(), v);
        // The stop check refuses trailing characters, as in "1.5x". from_chars accepts "inf" and
        // "nan", so finiteness needs its own test.
        if (part.empty() || error != std::errc{} || stop != part.data() + part.size() ||
            !std::isfinite(v)) {
            throw UsageError("'" + std::string(part) + "' is not a finite number");
        }
        values.push_back(v);
        if (end == std::string_view::npos) {
            return values;
        }
        start = end + 1;
    }
}

std::array<Point, 4> parseCorners(const std::string& flag, const std::string& text) {
    std::vector<double> v;
    try {
        v = parseNumbers(text, ',');
    } catch (const UsageError& e) {
        throw UsageError(flag + " '" + text + "': " + e.what());
    }
    if (v.size() != 8) {
        throw UsageError(flag + " '" + text + "': " + std::to_string(v.size()) +
                         " values, 8 needed (X1,Y1,...,X4,Y4)");
    }
    return {Point{v[0], v[1]}, Point{v[2], v[3]}, Point{v[4], v[5]}, Point{v[6], v[7]}};
}

std::array<Lab, kChartPatches> parseReference(std::string_view text, const std::string& name) {
    std::istringstream lines{std::string(text)};
    std::array<Lab, kChartPatches> lab{};
    int count = 0;
    int lineNumber = 0;
    for (std::string line; std::getline(lines, line);) {
        ++lineNumber;
        // Without a '#' find returns npos and the whole line stays.
        line = line.substr(0, line.find('#'));
        std::replace(line.begin(), line.end(), '\t', ' ');
        std::istringstream words(line);
        std::vector<std::string> parts;
        for (std::string w; words >> w;) {
            parts.push_back(w);
        }
        if (parts.empty()) {
            continue;
        }
        const std::string where = "--reference '" + name + "' line " + std::to_string(lineNumber);
        if (parts.size() != 3) {
            throw UsageError(where + ": " + std::to_string(parts.size()) +
                             " values, 3 needed (L* a* b*)");
        }
        // Checked before the store below, so a surplus line throws instead of writing past the end
        // of lab.
        if (count == kChartPatches) {
            throw UsageError(where + ": more than " + std::to_string(kChartPatches) + " patches");
        }
        double v[3];
        for (int k = 0; k < 3; ++k) {
            const std::vector<double> number = [&] {
                try {
                    return parseNumbers(parts[k], ',');
                } catch (const UsageError& e) {
                    throw UsageError(where + ": " + e.what());
                }
            }();
            // The comma is parseNumbers' separator here, so a word such as "1,2" parses without
            // error into two values and has to be refused by count.
            if (number.size() != 1) {
                throw UsageError(where + ": '" + parts[k] + "' is not one number");
            }
            v[k] = number[0];
        }
        lab[count++] = {v[0], v[1], v[2]};
    }
    if (count != kChartPatches) {
        throw UsageError("--reference '" + name + "' holds " + std::to_string(count) +
                         " patches, " + std::to_string(kChartPatches) + " needed");
    }
    return lab;
}

}  // namespace vobx::tools

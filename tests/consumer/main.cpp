// Converts a flat 4 x 2 mosaic through the installed library and checks one pixel.
#include <vobx/vobx.h>

#include <cstdio>
#include <vector>

int main() {
    vobx::RawFrameFormat format{};
    format.width = 4;
    format.height = 2;
    vobx::ConversionSettings settings;
    settings.demosaicMethod = 1;
    settings.correctionMatrix = 0;
    std::vector<unsigned char> input(8, 77);
    std::vector<unsigned char> output(vobx::outputStride(4, 24) * 2, 0);
    if (vobx::ConvertRawFrame(output.data(), input.data(), 24, format, settings) != 1 ||
        output[0] != 77 || output[1] != 77 || output[2] != 77) {
        std::puts("conversion failed");
        return 1;
    }
    std::puts("converted");
    return 0;
}

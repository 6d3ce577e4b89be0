// The program run in-process: what each command line writes, its exit status and its
// message, and that a failed run never leaves a file behind or touches an existing one.

#include "tools/cli.h"

#include <vobx/vobx.h>
#include <CLI/CLI.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "conversion/mosaic_codes.h"
#include "tools/raw_samples.h"
#include "tools/settings_options.h"
#include "tools/test_chart.h"

namespace vobx::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Compares what a command line produces, byte for byte, with bytes from a direct ConvertRawFrame
// call, from a second run or worked out by hand. The fixture gives each test an empty folder; a
// test puts its input files there, calls run and then inspects the exit status, the captured
// streams and the files left behind. The streams hold the last run only, so messages have to be
// checked before the next one. Status 0 is success, 1 an output that cannot be written, 2 bad
// usage or input, and 3 a combination the core refuses.
class Cli : public testing::Test {
  protected:
    void SetUp() override {
        // Unique per process: builds of other configurations may run the same test at once.
        dir_ = fs::path(testing::TempDir()) /
               ("vobx_cli_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder of the same name can survive a killed run whose process id comes round again.
        // Its files would upset the tests that compare the complete folder listing, so the folder
        // is emptied before it is created.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    // GoogleTest calls this after a failed ASSERT too, so an aborted test leaves no folder. The
    // output made read-only by one test goes as well, because on POSIX deleting a file needs write
    // permission on its folder, not on the file.
    void TearDown() override { fs::remove_all(dir_); }

    // Runs `vobx ARGS`; names starting with "@" are files in the test folder.
    int run(std::vector<std::string> args) {
        // Command-line parsing takes the first entry as the program name, so the real arguments
        // start at index 1.
        std::vector<std::string> argv = {"vobx"};
        for (std::string& a : args) {
            // With "@out.raw" the marker is dropped and the path becomes dir_/out.raw; an argument
            // without it goes through unchanged. The marker is recognised only at the start of an
            // argument.
            argv.push_back(a.starts_with("@") ? (dir_ / a.substr(1)).string() : a);
        }
        // The pointers are collected in a second loop, once argv has its final size. Taken while
        // argv still grew, they could dangle: a reallocation moves the strings, and a short string
        // keeps its characters inside the object.
        std::vector<const char*> pointers;
        for (const std::string& a : argv) {
            pointers.push_back(a.c_str());
        }
        // Without the reset, a message from an earlier command in the same test could satisfy a
        // later search.
        out_.str("");
        err_.str("");
        return runCli(static_cast<int>(pointers.size()), pointers.data(), out_, err_);
    }

    fs::path file(const std::string& name) const { return dir_ / name; }

    // Replaces any earlier content. The stream closes when the function returns, so a following
    // run sees the complete file.
    void write(const std::string& name, const Bytes& bytes) const {
        std::ofstream f(file(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    // Takes the characters as raw bytes with no terminating zero, so file sizes in the tests are
    // exactly the string lengths.
    void write(const std::string& name, const std::string& text) const {
        write(name, Bytes(text.begin(), text.end()));
    }

    // A file that cannot be opened reads as empty instead of failing. A comparison of two missing
    // files would therefore pass, which is why the tests assert the run's success, or compare with
    // known content.
    Bytes read(const std::string& name) const {
        std::ifstream f(file(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    // Lists everything in the folder, so a forgotten temporary file shows up as an extra name.
    // Directory order is unspecified, hence the sort before comparing.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

// Raw output keeps the buffer as it is: rows padded to 4 bytes, padding as prefilled.
TEST_F(Cli, RawOutputIsTheBufferWithItsPadding) {
    ASSERT_EQ(
        run({"convert", "--width", "6", "--height", "4", "--prefill", "0xAB", "-o", "@out.raw"}), 0)
        << err_.str();
    // Six pixels at the default 24 bits take 18 bytes, and the row is padded to 20. Bytes 18 and
    // 19 of each row are thus padding and must still hold the prefill value.
    const Bytes out = read("out.raw");
    ASSERT_EQ(out.size(), 4u * 20u);
    for (std::size_t row = 0; row < 4; ++row) {
        EXPECT_EQ(out[row * 20 + 18], 0xAB) << row;
        EXPECT_EQ(out[row * 20 + 19], 0xAB) << row;
    }
    EXPECT_EQ(err_.str(), "");
}

// The chart written by the program is the chart frame converted by the core.
TEST_F(Cli, ChartMatchesADirectConversion) {
    for (const char* code : {"GRBG", "BGBG", "Intr"}) {
        for (const char* pf : {"8", "16le", "12p"}) {
            SCOPED_TRACE(std::string(code) + " " + pf);
            ASSERT_EQ(
                run({"convert", "--width", "64", "--height", "32", "--code", code, "--pixel-format",
                     pf, "--depth", "32", "--flip-x", "--bottom-up", "-o", "@out.raw"}),
                0)
                << err_.str();
            // The pointer is used without a null check because the run above has already accepted
            // the same code.
            const MosaicCode* c = findMosaicCode(code);
            RawFrameFormat f{};
            f.width = 64;
            f.height = 32;
            f.firstRowBlue = c->firstRowBlue;
            f.firstPixelGreen = c->firstPixelGreen;
            f.monochrome = c->monochrome;
            f.interlaced = c->interlaced;
            f.bottomUp = 1;
            f.pixelFormat = *pixelFormatFromName(pf);
            // The command line names neither matrix nor method, so this record spells out what the
            // program must use by default: no colour matrix and method 1. If a default of the
            // program changes, this has to change with it.
            ConversionSettings s;
            s.correctionMatrix = 0;
            s.demosaicMethod = 1;
            s.flipX = 1;
            // Starts from zeros so that bytes the core leaves untouched, if any, compare equal to
            // the program's output without --prefill.
            Bytes expected(*imageBytes(64, 32, 32), 0);
            ASSERT_EQ(ConvertRawFrame(expected.data(), chartFrame(f).data(), 32, f, s), 1);
            EXPECT_EQ(read("out.raw"), expected);
        }
    }
}

// Every worker count gives the bytes of one thread, on frames the workers share.
TEST_F(Cli, ThreadsGiveTheBytesOfOneThread) {
    for (const char* method : {"2", "3", "8"}) {
        SCOPED_TRACE(method);
        // 482 rows divide evenly by neither 3 nor 8 (482 = 3 x 160 + 2 = 8 x 60 + 2), so equal
        // shares are impossible. The vertical flip and the colour matrix are on, so the comparison
        // covers them too.
        const std::vector<std::string> common = {
            "convert",  "--width",        "640", "--height", "482", "--method", method,
            "--flip-y", "--matrix-index", "2",   "--depth",  "32"};
        std::vector<std::string> one = common;
        one.insert(one.end(), {"--threads", "1", "-o", "@one.raw"});
        ASSERT_EQ(run(one), 0) << err_.str();
        for (const char* threads : {"3", "8"}) {
            std::vector<std::string> many = common;
            many.insert(many.end(), {"--threads", threads, "-o", "@many.raw"});
            // many.raw is reused for both worker counts. Stopping at a failed run keeps the
            // comparison from passing on the file of the previous count.
            ASSERT_EQ(run(many), 0) << err_.str();
            EXPECT_EQ(read("many.raw"), read("one.raw")) << threads;
        }
    }
}

// A raw file may be longer than one frame; only the first frame is converted.
TEST_F(Cli, RawInputLongerThanAFrame) {
    // Two bytes for each of 8 x 4 samples, 64 in all. Multiples of 7 modulo 256 do not repeat
    // within 64 steps, so a swapped or misplaced byte changes the result.
    Bytes frame(8 * 4 * 2);
    for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = static_cast<std::uint8_t>(i * 7);
    }
    // The surplus is 0xFF, a value that appears nowhere in the frame (7 x i first reaches 255
    // modulo 256 at i = 73), so surplus bytes read as samples would show.
    Bytes longer(frame.size() + 100, 0xFF);
    std::copy(frame.begin(), frame.end(), longer.begin());
    write("in.raw", longer);
    ASSERT_EQ(run({"convert", "@in.raw", "--width", "8", "--height", "4", "--pixel-format", "16be",
                   "--code", "MONO", "--depth", "48", "-o", "@out.raw"}),
              0)
        << err_.str();
    const Bytes out = read("out.raw");
    ASSERT_EQ(out.size(), 4u * 48u);
    // Monochrome 48-bit: three little-endian copies of the big-endian sample, bottom-up.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            // For x = 1, y = 0 the sample starts at input byte 2 and its pixel at output byte 3 x
            // 48 + 6 = 150. Output byte 150 must then equal input byte 3, the low one, and byte
            // 151 input byte 2.
            const std::size_t in = (static_cast<std::size_t>(y) * 8 + x) * 2;
            const std::size_t at = static_cast<std::size_t>(3 - y) * 48 + x * 6;
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(out[at + 2 * c], frame[in + 1]) << x << "," << y;
                EXPECT_EQ(out[at + 2 * c + 1], frame[in]) << x << "," << y;
            }
        }
    }
}

// No case needs --width or --height, because the header supplies them; options that agree with the
// header are accepted. The two header spellings cover single spaces, line breaks and a comment
// line, and the last case appends a whole second frame.
TEST_F(Cli, PgmBringsItsGeometryAndSampleSize) {
    struct Case {
        const char* header;
        int bytesPerSample;
        std::vector<std::string> flags;
        std::string trailer;  // bytes after the first frame are ignored
    };
    const Case cases[] = {
        {"P5 6 2 255\n", 1, {}, ""},
        {"P5\n# sixteen bits\n6 2\n65535\n", 2, {"--pixel-format", "16be"}, ""},
        {"P5 6 2 255\n", 1, {"--width", "6", "--height", "2"}, ""},
        {"P5 6 2 255\n", 1, {}, "P5 6 2 255\n" + std::string(12, '\xFF')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        std::string pgm = c.header;
        // Sample k has the value 16 x k, in both of its bytes when it is two bytes wide: sample 1
        // is 16 or 0x1010. Reduced to 8 bits both give 16, so one expected picture serves all the
        // cases.
        for (int i = 0; i < 12 * c.bytesPerSample; ++i) {
            pgm += static_cast<char>(16 * (i / c.bytesPerSample));  // high byte first
        }
        write("in.pgm", pgm + c.trailer);
        std::vector<std::string> args = {"convert", "@in.pgm", "--code", "MONO",
                                         "--depth", "8",       "-o",     "@out.raw"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(run(args), 0) << err_.str();
        // 8-bit grey, stride 8: the picture's top row lands in the last buffer row.
        const Bytes expected = {96, 112, 128, 144, 160, 176, 0, 0, 0, 16, 32, 48, 64, 80, 0, 0};
        EXPECT_EQ(read("out.raw"), expected);
    }
}

// Exit status 2, a message naming the problem, and no output file.
TEST_F(Cli, UsageErrorsAndBadInput) {
    // Serves three cases: 1000 bytes are too few for the default 1280 x 1024 frame, too few for 32
    // x 32 packed samples (1024 x 1.5 = 1536 bytes) and too many for a tone table.
    write("short.raw", Bytes(1000, 1));
    write("bad_maxval.pgm", std::string("P5 4 2 1023\n") + std::string(16, 'x'));
    write("truncated.pgm", std::string("P5 4 2"));
    write("short.pgm", std::string("P5 4 2 255\n") + std::string(5, 'x'));
    write("wide.pgm", std::string("P5 4 2 255\n") + std::string(8, 'x'));
    // A folder with an accepted extension gets past the check of the name, so the error has to
    // come from reading it.
    fs::create_directory(file("folder.raw"));
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each message is a fragment to be found in the error text. The overflow cases test separate
    // limits: 65536 x 65536 already exceeds 2147483647 as 8-bit input, whereas 20000 x 20000 at
    // two bytes a sample is 800000000 and fits, and only its 48-bit image, 2400000000 bytes, does
    // not. Width 0640 must be refused, not taken as 640 or as octal 416.
    const Case cases[] = {
        {{"convert", "--code", "RGBX"}, "unknown mosaic code 'RGBX' (known codes: RGGB GRBG"},
        {{"convert", "--code", "grbg"}, "unknown mosaic code 'grbg'"},
        {{"convert", "--pixel-format", "12"}, "unknown pixel format '12'"},
        {{"convert", "--depth", "16"}, "--depth"},
        {{"convert", "--prefill", "256"}, "--prefill"},
        {{"convert", "--threads", "0"}, "--threads"},
        {{"convert", "--width", "0640"}, "decimal or as 0x hexadecimal"},
        {{"convert", "--width", "many"}, "--width"},
        {{"convert", "--width", "0"}, "geometry 0 x 1024: width and height must be positive"},
        {{"convert", "--height", "-2"}, "geometry 1280 x -2: width and height must be positive"},
        {{"convert", "--width", "65536", "--height", "65536"},
         "geometry 65536 x 65536 overflows: a frame of 8-bit samples would exceed 2147483647"},
        {{"convert", "--width", "20000", "--height", "20000", "--depth", "48", "--pixel-format",
          "16le"},
         "geometry 20000 x 20000 overflows: a 48-bit image would exceed 2147483647"},
        {{"convert", "@short.raw"},
         "holds 1000 bytes, shorter than one 1280 x 1024 frame of 8-bit samples (1310720 bytes)"},
        {{"convert", "@short.raw", "--width", "32", "--height", "32", "--pixel-format", "12p"},
         "holds 1000 bytes, shorter than one 32 x 32 frame of 12-bit packed samples (1536"},
        {{"convert", "@absent.raw"}, "cannot read '"},
        {{"convert", "@absent.raw"}, "absent.raw': No such file or directory"},
        {{"convert", "@absent.pgm"}, "vobx convert: cannot read '"},
        {{"convert", "@folder.raw"}, "folder.raw': Is a directory"},
        {{"convert", "@bad_maxval.pgm"}, "PGM maxval 1023 is not supported"},
        {{"convert", "@truncated.pgm"}, "truncated PGM header"},
        {{"convert", "@short.pgm"},
         "holds 5 bytes of samples, shorter than one 4 x 2 frame of 8-bit samples (8 bytes)"},
        // Only the options given are named; one left at its default said nothing.
        {{"convert", "@wide.pgm", "--width", "6"}, "is 4 x 2, not the width 6 given by --width\n"},
        {{"convert", "@wide.pgm", "--height", "3"},
         "is 4 x 2, not the height 3 given by --height\n"},
        {{"convert", "@wide.pgm", "--width", "4", "--height", "3"},
         "is 4 x 2, not the 4 x 3 given by --width and --height\n"},
        {{"convert", "@wide.pgm", "--pixel-format", "16le"},
         "holds 8-bit samples (PGM maxval 255), not --pixel-format 16le"},
        {{"convert", "--pixel-format", "16le", "--depth", "48", "-o", "@out.bmp"},
         "a .bmp file cannot hold 48-bit output"},
        {{"convert", "-o", "@out.jpg"}, "must end in .png, .bmp or .raw"},
        {{"convert", "--gamma", "0"}, "--gamma '0': gamma must be above 0"},
        {{"convert", "--custom-matrix", "1,2"}, "--custom-matrix '1,2': 2 values, 12 needed"},
        {{"convert", "--hue", "north"}, "--hue 'north': 'north' is not a number"},
        {{"convert", "--matrix-index", "0", "--hue", "5"},
         "vobx convert: --matrix-index 0 applies no colour matrix: --hue would have no effect"},
        {{"convert", "--code", "MONO", "--saturation", "0"},
         "a monochrome frame has no colours to correct: --saturation"},
        {{"convert", "--white", "1,1,1", "--saturation", "0"}, "--white needs both saturations"},
        {{"convert", "--tone-table", "@short.raw"},
         "short.raw' holds more than 268 bytes: a tone table is 256 bytes"},
        {{"convert"}, "--output is required"},
        {{}, "A subcommand is required"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // A case without its own -o gets a valid one, so that the missing output is not the error
        // reported. Left alone are the empty command line and the bare "convert", which test
        // exactly what is missing.
        const bool hasOutput = std::find(args.begin(), args.end(), "-o") != args.end();
        if (!hasOutput && !args.empty() && args != std::vector<std::string>{"convert"}) {
            args.insert(args.end(), {"-o", "@out.png"});
        }
        std::string line;
        for (const std::string& a : args) {
            line += " " + a;
        }
        SCOPED_TRACE(line);
        EXPECT_EQ(run(args), 2);
        EXPECT_NE(err_.str().find(c.message), std::string::npos) << err_.str();
        // The input files share the folder, so a full listing would not do here. These three names
        // are the outputs that the cases ask for.
        EXPECT_FALSE(fs::exists(file("out.png")));
        EXPECT_FALSE(fs::exists(file("out.bmp")));
        EXPECT_FALSE(fs::exists(file("out.jpg")));
    }
}

// Exit status 3 when the core refuses, with the combination named; an existing output
// keeps its content.
TEST_F(Cli, RefusedCombinations) {
    const std::string previous = "previous content";
    write("out.png", previous);
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case changes only the flags it names; the rest of the message shows the defaults GRBG,
    // pixel format 8, method 1, depth 24 and 1280 x 1024. Some messages stop early because only a
    // fragment is searched for.
    const Case cases[] = {
        {{"--method", "7"}, "code GRBG, pixel format 8, method 7, depth 24, 1280 x 1024"},
        {{"--method", "-1"}, "code GRBG, pixel format 8, method -1"},
        {{"--depth", "8"}, "code GRBG, pixel format 8, method 1, depth 8"},
        {{"--depth", "48"}, "code GRBG, pixel format 8, method 1, depth 48"},
        {{"--depth", "48", "--pixel-format", "12p", "--code", "MONO"},
         "code MONO, pixel format 12p, method 1, depth 48"},
        {{"--width", "7", "--height", "4"}, "code GRBG, pixel format 8, method 1, depth 24, 7 x 4"},
        {{"--width", "8", "--height", "3", "--code", "Intr"}, "code Intr, pixel format 8"},
        // The fast method needs at least 4 x 2.
        {{"--width", "2", "--height", "2"}, "code GRBG, pixel format 8, method 1, depth 24, 2 x 2"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"convert", "-o", "@out.png"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.message);
        EXPECT_EQ(run(args), 3);
        EXPECT_NE(err_.str().find("the conversion refuses this combination: " + c.message),
                  std::string::npos)
            << err_.str();
        // Checked after every refusal, so the case that damaged the file is the one reported.
        EXPECT_EQ(read("out.png"), Bytes(previous.begin(), previous.end()));
    }
    // Nothing but the old output may remain, so a refused run must not leave a temporary file
    // either.
    EXPECT_EQ(entries(), std::vector<std::string>{"out.png"});
}

// The colour and tone flags: the program converts with the record buildSettings makes.
TEST_F(Cli, ColourAndToneFlagsReachTheConversion) {
    struct Case {
        std::vector<std::string> flags;
        const char* pixelFormat;
        int depth;
    };
    const Case cases[] = {
        {{"--hue", "120", "--gamma", "200"}, "8", 24},
        {{"--white", "1,0.85,0.6", "--contrast", "150"}, "16le", 48},
        {{"--sat-u", "0.5", "--matrix-index", "15", "--brightness", "-2000"}, "16be", 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.flags));
        std::vector<std::string> args = {"convert",     "--width", "32",
                                         "--height",    "16",      "--pixel-format",
                                         c.pixelFormat, "--depth", std::to_string(c.depth),
                                         "-o",          "@out.raw"};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        ASSERT_EQ(run(args), 0) << err_.str();

        RawFrameFormat f{};
        f.width = 32;
        f.height = 16;
        // In GRBG the first pixel is green and its row holds red, so firstRowBlue stays 0.
        f.firstPixelGreen = 1;  // GRBG
        f.pixelFormat = *pixelFormatFromName(c.pixelFormat);
        // The flags are parsed a second time, by a bare parser that knows the settings options
        // only. Its record drives the direct conversion, so the test shows that the program passes
        // the settings on, not that their values are right.
        CLI::App app;
        SettingsOptions options;
        addSettingsOptions(app, options);
        // The pointers refer to the strings in the case itself, which outlive the parse.
        std::vector<const char*> argv = {"vobx"};
        for (const std::string& flag : c.flags) {
            argv.push_back(flag.c_str());
        }
        app.parse(static_cast<int>(argv.size()), argv.data());
        const BuiltSettings built = buildSettings(options, f);
        Bytes expected(*imageBytes(32, 16, c.depth), 0);
        ASSERT_EQ(
            ConvertRawFrame(expected.data(), chartFrame(f).data(), c.depth, f, built.settings), 1);
        EXPECT_EQ(read("out.raw"), expected);
        // Guards against an empty success: if the flags did nothing, the program and the direct
        // conversion would still agree. The same frame with default settings must therefore come
        // out different.
        Bytes plain(expected.size(), 0);
        ASSERT_EQ(ConvertRawFrame(plain.data(), chartFrame(f).data(), c.depth, f,
                                  buildSettings(SettingsOptions{}, f).settings),
                  1);
        EXPECT_NE(plain, expected);
    }
}

// Saturation 0 leaves every pixel grey; the chart itself is not.
TEST_F(Cli, SaturationZeroIsGrey) {
    const auto greyPixels = [](const Bytes& image) {
        std::size_t grey = 0;
        for (std::size_t row = 0; row < 16; ++row) {
            for (std::size_t x = 0; x < 32; ++x) {
                // At 24 bits a row of 32 pixels is 96 bytes, a multiple of 4, so there is no
                // padding to skip.
                const std::uint8_t* p = &image[row * 96 + x * 3];
                grey += p[0] == p[1] && p[1] == p[2] ? 1 : 0;
            }
        }
        return grey;
    };
    const std::vector<std::string> args = {"convert", "--width", "32",      "--height",
                                           "16",      "-o",      "@out.raw"};
    ASSERT_EQ(run(args), 0) << err_.str();
    // Fewer than 256 of the 512 pixels may be grey without the flag. On a chart that was grey
    // already, the check after --saturation 0 would prove nothing.
    EXPECT_LT(greyPixels(read("out.raw")), 32u * 16u / 2);
    std::vector<std::string> grey = args;
    grey.insert(grey.end(), {"--saturation", "0"});
    ASSERT_EQ(run(grey), 0) << err_.str();
    EXPECT_EQ(greyPixels(read("out.raw")), 32u * 16u);
}

TEST_F(Cli, UnwritableOutputIsItsOwnFailure) {
    // The parent folder does not exist. The program must report that and not create it, and the
    // empty listing below confirms this.
    EXPECT_EQ(run({"convert", "--width", "8", "--height", "4", "-o", "@missing/out.png"}), 1);
    EXPECT_NE(err_.str().find("cannot create a file in"), std::string::npos) << err_.str();
    EXPECT_EQ(entries(), std::vector<std::string>{});
}

TEST_F(Cli, ReadOnlyOutputNeedsForceAndKeepsItsMode) {
    const std::vector<std::string> args = {"convert", "--width", "8",       "--height",
                                           "4",       "-o",      "@out.raw"};
    write("out.raw", std::string("old"));
    ASSERT_EQ(chmod(file("out.raw").c_str(), 0440), 0);
    EXPECT_EQ(run(args), 1);
    // Compared as a whole, not searched, so any additional output would fail the test as well.
    EXPECT_EQ(err_.str(), "vobx convert: cannot write '" + file("out.raw").string() +
                              "': the file is read-only (--force replaces it)\n");
    EXPECT_EQ(read("out.raw"), (Bytes{'o', 'l', 'd'}));
    std::vector<std::string> forced = args;
    forced.push_back("--force");
    ASSERT_EQ(run(forced), 0) << err_.str();
    // Eight 24-bit pixels fill 24 bytes without padding, so four rows make 96. The size shows that
    // the three old bytes were replaced.
    EXPECT_EQ(read("out.raw").size(), 4u * 24u);
    struct stat st {};
    ASSERT_EQ(stat(file("out.raw").c_str(), &st), 0);
    // The mask drops the file-type bits that stat also returns. Replacing the file must carry over
    // the old mode, not apply the default for new files.
    EXPECT_EQ(st.st_mode & 0777, 0440u);
    EXPECT_EQ(entries(), std::vector<std::string>{"out.raw"});
}

TEST_F(Cli, HelpNamesEveryFlag) {
    // Help must succeed although --output is absent, which is otherwise an error with status 2.
    // The text is expected on the normal output stream, and the list holds phrases of the
    // explanations besides the flag names.
    EXPECT_EQ(run({"convert", "--help"}), 0);
    for (const char* flag : {"--width",         "--height",
                             "--code",          "--pixel-format",
                             "--method",        "--depth",
                             "--flip-x",        "--flip-y",
                             "--bottom-up",     "--prefill",
                             "--threads",       "--output",
                             "INPUT",           "--matrix-index",
                             "--custom-matrix", "--saturation",
                             "--sat-u",         "--sat-v",
                             "--hue",           "--gain",
                             "--wb-u",          "--wb-v",
                             "--white",         "--gamma",
                             "--contrast",      "--brightness",
                             "--tone-table",    "falls back to slot 1 and then to the identity",
                             "selects 14",      "applies with --matrix-index 15 or 16 only",
                             "--force",         "even when it is read-only"}) {
        EXPECT_NE(out_.str().find(flag), std::string::npos) << flag;
    }
}

}  // namespace
}  // namespace vobx::tools

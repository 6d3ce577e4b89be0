// The output file as the program writes it: replaced whole or left alone, even when the
// writing process is killed; read-only files, modes and symbolic links. Every case runs
// on both roads: the unnamed temporary and the named one removed on signals.

#include "tools/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tools/tool_errors.h"

namespace vobx::tools {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

mode_t currentUmask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

class OutputFileTest : public testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // Unique per process: builds of other configurations may run the same test at once.
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        dir_ =
            fs::path(testing::TempDir()) / ("vobx_output_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    OutputFileOptions options(bool replaceReadOnly = false) const {
        return {.replaceReadOnly = replaceReadOnly, .namedTemporary = GetParam()};
    }
    void put(const fs::path& target, const Bytes& bytes, bool replaceReadOnly = false) const {
        OutputFile file(target, options(replaceReadOnly));
        file.write(bytes);
        file.commit();
    }

    static Bytes contentOf(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> entries() const { return entries(dir_); }

    fs::path dir_;
};

INSTANTIATE_TEST_SUITE_P(Roads, OutputFileTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& road) {
                             return road.param ? "Named" : "Unnamed";
                         });

TEST_P(OutputFileTest, NewFileGetsThePlainModeAndAReplacedOneKeepsItsOwn) {
    const fs::path target = dir_ / "out.raw";
    // Larger than the write buffer, so both the buffered and the direct writes are used.
    Bytes big(3 << 20);
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<std::uint8_t>(i * 13 + i / 4093);
    }
    put(target, big);
    EXPECT_EQ(contentOf(target), big);
    EXPECT_EQ(modeOf(target), 0666 & ~currentUmask());
    for (mode_t mode : {0600, 0640, 0604, 0660, 0755}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        put(target, Bytes{1, 2, static_cast<std::uint8_t>(mode)});
        EXPECT_EQ(contentOf(target), (Bytes{1, 2, static_cast<std::uint8_t>(mode)}));
        EXPECT_EQ(modeOf(target), mode);
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"out.raw"});
}

TEST_P(OutputFileTest, ReadOnlyFileIsRefusedUnlessReplacingIsAsked) {
    const fs::path target = dir_ / "kept.png";
    put(target, Bytes{9, 9});
    for (mode_t mode : {0444, 0400, 0000}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(target.c_str(), mode), 0);
        try {
            OutputFile file(target, options());
            ADD_FAILURE() << "a read-only file was opened";
        } catch (const OutputError& e) {
            EXPECT_NE(std::string(e.what()).find("'" + target.string() + "'"), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
        }
        EXPECT_EQ(contentOf(target), (Bytes{9, 9}));
        EXPECT_EQ(modeOf(target), mode);
        put(target, Bytes{7}, true);
        EXPECT_EQ(contentOf(target), Bytes{7});
        EXPECT_EQ(modeOf(target), mode);
        ASSERT_EQ(chmod(target.c_str(), 0644), 0);
        put(target, Bytes{9, 9});
    }
    EXPECT_EQ(entries(), std::vector<std::string>{"kept.png"});
}

TEST_P(OutputFileTest, SymbolicLinksAreWrittenThrough) {
    fs::create_directory(dir_ / "real");
    put(dir_ / "real" / "file.png", Bytes{1});
    ASSERT_EQ(chmod((dir_ / "real" / "file.png").c_str(), 0640), 0);
    struct Case {
        const char* link;
        const char* to;     // as stored in the link
        const char* lands;  // the file that gets the content, below the test folder
    };
    const Case cases[] = {
        {"relative.png", "real/file.png", "real/file.png"},
        {"chain.png", "relative.png", "real/file.png"},
        {"real/up.png", "../absolute.png", "absolute.png"},  // dangling: created
        {"absolute.png", "", "real/file.png"},               // absolute path, filled in below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const fs::path link = dir_ / c.link;
        const fs::path to = *c.to ? fs::path(c.to) : dir_ / "real" / "file.png";
        if (!fs::is_symlink(link)) {
            if (fs::exists(link)) {
                fs::remove(link);
            }
            fs::create_symlink(to, link);
        }
        const Bytes content{static_cast<std::uint8_t>(c.link[0]), 42};
        put(link, content);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), to);
        EXPECT_EQ(contentOf(dir_ / c.lands), content);
    }
    EXPECT_EQ(modeOf(dir_ / "real" / "file.png"), 0640);
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"absolute.png", "chain.png", "real", "relative.png"}));
    EXPECT_EQ(entries(dir_ / "real"), (std::vector<std::string>{"file.png", "up.png"}));
    // A loop of links is no file.
    fs::create_symlink("loop_b.png", dir_ / "loop_a.png");
    fs::create_symlink("loop_a.png", dir_ / "loop_b.png");
    EXPECT_THROW(OutputFile(dir_ / "loop_a.png", options()), OutputError);
}

TEST_P(OutputFileTest, FailuresAndAbandonedFilesLeaveNothingBehind) {
    const fs::path folder = dir_ / "taken.png";
    fs::create_directory(folder);
    const fs::path fifo = dir_ / "pipe.raw";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const fs::path& target : {folder, dir_ / "no" / "such" / "folder.png", fifo}) {
        SCOPED_TRACE(target);
        EXPECT_THROW(put(target, Bytes(4096, 1)), OutputError);
    }
    const fs::path kept = dir_ / "kept.raw";
    put(kept, Bytes{5});
    {
        OutputFile abandoned(kept, options());
        abandoned.write(Bytes(3 << 20, 6));
    }
    EXPECT_EQ(contentOf(kept), Bytes{5});
    // A folder the program may not write to, where root may.
    if (geteuid() != 0) {
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::remove);
        EXPECT_THROW(put(dir_ / "new.png", Bytes{1}), OutputError);
        fs::permissions(dir_, fs::perms::owner_write, fs::perm_options::add);
    }
    EXPECT_TRUE(fs::is_empty(folder));
    EXPECT_EQ(entries(), (std::vector<std::string>{"kept.raw", "pipe.raw", "taken.png"}));
}

// A child writes part of the new content, tells the parent, and waits to be killed:
// whatever the signal, the folder then holds the old target and nothing else.
TEST_P(OutputFileTest, KilledWhileWritingLeavesOnlyTheOldTarget) {
    // The named road cannot act on SIGKILL; the unnamed one needs nothing done.
    std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR1};
    if (!GetParam()) {
        signals.push_back(SIGKILL);
    }
    const fs::path target = dir_ / "picture.png";
    put(target, Bytes{1, 2, 3});
    for (int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        int ready[2];
        int hold[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(hold), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            close(hold[1]);
            OutputFile file(target, options());
            file.write(Bytes(3 << 20, 0xAB));  // past the buffer: on disk
            const char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) {
                _exit(2);
            }
            char none;
            while (read(hold[0], &none, 1) < 0 && errno == EINTR) {
            }
            _exit(3);  // never reached: the parent kills first
        }
        close(ready[1]);
        close(hold[0]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        // While the child writes, the named road shows its hidden file and the unnamed
        // one shows nothing new.
        const std::size_t during = entries().size();
        EXPECT_EQ(during, GetParam() ? 2u : 1u);
        ASSERT_EQ(kill(child, signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(ready[0]);
        close(hold[1]);
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), signal);
        }
        EXPECT_EQ(entries(), std::vector<std::string>{"picture.png"});
        EXPECT_EQ(contentOf(target), (Bytes{1, 2, 3}));
    }
}

}  // namespace
}  // namespace vobx::tools

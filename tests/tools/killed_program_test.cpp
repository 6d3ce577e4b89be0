// The program itself killed while it writes a large picture over an existing one: the
// folder then holds the old picture, whole, and nothing else.

#include <dirent.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

class KilledProgram : public testing::Test {
  protected:
    void SetUp() override {
        // Unique per process: builds of other configurations may run the same test at once.
        dir_ = fs::path(testing::TempDir()) /
               ("vobx_killed_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        std::ofstream(target(), std::ios::binary) << "the old picture";
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path target() const { return dir_ / "picture.png"; }

    // Starts a conversion whose PNG encoding takes long enough to be caught in the act;
    // fileSizeLimit, when set, applies to the child alone.
    pid_t start(rlim_t fileSizeLimit = RLIM_INFINITY) const {
        const std::string output = target().string();
        const pid_t child = fork();
        if (child == 0) {
            if (fileSizeLimit != RLIM_INFINITY) {
                const rlimit limit{fileSizeLimit, fileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            execl(VOBX_PROGRAM, "vobx", "convert", "--width", "2400", "--height", "1800",
                  "--pixel-format", "16le", "--depth", "48", "--threads", "1", "-o", output.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        return child;
    }

    // True once the child holds a file of the test folder open with bytes written to
    // it: the output is being written. False if the child ended first.
    bool waitUntilWriting(pid_t child) const {
        const std::string fds = "/proc/" + std::to_string(child) + "/fd";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(child, nullptr, WNOHANG) != 0) {
                return false;
            }
            if (DIR* d = opendir(fds.c_str())) {
                bool writing = false;
                while (dirent* e = readdir(d)) {
                    char link[PATH_MAX] = {};
                    const std::string fd = fds + "/" + e->d_name;
                    if (readlink(fd.c_str(), link, sizeof link - 1) > 0 &&
                        std::string(link).starts_with(dir_.string() + "/") &&
                        position(child, e->d_name) > 0) {
                        writing = true;
                    }
                }
                closedir(d);
                if (writing) {
                    return true;
                }
            }
            sched_yield();
        }
        return false;
    }

    static long long position(pid_t child, const char* fd) {
        std::ifstream info("/proc/" + std::to_string(child) + "/fdinfo/" + fd);
        std::string key;
        long long pos = -1;
        info >> key >> pos;
        return key == "pos:" ? pos : -1;
    }

    void expectOnlyTheOldTarget() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) {
            names.push_back(e.path().filename().string());
        }
        EXPECT_EQ(names, std::vector<std::string>{"picture.png"});
        std::ifstream in(target(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old picture");
    }

    fs::path dir_;
};

TEST_F(KilledProgram, BySignalWhileWriting) {
    for (int signal : {SIGKILL, SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        const pid_t child = start();
        ASSERT_GT(child, 0);
        const bool writing = waitUntilWriting(child);
        if (writing) {
            ASSERT_EQ(kill(child, signal), 0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(writing) << "the program ended before it was seen writing: " << status;
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        expectOnlyTheOldTarget();
    }
}

TEST_F(KilledProgram, ByTheFileSizeLimit) {
    const pid_t child = start(1 << 20);
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    expectOnlyTheOldTarget();
}

}  // namespace

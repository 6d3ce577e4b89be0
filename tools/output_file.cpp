/*
 * Builds an output in a temporary beside its target and puts it in place with one rename, so the
 * target's name leads to the old content or the complete new one. The constructor follows links,
 * checks the target and opens the temporary; write() gathers bytes in a buffer that flush() hands
 * to writeAll(); commit() syncs the data and then renames. Errors in writing and committing go
 * through fail(), which discards the temporary before it throws. A named temporary also shares
 * process-wide state with a signal handler, so its name and the armed flag change while signals
 * are blocked.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

namespace vobx::tools {
namespace {

namespace fs = std::filesystem;

// 1 MiB. Smaller writes are gathered up to this size; a larger span bypasses the buffer.
constexpr std::size_t kBufferBytes = 1 << 20;

std::string systemError(int error) {
    return std::strerror(error);
}

// Every signal whose default action ends the process and that a handler can catch.
std::vector<int> terminatingSignals() {
    std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE,  SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS};
#ifdef SIGSTKFLT
    signals.push_back(SIGSTKFLT);
#endif
#ifdef SIGPWR
    signals.push_back(SIGPWR);
#endif
    // glibc works out SIGRTMIN and SIGRTMAX at run time, so these signals cannot stand in the list
    // above.
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) {
        signals.push_back(s);
    }
    return signals;
}

// The named temporary, for the signal handler; one at a time.
char gNamed[PATH_MAX];
// Set only once gNamed holds the whole path, so the handler does not unlink a half-copied name. It
// also makes a second output that needs a named temporary throw.
volatile std::sig_atomic_t gNamedArmed = 0;

// Limited to calls that are async-signal-safe, which is why the path sits in a fixed array and not
// in a string. Raising the signal again lets the parent process see the real cause of death.
extern "C" void removeNamedTemporary(int signal) {
    if (gNamedArmed) {
        unlink(gNamed);
    }
    // SA_RESETHAND has restored the default action and SA_NODEFER lets it through at once.
    raise(signal);
}

// Blocks every catchable signal while it lives, so that a name and the state that
// tracks it change together.
class SignalsBlocked {
  public:
    // The old mask is saved and put back rather than emptied, so the guards can nest: fail()
    // inside commit() creates a second one through discard().
    SignalsBlocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

  private:
    sigset_t old_;
};

// The handlers that remove the named temporary, installed while it exists. A signal
// the process ignores stays ignored.
class NamedTemporaryGuard {
  public:
    static void install() {
        for (int s : terminatingSignals()) {
            struct sigaction old {};
            // The current action is read before it is replaced; a SIGHUP ignored under nohup must
            // stay ignored.
            if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) {
                continue;
            }
            struct sigaction action {};
            action.sa_handler = removeNamedTemporary;
            action.sa_flags = SA_RESETHAND | SA_NODEFER;
            sigemptyset(&action.sa_mask);
            if (sigaction(s, &action, &old) == 0) {
                saved().push_back({s, old});
            }
        }
    }
    static void restore() {
        for (const auto& [s, old] : saved()) {
            sigaction(s, &old, nullptr);
        }
        // Emptying the list makes a further restore() do nothing.
        saved().clear();
    }

  private:
    static std::vector<std::pair<int, struct sigaction>>& saved() {
        static std::vector<std::pair<int, struct sigaction>> actions;
        return actions;
    }
};

// The file a write to path lands in: path with every symbolic link of its last
// component followed, as open() would.
fs::path throughLinks(const fs::path& path) {
    fs::path p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A missing file ends the walk without an error: a dangling link yields the name of the
        // file to create. Other failures are left to the constructor's stat().
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return p;
        }
        std::array<char, PATH_MAX> link{};
        const ssize_t n = readlink(p.c_str(), link.data(), link.size() - 1);
        if (n < 0) {
            throw OutputError("cannot read the link '" + p.string() + "': " + systemError(errno));
        }
        // readlink() writes no terminator, so the length comes from n. A relative link counts from
        // its own folder: out/a.png pointing to b.png gives out/b.png.
        const fs::path to(std::string(link.data(), static_cast<std::size_t>(n)));
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    throw OutputError("cannot write '" + path.string() + "': " + systemError(ELOOP));
}

// Target out.png with number 0x1a2b gives ".out.png.001a2b". The suffix has six digits for any
// number, and the constructor relies on that when it overwrites them with X's.
std::string hiddenName(const fs::path& target, unsigned number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%06x", number & 0xFFFFFF);
    // Appended piece by piece: GCC's -O3 restrict check misreads "." + string.
    std::string name(1, '.');
    name += target.filename().string();
    name += suffix;
    return name;
}

}  // namespace

OutputFile::OutputFile(const fs::path& path, OutputFileOptions options)
    : path_(path), target_(throughLinks(path)) {
    struct stat st {};
    if (stat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            throw OutputError("cannot write '" + path_.string() + "': " + systemError(EISDIR));
        }
        if (!S_ISREG(st.st_mode)) {
            throw OutputError("cannot write '" + path_.string() +
                              "': it is not a regular file, and only a file is replaced");
        }
        // The mode bits are tested too, because access() grants root writing even to a file of
        // mode 0444.
        const bool readOnly = (st.st_mode & 0222) == 0 || access(target_.c_str(), W_OK) != 0;
        if (readOnly && !options.replaceReadOnly) {
            throw ReadOnlyOutputError("cannot write '" + path_.string() +
                                      "': the file is read-only");
        }
        mode_ = st.st_mode & 07777;
    } else if (errno != ENOENT) {
        throw OutputError("cannot write '" + path_.string() + "': " + systemError(errno));
    } else {
        // The umask can only be read by setting it, so it is put back at once. With 022 a new file
        // gets 0644.
        const mode_t mask = umask(0);
        umask(mask);
        mode_ = 0666 & ~mask;
    }
    // The temporary must share the target's folder, since rename() cannot cross file systems.
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    if (!options.namedTemporary) {
        fd_ = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        // These three errors can mean that unnamed files are not supported here, so the named road
        // is tried; others are final.
        if (fd_ < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw OutputError("cannot create a file in '" + folder.string() +
                              "': " + systemError(errno));
        }
    }
    if (fd_ < 0) {
        if (gNamedArmed) {
            throw OutputError("cannot write '" + path_.string() +
                              "': another output is being written");
        }
        std::string name = (folder / hiddenName(target_, 0)).string();
        name.replace(name.size() - 6, 6, "XXXXXX");
        if (name.size() >= sizeof gNamed) {
            throw OutputError("cannot write '" + path_.string() +
                              "': " + systemError(ENAMETOOLONG));
        }
        // Handlers go in before the file exists, while the flag is still 0. Signals then wait
        // until the file, gNamed and named_ agree.
        NamedTemporaryGuard::install();
        const SignalsBlocked blocked;
        fd_ = mkostemp(name.data(), O_CLOEXEC);
        if (fd_ < 0) {
            // Saved first, as restoring the handlers may change errno.
            const int error = errno;
            NamedTemporaryGuard::restore();
            throw OutputError("cannot create a file in '" + folder.string() +
                              "': " + systemError(error));
        }
        std::memcpy(gNamed, name.c_str(), name.size() + 1);
        gNamedArmed = 1;
        named_ = name;
    }
    buffer_.reserve(kBufferBytes);
}

OutputFile::~OutputFile() {
    discard();
}

// Resets what it releases, so the destructor finds nothing to do after fail() or a successful
// commit().
void OutputFile::discard() noexcept {
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (!named_.empty()) {
        const SignalsBlocked blocked;
        unlink(named_.c_str());
        named_.clear();
        gNamedArmed = 0;
        NamedTemporaryGuard::restore();
    }
}

void OutputFile::fail(const std::string& what, int error) {
    discard();
    throw OutputError(what + " '" + path_.string() + "': " + systemError(error));
}

void OutputFile::write(std::span<const std::uint8_t> bytes) {
    if (buffer_.size() + bytes.size() <= kBufferBytes) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return;
    }
    // Older bytes go out first to keep the order. With 1,000,000 bytes held, a span of 100,000
    // passes the limit of 1,048,576: the buffer is written and the span starts the next one.
    flush();
    if (bytes.size() < kBufferBytes) {
        buffer_.assign(bytes.begin(), bytes.end());
        return;
    }
    writeAll(bytes);
}

void OutputFile::flush() {
    const std::vector<std::uint8_t> pending = std::move(buffer_);
    buffer_.clear();
    buffer_.reserve(kBufferBytes);
    writeAll(pending);
}

void OutputFile::writeAll(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("cannot write", errno);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void OutputFile::commit() {
    flush();
    // Syncing before the rename keeps a system crash from leaving the target's name on incomplete
    // data.
    if (fchmod(fd_, static_cast<mode_t>(mode_)) != 0 || fsync(fd_) != 0) {
        fail("cannot write", errno);
    }
    const fs::path folder = target_.has_parent_path() ? target_.parent_path() : ".";
    const SignalsBlocked blocked;
    if (named_.empty()) {
        // The unnamed file gets a hidden name only for the instant before the rename;
        // signals wait until it has the target's.
        std::random_device random;
        const std::string fdPath = "/proc/self/fd/" + std::to_string(fd_);
        for (int attempt = 0; attempt < 100 && named_.empty(); ++attempt) {
            const std::string name = (folder / hiddenName(target_, random())).string();
            // The first form needs a privilege that ordinary users lack; the second reaches the
            // same open file through /proc. linkat() refuses an existing name, so a clash draws
            // another random number, up to 100 times.
            if (linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0 ||
                (errno != EEXIST && linkat(AT_FDCWD, fdPath.c_str(), AT_FDCWD, name.c_str(),
                                           AT_SYMLINK_FOLLOW) == 0)) {
                named_ = name;
            } else if (errno != EEXIST) {
                fail("cannot write", errno);
            }
        }
        if (named_.empty()) {
            fail("cannot write", EEXIST);
        }
    }
    if (close(fd_) != 0) {
        // The descriptor is gone even when close() fails, so discard() must not close it again.
        fd_ = -1;
        fail("cannot write", errno);
    }
    fd_ = -1;
    // On failure named_ is still set, and fail() removes the temporary by it.
    if (rename(named_.c_str(), target_.c_str()) != 0) {
        fail("cannot replace", errno);
    }
    named_.clear();
    gNamedArmed = 0;
    NamedTemporaryGuard::restore();
}

void writeFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                         OutputFileOptions options) {
    OutputFile file(path, options);
    file.write(bytes);
    file.commit();
}

}  // namespace vobx::tools

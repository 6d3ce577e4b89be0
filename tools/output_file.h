#pragma once

// An output file that either gets its whole new content or keeps what it held, whatever
// ends the program: the content goes to an unnamed file in the target's folder that
// only takes the target's name once complete. Where the file system has no unnamed
// files, a hidden named one is used and removed again on every catchable signal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tools/tool_errors.h"

namespace vobx::tools {

struct OutputFileOptions {
    // Replace an existing file that has no write permission instead of refusing it.
    bool replaceReadOnly = false;
    // Use the named temporary even where unnamed files work; for the tests of that road.
    bool namedTemporary = false;
};

// The target exists and is read-only, and replacing it was not asked for.
struct ReadOnlyOutputError : OutputError {
    using OutputError::OutputError;
};

class OutputFile {
  public:
    // Checks the target and opens the temporary. An output that is a symbolic link is
    // written through: the file it points to is replaced, the link stays. Throws
    // OutputError, naming the target, when it cannot be written (ReadOnlyOutputError for a
    // read-only one).
    explicit OutputFile(const std::filesystem::path& path, OutputFileOptions options = {});
    // Without commit(), the temporary is discarded and the target left as it was.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered; throws OutputError.
    void write(std::span<const std::uint8_t> bytes);
    // Flushes, syncs and gives the file the target's name: a replaced file keeps its
    // mode, a new one gets the mode of any newly created file. Throws OutputError.
    void commit();

  private:
    void flush();
    // Writes every byte, retrying short and interrupted writes.
    void writeAll(std::span<const std::uint8_t> bytes);
    void discard() noexcept;
    [[noreturn]] void fail(const std::string& what, int error);

    std::filesystem::path path_;    // as the user gave it, for messages
    std::filesystem::path target_;  // the file that gets replaced: path_ through its links
    std::string named_;             // the temporary's name while it has one
    int fd_ = -1;
    unsigned mode_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// The whole content at once, through an OutputFile.
void writeFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                         OutputFileOptions options = {});

}  // namespace vobx::tools

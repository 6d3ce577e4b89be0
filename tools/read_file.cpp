#include "tools/read_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/tool_errors.h"

namespace vobx::tools {

std::vector<std::uint8_t> readFile(const std::string& path, std::size_t limit) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        throw UsageError("cannot read '" + path + "': " + std::strerror(errno));
    }
    std::vector<std::uint8_t> bytes;
    // Sized once from the file's length, so that a frame is never held twice while the
    // vector grows.
    struct stat st {};
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode)) {
        bytes.reserve(std::min(limit, static_cast<std::size_t>(st.st_size)));
    }
    std::uint8_t chunk[1 << 16];
    while (bytes.size() < limit) {
        const std::size_t want = std::min(sizeof chunk, limit - bytes.size());
        const std::size_t got = std::fread(chunk, 1, want, file);
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < want) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        throw UsageError("cannot read '" + path + "': " + std::strerror(error));
    }
    return bytes;
}

}  // namespace vobx::tools

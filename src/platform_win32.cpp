// The platform layer on Windows, through the C runtime's low-level file calls.
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform.h"

namespace dumpcheck {

std::string executable_path(const char* argv0) {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // The returned length excludes the terminator on success and equals the buffer size when
        // the path was cut, so the loop doubles the buffer until the length is smaller.
        DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return argv0 != nullptr ? argv0 : "";
        // A full buffer means the path was cut short.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

dump_file::~dump_file() {
    if (fd_ >= 0)
        _close(fd_);
}

bool dump_file::open(const char* path, std::string& error_text) {
    // Binary mode keeps CR LF pairs and Ctrl-Z bytes as they are in the file, so byte positions
    // stay true.
    int fd = _open(path, _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        error_text = open_error_text(errno);
        return false;
    }
    fd_ = fd;
    return true;
}

int32_t dump_file::read_some(uint8_t* buffer, uint32_t capacity) {
    int count = _read(fd_, buffer, capacity);
    if (count < 0) {
        read_errno_ = errno;
        return -1;
    }
    return count;
}

// fd_ is reset before the close, so the destructor has nothing left to close even after a failure.
int dump_file::close() {
    int fd = fd_;
    fd_ = -1;
    return _close(fd) == 0 ? 0 : -1;
}

} // namespace dumpcheck

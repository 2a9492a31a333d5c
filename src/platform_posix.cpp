// The platform layer on Linux and other POSIX systems.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace dumpcheck {

// Asks /proc for the link's target and falls back to argv0, or to an empty string when that is
// null.
std::string executable_path(const char* argv0) {
    std::string path(256, '\0');
    for (;;) {
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return argv0 != nullptr ? argv0 : "";
        // readlink() reports a cut path by filling the buffer, not by an error, so a full buffer
        // is doubled and read again.
        if (static_cast<size_t>(length) < path.size()) {
            path.resize(static_cast<size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

dump_file::~dump_file() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool dump_file::open(const char* path, std::string& error_text) {
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error_text = open_error_text(errno);
        return false;
    }
    // A directory opens for reading here, but is no dump.
    struct stat status;
    // The descriptor is not yet in fd_, so this branch must close it itself; the destructor would
    // not.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        error_text = open_error_text(EISDIR);
        return false;
    }
    fd_ = fd;
    return true;
}

int32_t dump_file::read_some(uint8_t* buffer, uint32_t capacity) {
    ssize_t count;
    do
        count = ::read(fd_, buffer, capacity);
    while (count < 0 && errno == EINTR);
    // errno is kept at once for error_text(), since later calls may overwrite it.
    if (count < 0) {
        read_errno_ = errno;
        return -1;
    }
    return static_cast<int32_t>(count);
}

// Clearing fd_ first keeps the destructor from closing the number again, whatever the result.
int dump_file::close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : -1;
}

} // namespace dumpcheck

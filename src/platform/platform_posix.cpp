// The platform layer on Linux and other POSIX systems.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform.h"

namespace dumpcheck {

namespace {

// Where /proc is missing (a chroot, some containers): the program as the
// shell found it, made absolute. A name with a slash was taken as a path; one
// without was looked up on PATH, first match first.
std::string path_from_argv0(const char* argv0) {
    // Without a name there is nothing to resolve, and the empty string tells the caller so.
    if (argv0 == nullptr || *argv0 == '\0')
        return "";
    char resolved[PATH_MAX];
    // A name with a slash never goes through PATH; if realpath() fails, it comes back as given.
    if (std::strchr(argv0, '/') != nullptr)
        return realpath(argv0, resolved) != nullptr ? resolved : argv0;
    const char* search = std::getenv("PATH");
    std::string dirs = search != nullptr ? search : "";
    // The bound is <= so that an empty last entry is still visited: "/bin:" yields "/bin" and then
    // "", and an empty PATH yields one empty entry.
    for (size_t start = 0; start <= dirs.size();) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string dir = dirs.substr(start, end - start);
        // An empty PATH entry stands for the current directory, so "tool" becomes "./tool" before
        // realpath() makes it absolute.
        std::string candidate = (dir.empty() ? std::string(".") : dir) + '/' + argv0;
        if (access(candidate.c_str(), X_OK) == 0 && realpath(candidate.c_str(), resolved) != nullptr)
            return resolved;
        start = end + 1;
    }
    return argv0;
}

} // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

bool write_text(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

// A broken pipe already sets EPIPE here, so there is nothing to translate.
int write_error(int error) {
    return error;
}

std::string executable_path(const char* argv0) {
    std::string path(256, '\0');
    for (;;) {
        // readlink() adds no terminator and cuts a long target without an error. A length equal to
        // the buffer size may therefore be a cut path, and the loop tries again with 512 bytes,
        // then 1024.
        ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return path_from_argv0(argv0);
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
    // Checked on the open descriptor, not on the path, so the answer is about the very file that
    // will be read. If fstat() itself fails, the file is accepted.
    if (fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(fd);
        // errno holds nothing useful after a successful open, so the code is given outright;
        // open_error_text() turns it into "Permission denied".
        error_text = open_error_text(EISDIR);
        return false;
    }
    fd_ = fd;
    return true;
}

// Returns 0 at the end of the input and -1 on an error, which field_reader::refill() tells apart.
// A read broken off by a signal is repeated, so it is not mistaken for a failure.
int32_t dump_file::read_some(uint8_t* buffer, uint32_t capacity) {
    ssize_t count;
    do
        count = ::read(fd_, buffer, capacity);
    while (count < 0 && errno == EINTR);
    if (count < 0) {
        read_errno_ = errno;
        return -1;
    }
    return static_cast<int32_t>(count);
}

bool dump_file::rewind() {
    struct stat status;
    // Moves the descriptor alone; bytes that a field_reader has already buffered stay in that
    // reader.
    return fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && lseek(fd_, 0, SEEK_SET) == 0;
}

uint64_t dump_file::size() const {
    struct stat status;
    return fstat(fd_, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0
               ? static_cast<uint64_t>(status.st_size)
               : UINT64_MAX;
}

bool dump_file::seek(uint64_t offset) {
    const auto to = static_cast<off_t>(offset);
    // The cast back catches an offset that a 32-bit off_t cannot hold: 0x100000000 would become 0
    // and seek to the start.
    if (static_cast<uint64_t>(to) == offset && lseek(fd_, to, SEEK_SET) == to)
        return true;
    read_errno_ = errno != 0 ? errno : EOVERFLOW;
    return false;
}

// fd_ is cleared before the close, so the destructor does not close the same number again, even
// when this close fails.
int dump_file::close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : -1;
}

} // namespace dumpcheck

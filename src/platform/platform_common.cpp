// The parts of the platform layer that every system shares: the texts users
// see for a failed open, and the read-error text.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform.h"

namespace dumpcheck {

const char* open_error_text(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EINVAL: // a name the file system does not accept
        return "No such file or directory";
    case EACCES:
    case EPERM:
    case EISDIR:
        return "Permission denied";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    default:
        return std::strerror(error);
    }
}

bool reader_from_environment(reader_path& path, std::string& error_text) {
    path = reader_path::fastest;
    const char* choice = std::getenv("DUMPCHECK_READER");
    if (choice == nullptr)
        return true;
    if (!reader_path_from_name(choice, path)) {
        error_text = std::string("DUMPCHECK_READER='") + choice + "' is none of scalar, avx2, avx512, fastest";
        return false;
    }
    // A path asked for by name is the one that runs, or none does.
    if (!reader_path_available(path)) {
        error_text = std::string("DUMPCHECK_READER='") + choice + "' names a path that this processor or build lacks";
        return false;
    }
    return true;
}

std::string dump_file::error_text() const {
    return std::strerror(read_errno_);
}

} // namespace dumpcheck

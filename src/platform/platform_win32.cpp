// The platform layer on Windows: the UTF-16 command line and file names, the
// console's output, and the C runtime's low-level file calls.
#include <cerrno>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <shellapi.h>

#include "platform.h"

namespace dumpcheck {

namespace {

// The first call measures and the second fills. With size -1 the text runs to its terminator, and
// the terminator is counted and copied too. A failed conversion gives an empty string.
std::string utf8(const wchar_t* text, int size) {
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The length is passed explicitly, so no terminator ends up in the result. Empty text and a failed
// conversion both give an empty string, which write_text() has to tell apart.
std::wstring utf16(std::string_view text) {
    int size = static_cast<int>(text.size());
    int chars = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<size_t>(chars > 0 ? chars : 0), L'\0');
    if (chars > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), chars);
    return out;
}

// text in code page, with '?' for what it cannot show. UTF-8 (65001) and a
// few others take no default character.
std::string in_code_page(const std::wstring& text, UINT code_page) {
    int size = static_cast<int>(text.size());
    BOOL lossy = FALSE;
    bool takes_default = code_page != CP_UTF8 && code_page != CP_UTF7;
    const char* fallback = takes_default ? "?" : nullptr;
    BOOL* used = takes_default ? &lossy : nullptr;
    // Both calls must get the same code page, flags and fallback, or the measured size would not
    // fit what the second one writes.
    int bytes = WideCharToMultiByte(code_page, 0, text.data(), size, nullptr, 0, fallback, used);
    std::string out(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        WideCharToMultiByte(code_page, 0, text.data(), size, out.data(), bytes, fallback, used);
    return out;
}

} // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // If the wide command line cannot be split, the narrow arguments are used instead.
    if (wide == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> args;
    // utf8() with -1 leaves the terminator inside the string; going through c_str() drops it. "ab"
    // comes back as three bytes and is stored as two.
    for (int i = 0; i < count; ++i)
        args.push_back(utf8(wide[i], -1).c_str());
    // The pointers and the strings they point to are one allocation, so a single LocalFree()
    // releases them after the copies are made.
    LocalFree(wide);
    return args;
}

std::string executable_path(const char* argv0) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // On success the length leaves out the terminator, so it is below the buffer size; a cut
        // path returns the full size, and the buffer is doubled.
        DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return argv0 != nullptr ? argv0 : "";
        // A full buffer means the path was cut short.
        if (length < path.size())
            return utf8(path.data(), static_cast<int>(length));
        path.resize(path.size() * 2);
    }
}

// Tries the console first, then the console's code page, and falls back to the unchanged bytes
// wherever a conversion or the console refuses. True means that the whole text was accepted.
bool write_text(std::FILE* stream, std::string_view text) {
    auto raw = [&] { return std::fwrite(text.data(), 1, text.size(), stream) == text.size(); };
    // Streams other than stderr are treated as standard output.
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode;
    std::wstring wide = utf16(text);
    // A conversion that fails leaves the bytes as they are rather than lose
    // the message.
    if (wide.empty() && !text.empty())
        return raw();
    // GetConsoleMode() succeeds only on a console handle, which is how a console is told from a
    // file or pipe; the mode itself is not needed.
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
        // The console takes UTF-16 as it is; its line end is CR LF.
        std::fflush(stream);
        // WriteConsoleW() bypasses the stream's buffer, hence the flush before it: earlier output
        // would otherwise appear after this text.
        std::wstring lines;
        for (wchar_t c : wide) {
            if (c == L'\n')
                lines += L'\r';
            lines += c;
        }
        DWORD written = 0;
        if (WriteConsoleW(handle, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr))
            return written == lines.size();
        // A console that takes no UTF-16 gets the bytes.
        return raw();
    }
    // The console code page is 0 when the process has no console; the ANSI code page then takes
    // its place.
    UINT code_page = GetConsoleOutputCP();
    std::string bytes = in_code_page(wide, code_page != 0 ? code_page : GetACP());
    if (bytes.empty())
        return raw();
    // Success is measured against the converted bytes, whose number can differ from text.size().
    // No CR is added here, as the stream deals with line ends itself.
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

// Has to run straight after the failed write, because another system call may replace the last
// error it reads.
int write_error(int error) {
    DWORD last = GetLastError();
    return last == ERROR_NO_DATA || last == ERROR_BROKEN_PIPE ? EPIPE : error;
}

dump_file::~dump_file() {
    if (fd_ >= 0)
        _close(fd_);
}

bool dump_file::open(const char* path, std::string& error_text) {
    // The path is UTF-8, so it is widened for _wopen(). Without _O_BINARY the runtime would turn
    // CR LF into LF and take a Ctrl-Z byte as the end of the file, and the reported columns would
    // shift.
    int fd = _wopen(utf16(path).c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        // The runtime refuses a directory with EACCES, which gives the same text as the explicit
        // directory check on POSIX.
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

bool dump_file::rewind() {
    struct _stat64 status;
    // The type bits are compared under the mask because st_mode also carries permission bits. The
    // 64-bit calls keep files above 2 GB working.
    return _fstat64(fd_, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG && _lseeki64(fd_, 0, SEEK_SET) == 0;
}

uint64_t dump_file::size() const {
    struct _stat64 status;
    return _fstat64(fd_, &status) == 0 && (status.st_mode & _S_IFMT) == _S_IFREG && status.st_size >= 0
               ? static_cast<uint64_t>(status.st_size)
               : UINT64_MAX;
}

bool dump_file::seek(uint64_t offset) {
    const auto to = static_cast<__int64>(offset);
    // An offset of 2^63 or more turns negative in the cast and is refused before the file position
    // is touched.
    if (to >= 0 && _lseeki64(fd_, to, SEEK_SET) == to)
        return true;
    read_errno_ = errno != 0 ? errno : EINVAL;
    return false;
}

// Gives up fd_ first, so that the destructor finds -1 and does not close the descriptor a second
// time.
int dump_file::close() {
    int fd = fd_;
    fd_ = -1;
    return _close(fd) == 0 ? 0 : -1;
}

} // namespace dumpcheck

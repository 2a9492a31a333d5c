// Child processes for the end-to-end tests on Windows (and under Wine).
#include "run_tool.h"

#include <filesystem>
#include <windows.h>

namespace {

// Test text is UTF-8; a string that is not (a lone byte from 0x80 up) stands
// for what a user of the ANSI code page types with that byte.
std::wstring utf16(const std::string& text) {
    int size = static_cast<int>(text.size());
    UINT code_page = CP_UTF8;
    // The call without a buffer only measures. Invalid UTF-8 gives 0, which size > 0 tells apart
    // from empty text. The fallback then applies to the whole string, so one lone byte in an
    // argument switches the entire command line to the ANSI code page.
    int chars = MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (chars == 0 && size > 0) {
        code_page = CP_ACP;
        chars = MultiByteToWideChar(code_page, 0, text.data(), size, nullptr, 0);
    }
    std::wstring out(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(code_page, 0, text.data(), size, out.data(), chars);
    return out;
}

// Quotes one argument so that the child's C runtime splits it back unchanged.
void append_quoted(std::string& line, const std::string& arg) {
    // An empty argument needs quotes, or it would vanish from the command line. Backslashes alone
    // need none.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string::npos) {
        line += arg;
        return;
    }
    line += '"';
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote: one backslash and a quote become three
        // backslashes and a quote, while those before any other character stay as they are.
        line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // Trailing backslashes would escape the closing quote, so they are doubled.
    line.append(2 * backslashes, '\\');
    line += '"';
}

HANDLE inheritable_file(const std::string& path, DWORD access, DWORD creation) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::string slurp(const std::string& path) {
    std::string text;
    // Sharing for writing lets this open succeed even while another process still has the file
    // open for writing.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    char buffer[65536];
    DWORD count;
    while (ReadFile(file, buffer, sizeof buffer, &count, nullptr) && count > 0)
        text.append(buffer, count);
    CloseHandle(file);
    return text;
}

} // namespace

run_result run_tool(const run_options& options) {
    run_result result;
    // Output goes to files in this folder rather than pipes, so the child cannot block on a full
    // pipe and the files can be read after it ends.
    std::string scratch = make_temp_dir();
    std::string out_path = options.stdout_path.empty() ? scratch + "\\out" : options.stdout_path;
    std::string err_path = scratch + "\\err";

    // Standard input is a pipe, so the input can be left open.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in_read, in_write;
    CreatePipe(&in_read, &in_write, &inherit, static_cast<DWORD>(options.input.size() + 65536));
    // If the child inherited the writing end, it would hold its own input open and never see its
    // end.
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    // A file given by the caller must already exist; the scratch file is created.
    HANDLE out = inheritable_file(out_path, GENERIC_WRITE, options.stdout_path.empty() ? CREATE_ALWAYS : OPEN_EXISTING);
    if (options.stdout_reader_gone) {
        // A pipe whose reading end is closed before the tool writes to it.
        HANDLE reader;
        CloseHandle(out);
        CreatePipe(&reader, &out, &inherit, 0);
        CloseHandle(reader);
    }
    HANDLE err = inheritable_file(err_path, GENERIC_WRITE, CREATE_ALWAYS);

    std::string line;
    append_quoted(line, options.argv0.empty() ? options.program : options.argv0);
    for (const std::string& arg : options.args) {
        line += ' ';
        append_quoted(line, arg);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out;
    // Sharing one handle means sharing one file position, so merged output stands in the order
    // written. The separate error file then stays empty.
    startup.hStdError = options.merge_stderr ? out : err;
    PROCESS_INFORMATION process{};
    // The command line in UTF-16, as a user's shell hands it over.
    std::wstring program = utf16(options.program), wide_line = utf16(line), directory = utf16(options.directory);
    // The program comes from the first parameter, so argument 0 in the line may differ from it.
    // CreateProcessW may write to the line's buffer, which therefore must not be const. Handles
    // are inherited for the standard streams to reach the child.
    BOOL started = CreateProcessW(program.c_str(), wide_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                  directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    // With the parent's reading end closed, writes fail once the child is gone instead of waiting
    // for a reader.
    CloseHandle(in_read);
    CloseHandle(out);
    CloseHandle(err);
    if (started) {
        DWORD written;
        bool writing = true;
        auto send = [&](const std::string& text, uint64_t count) {
            // The first failed write also stops the later sends: a child may end without reading
            // all its input. Empty text ends the loop at once, whatever the count.
            for (uint64_t i = 0; writing && i < count && !text.empty(); ++i)
                writing = WriteFile(in_write, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        };
        send(options.input, 1);
        send(options.filler, options.filler_count);
        send(options.input_tail, 1);
        // Closing the pipe is what gives the child its end of input; otherwise it stays open until
        // the child has ended.
        if (!options.keep_input_open) {
            CloseHandle(in_write);
            in_write = nullptr;
        }
        DWORD milliseconds = static_cast<DWORD>(options.timeout_seconds * 1000);
        if (WaitForSingleObject(process.hProcess, milliseconds) == WAIT_TIMEOUT) {
            result.timed_out = true;
            TerminateProcess(process.hProcess, 1);
            // TerminateProcess only starts the ending; this waits until it is complete, before the
            // output files are read and removed.
            WaitForSingleObject(process.hProcess, INFINITE);
        } else {
            DWORD code;
            GetExitCodeProcess(process.hProcess, &code);
            // Keeps the status within 0 to 255, as on POSIX: 0x101 becomes 1.
            result.status = static_cast<int>(code & 0xFF);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (in_write != nullptr)
        CloseHandle(in_write);
    if (options.stdout_path.empty())
        result.out = slurp(out_path);
    result.err = slurp(err_path);
    remove_temp_dir(scratch);
    return result;
}

const bool POSIX_SYSTEM = false;
const char* const LINE_END = "\r\n";

std::string shown_text(const std::string& utf8) {
    std::wstring wide = utf16(utf8);
    UINT code_page = GetConsoleOutputCP();
    // 0 means that there is no console to ask.
    if (code_page == 0)
        code_page = GetACP();
    BOOL lossy = FALSE;
    // For UTF-8 and UTF-7, WideCharToMultiByte fails if given a default character or a lossy flag,
    // so both are passed as null there.
    bool takes_default = code_page != CP_UTF8 && code_page != CP_UTF7;
    int size = static_cast<int>(wide.size());
    int bytes = WideCharToMultiByte(code_page, 0, wide.data(), size, nullptr, 0, takes_default ? "?" : nullptr,
                                    takes_default ? &lossy : nullptr);
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(code_page, 0, wide.data(), size, out.data(), bytes, takes_default ? "?" : nullptr,
                        takes_default ? &lossy : nullptr);
    return out;
}

std::string native_path(const std::string& build_path) {
    // Wine shows the Unix file system as drive Z:.
    std::string path = build_path;
    // "/src/a.txt" becomes "Z:\src\a.txt"; a relative path only has its slashes turned.
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string make_temp_dir() {
    static unsigned counter = 0;
    for (;;) {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() /
            ("dumpcheck-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
        std::error_code error;
        // A folder that already exists gives false without an error, and the loop tries the next
        // number; a real error returns an empty string.
        if (std::filesystem::create_directory(dir, error))
            return dir.string();
        if (error)
            return std::string();
    }
}

void remove_temp_dir(const std::string& dir) {
    std::error_code error;
    std::filesystem::remove_all(dir, error);
}

std::string fifo_without_writer(const std::string& dir) {
    return dir + "\\missing";
}

void* deny_reading(const std::string& path) {
    // Share mode 0 makes other attempts to open the file fail for as long as this handle is open.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // INVALID_HANDLE_VALUE is not null, so it is mapped to the nullptr that callers test for.
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

void allow_reading(void* token) {
    CloseHandle(static_cast<HANDLE>(token));
}

int start_fifo_writer(const std::string&, const std::string&) {
    return -1;
}
void wait_for_writer(int) {}

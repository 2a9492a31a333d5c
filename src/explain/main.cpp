// dumpcheck-explain: names the likeliest typing slips behind what dumpcheck
// reports, with every fix the sums leave possible, as lines in the form
// compilers use or as a SARIF log. The entry routine: arguments, opening,
// exit status.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "hex_field.h"
#include "platform.h"
#include "render.h"

using namespace dumpcheck;

namespace {

constexpr int STATUS_CLEAN = 0;
constexpr int STATUS_FINDINGS = 1;
constexpr int STATUS_TROUBLE = 2;

int complain(const std::string& text) {
    std::fflush(stdout);
    write_text(stderr, text + '\n');
    return STATUS_TROUBLE;
}

constexpr const char* USAGE = "Usage: dumpcheck-explain [--format=text|sarif] [offset] infile";

// The first failed write's errno: a later call may change errno before the
// failure is reported.
int write_errno = 0;
text_out* findings_out = nullptr; // once made
void flush_output() {
    if (findings_out != nullptr)
        findings_out->flush();
    if (std::fflush(stdout) != 0 && write_errno == 0)
        write_errno = write_error(errno);
}

// Writes what was found so far before waiting for more input, so that a dump
// typed at a terminal or fed through a pipe is answered as it goes.
class flushing_source final : public input_source {
  public:
    explicit flushing_source(dump_file& file) : file_(file) {}
    int32_t read_some(uint8_t* buffer, uint32_t capacity) override {
        flush_output();
        return file_.read_some(buffer, capacity);
    }

  private:
    dump_file& file_;
};

std::string read_error_words(const void* file) {
    return static_cast<const dump_file*>(file)->error_text();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args = program_arguments(argc, argv);
    // Asked for, the usage and the version go to standard output with
    // status 0. A dump named so is given with a directory: ./--help.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "--version")) {
        const std::string text =
            args[1] == "--version"
                ? std::string("dumpcheck-explain ") + DUMPCHECK_VERSION + "\n"
                : std::string(USAGE) + "\nNames the likeliest typing slips behind what dumpcheck finds in infile,"
                                       "\nwith every fix the sums allow; offset as for dumpcheck, else taken from"
                                       "\nthe first address. Status 0: clean; 1: slips or mismatches; 2: trouble.\n";
        return write_text(stdout, text) && std::fflush(stdout) == 0 ? STATUS_CLEAN : STATUS_TROUBLE;
    }
    bool sarif = false;
    if (args.size() >= 2 && args[1].rfind("--format=", 0) == 0) {
        const std::string format = args[1].substr(9);
        if (format != "text" && format != "sarif")
            return complain("dumpcheck-explain: unknown format '" + escape_controls(format) + "' (text, sarif)");
        sarif = format == "sarif";
        args.erase(args.begin() + 1);
    }
    if (args.size() != 2 && args.size() != 3)
        return complain(USAGE);

    offset_choice offset;
    if (args.size() == 3) {
        offset.given = true;
        offset.text = args[1];
        if (!parse_hex_field(offset.text, offset.value))
            return complain("dumpcheck-explain: " + invalid_offset_text(escape_controls(offset.text)));
    }
    explain_options options;
    std::string reader_error;
    if (!reader_from_environment(options.path, reader_error))
        return complain("dumpcheck-explain: " + reader_error);

    const std::string& path = args.back();
    static dump_file file;
    std::string open_error;
    if (!file.open(path.c_str(), open_error))
        return complain(path.empty() ? open_error : escape_controls(path) + ": " + open_error);
    options.read_error_text = read_error_words;
    options.read_error_context = &file;

    // A file is checked by the tool's fast run first and read again with
    // places only when it is not clean; a pipe or a terminal is read once.
    static flushing_source source(file);
    struct again_source final : input_source {
        dump_file& file;
        explicit again_source(dump_file& f) : file(f) {}
        int32_t read_some(uint8_t* buffer, uint32_t capacity) override {
            flush_output();
            return file.read_some(buffer, capacity);
        }
    };
    static again_source again(file);
    const bool seekable = file.rewind();

    // The findings are held in text_out's own buffer, of 64 KiB, and
    // written out when it is full and before every read (above): stdio's
    // buffer on top of it would copy every byte once more (a twentieth of
    // the run on a faulty dump), so standard output has none.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    text_out out(stdout);
    findings_out = &out;
    const std::string shown = escape_controls(path);
    text_renderer text(out, shown);
    sarif_renderer* log = nullptr;
    static std::unique_ptr<sarif_renderer> log_storage;
    if (sarif) {
        log_storage = std::make_unique<sarif_renderer>(out, path, DUMPCHECK_VERSION);
        log = log_storage.get();
    }
    finding_sink& sink = log != nullptr ? static_cast<finding_sink&>(*log) : text;

    // Each reading keeps its own place in the file, the second starting
    // from the first byte again: the fast run may go on reading after the
    // analysis' own reading has begun, so that they take turns.
    struct placed_source final : input_source {
        dump_file& file;
        input_source& inner;
        placed_source*& last; // the reading that read last
        uint64_t offset = 0;
        placed_source(dump_file& f, input_source& i, placed_source*& l) : file(f), inner(i), last(l) {}
        // Moves the place alone, clamped to the file's size: the next read
        // seeks to it.
        bool skip(uint64_t count, uint64_t& skipped) override {
            const uint64_t size = file.size();
            if (size == UINT64_MAX)
                return false;
            skipped = offset >= size ? 0 : std::min(count, size - offset);
            offset += skipped;
            last = nullptr;
            return true;
        }
        int32_t read_some(uint8_t* buffer, uint32_t capacity) override {
            if (last != this) {
                if (!file.seek(offset))
                    return -1;
                last = this;
            }
            const int32_t got = inner.read_some(buffer, capacity);
            if (got > 0)
                offset += static_cast<uint64_t>(got);
            return got;
        }
    };
    static placed_source* last_reading = nullptr;
    static placed_source first(file, source, last_reading), second(file, again, last_reading);
    last_reading = &first;
    const explain_summary summary =
        explain_stream(first, seekable ? static_cast<input_source*>(&second) : nullptr, offset, options, sink);
    if (log != nullptr)
        log->finish();
    const bool close_failed = file.close() != 0;
    flush_output();
    if (out.failed() || write_errno != 0 || std::ferror(stdout)) {
        const int error = out.saved_errno() != 0 ? out.saved_errno() : write_errno != 0 ? write_errno : EIO;
        return complain(std::string("dumpcheck-explain: write error: ") + std::strerror(error));
    }
    if (close_failed)
        return STATUS_TROUBLE;
    return summary.clean ? STATUS_CLEAN : STATUS_FINDINGS;
}

// dumpcheck-explain: names the most likely typing slip behind what dumpcheck
// reports, one finding a line in the form compilers use, so that editors can
// jump to each. The entry routine: arguments, reading the dump, exit status.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "hex_field.h"
#include "platform.h"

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

// Reads straight into the dump's own storage, each read asking for as much
// as is already held, so that a large dump costs a few reallocations and no
// copy through a buffer.
bool read_all(dump_file& file, std::string& dump) {
    size_t held = 0;
    for (;;) {
        size_t room = held < field_reader::BUFFER_SIZE ? field_reader::BUFFER_SIZE : held;
        if (room > INT32_MAX)
            room = INT32_MAX;
        dump.resize(held + room);
        int32_t got = file.read_some(reinterpret_cast<uint8_t*>(&dump[held]), static_cast<uint32_t>(room));
        if (got <= 0) {
            dump.resize(held);
            return got == 0;
        }
        held += static_cast<size_t>(got);
    }
}

constexpr const char* USAGE = "Usage: dumpcheck-explain [offset] infile";

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = program_arguments(argc, argv);
    // Asked for, the usage and the version go to standard output with
    // status 0. A dump named so is given with a directory: ./--help.
    if (args.size() == 2 && (args[1] == "--help" || args[1] == "--version")) {
        const std::string text = args[1] == "--version"
                                     ? std::string("dumpcheck-explain ") + DUMPCHECK_VERSION + "\n"
                                     : std::string(USAGE) +
                                           "\nNames the typing slip most likely behind each mismatch that dumpcheck"
                                           "\nfinds in infile; offset as for dumpcheck, else taken from the first"
                                           "\naddress. Status 0: no slip; 1: slips; 2: trouble.\n";
        return write_text(stdout, text) && std::fflush(stdout) == 0 ? STATUS_CLEAN : STATUS_TROUBLE;
    }
    if (args.size() != 2 && args.size() != 3)
        return complain(USAGE);

    offset_choice offset;
    if (args.size() == 3) {
        offset.given = true;
        offset.text = args[1];
        if (!parse_hex_field(offset.text, offset.value))
            return complain("dumpcheck-explain: " + invalid_offset_text(offset.text));
    }
    const std::string& path = args.back();
    static dump_file file;
    std::string open_error;
    if (!file.open(path.c_str(), open_error))
        return complain(path.empty() ? open_error : path + ": " + open_error);
    // A clean dump is read once, as the tool reads it, and never held in
    // memory; any other is read again whole for the analysis. A pipe is read
    // only once, so it is held in memory from the start.
    explanation result;
    bool done = false;
    bool read_ok = true;
    if (file.rewind()) {
        first_field first;
        if (!offset.given)
            first = read_first_field(file);
        done = (offset.given || file.rewind()) && explain_run(file, offset, first, {}, result);
        read_ok = done || file.rewind();
    }
    std::string read_error;
    if (!done) {
        std::string dump;
        read_ok = read_ok && read_all(file, dump);
        read_error = read_ok ? "" : file.error_text();
        if (read_ok)
            result = explain_dump(dump, offset);
    }
    file.close();

    std::string out;
    for (const finding& slip : result.slips)
        out += path + ':' + position_text(slip.at) + ": slip: " + slip.text + '\n';
    for (const mismatch_event& event : result.mismatches)
        out += path + ':' + position_text(event.at) + ": mismatch: " + mismatch_words(event) + " (" +
               std::string(result.report_line(event)) + ")\n";
    bool failed = !read_ok || result.outcome.status != field_status::ok;
    if (!read_ok)
        out += path + ": error: read error: " + read_error + '\n';
    else if (result.outcome.status != field_status::ok)
        out +=
            path + ':' + position_text(result.outcome.where) + ": error: " + describe_stop(result.outcome, "") + '\n';
    for (const finding& note : result.notes)
        out += path + ": note: " + note.text + '\n';
    if (!write_text(stdout, out) || std::fflush(stdout) != 0)
        return complain(std::string("dumpcheck-explain: write error: ") + std::strerror(errno));
    return failed || !result.clean() ? STATUS_FINDINGS : STATUS_CLEAN;
}

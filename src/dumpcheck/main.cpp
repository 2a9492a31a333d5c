// dumpcheck: checks the record check bytes and block sums of a hexadecimal
// text dump. The entry routine: arguments, opening, exit status.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "hex_field.h"
#include "platform.h"
#include "verify.h"

using namespace dumpcheck;

namespace {

// Remembers the first failure's errno, since later calls may change errno
// before the failure is reported.
class stdout_sink final : public output_sink {
  public:
    bool write(const char* data, size_t size) override {
        if (std::fwrite(data, 1, size, stdout) == size && std::fflush(stdout) == 0)
            return true;
        note_failure();
        return false;
    }
    void note_failure() {
        if (saved_errno == 0)
            saved_errno = write_error(errno);
    }
    int saved_errno = 0;
};

stdout_sink standard_output;

// Writes what was found so far before waiting for more input, so that a dump
// typed at a terminal or fed through a pipe is answered as it goes.
class flushing_source final : public input_source {
  public:
    flushing_source(dump_file& file, report_writer& out) : file_(file), out_(out) {}
    int32_t read_some(uint8_t* buffer, uint32_t capacity) override {
        if (out_.pending())
            out_.flush();
        return file_.read_some(buffer, capacity);
    }

  private:
    dump_file& file_;
    report_writer& out_;
};

// Every fatal problem leaves through here: one line on standard error.
int report_fatal(std::string_view line) {
    std::fflush(stdout); // report lines already found come first
    std::string text(line);
    text += '\n';
    write_text(stderr, text);
    return 1;
}

// Before exit: a report that did not reach standard output must not pass for
// a clean dump.
int finish(int status) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        standard_output.note_failure();
        int error = standard_output.saved_errno != 0 ? standard_output.saved_errno : EIO;
        return report_fatal(std::string("write error: ") + std::strerror(error));
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = program_arguments(argc, argv);
    if (args.size() != 3) {
        std::string usage = "Usage:" + executable_path(args.empty() ? nullptr : args[0].c_str()) + " offset infile \n";
        if (!write_text(stdout, usage))
            standard_output.note_failure();
        return finish(1);
    }

    const char* offset_text = args[1].c_str();
    uint32_t offset_field;
    if (!parse_hex_field(offset_text, offset_field))
        return finish(report_fatal(invalid_offset_text(offset_text)));

    reader_path path_choice;
    std::string reader_error;
    if (!reader_from_environment(path_choice, reader_error))
        return finish(report_fatal(reader_error));

    const char* path = args[2].c_str();
    static dump_file file;
    std::string open_error;
    if (!file.open(path, open_error))
        return finish(report_fatal(*path == '\0' ? open_error : std::string(path) + ": " + open_error));

    static report_writer out(standard_output);
    static flushing_source source(file, out);
    static field_reader reader(source, path_choice);
    dump_outcome outcome = verify_dump(reader, start_index_of(offset_field), out);
    out.flush();
    if (outcome.status != field_status::ok)
        return finish(report_fatal(describe_outcome(outcome, path, file.error_text())));
    return finish(file.close());
}

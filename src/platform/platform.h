// What differs between the systems the tool runs on: its own path, and opening,
// reading and closing the dump. One implementation file per system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "hex_field.h"

namespace dumpcheck {

// The arguments as the user typed them, argument 0 first: on Windows in
// UTF-8, from the UTF-16 command line (a narrow argv would have turned every
// character outside the ANSI code page into '?'); elsewhere the bytes given.
std::vector<std::string> program_arguments(int argc, char** argv);

// The full path of the running executable as the system reports it (UTF-8 on
// Windows), or argv0 where the system will not say.
std::string executable_path(const char* argv0);

// Writes text (UTF-8 on Windows) to stdout or stderr so that it shows as
// typed: on a Windows console as UTF-16, to a file or pipe there in the
// console's code page (characters it lacks become '?'); elsewhere unchanged.
// ASCII text leaves byte for byte as fwrite() would write it.
bool write_text(std::FILE* stream, std::string_view text);

// The errno value that stands for a failed write to standard output: on
// Windows a pipe whose reader has gone is EPIPE, whatever the C runtime set.
int write_error(int error);

// The open-failure report's text for an errno value from opening the dump:
// the same texts on every system.
const char* open_error_text(int error);

// DUMPCHECK_READER=scalar: the byte-at-a-time reader, which the vector one
// is checked against; fastest (or unset): the vector one where the processor
// has it. Anything else is a mistake, and the run would not be what was
// asked for: false, with the diagnostic's words.
bool reader_from_environment(reader_path& path, std::string& error_text);

// The dump file, read in binary mode with no line-end translation.
class dump_file final : public input_source {
  public:
    dump_file() = default;
    dump_file(const dump_file&) = delete;
    dump_file& operator=(const dump_file&) = delete;
    ~dump_file() override;

    // path is as program_arguments() gives it. On failure, error_text holds
    // the text of the open-failure report.
    bool open(const char* path, std::string& error_text);
    int32_t read_some(uint8_t* buffer, uint32_t capacity) override;
    // The system's text for the last read error.
    std::string error_text() const;
    // Back to the first byte, for a second reading: true only for a file
    // that can be read again the same way (not a pipe, a terminal or a
    // device).
    bool rewind();
    // To the byte at offset, for readings that take turns: false, with the
    // error kept as a read error's, where it cannot.
    bool seek(uint64_t offset);
    // The size of a file (not a pipe, a terminal or a device), else
    // UINT64_MAX.
    uint64_t size() const;
    // 0 when the close succeeds, -1 when it fails.
    int close();

  private:
    int fd_ = -1;
    int read_errno_ = 0;
};

} // namespace dumpcheck

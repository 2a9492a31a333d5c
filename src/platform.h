// What differs between the systems the tool runs on: its own path, and opening,
// reading and closing the dump. One implementation file per system.
#pragma once

#include <cstdint>
#include <string>

#include "hex_field.h"

namespace dumpcheck {

// The full path of the running executable as the system reports it, or
// argv0 where the system will not say.
std::string executable_path(const char* argv0);

// The open-failure report's text for an errno value from opening the dump:
// the same texts on every system.
const char* open_error_text(int error);

// The dump file, read in binary mode with no line-end translation.
class dump_file final : public input_source {
  public:
    dump_file() = default;
    dump_file(const dump_file&) = delete;
    dump_file& operator=(const dump_file&) = delete;
    ~dump_file() override;

    // On failure, error_text holds the text of the open-failure report.
    bool open(const char* path, std::string& error_text);
    int32_t read_some(uint8_t* buffer, uint32_t capacity) override;
    // The system's text for the last read error.
    std::string error_text() const;
    // 0 when the close succeeds, -1 when it fails.
    int close();

  private:
    int fd_ = -1;
    int read_errno_ = 0;
};

} // namespace dumpcheck

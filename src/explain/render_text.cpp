// Findings as lines in the form compilers use, "path:line:column: kind:
// words", so that editors can step through them. Columns count bytes from 1.
#include <cerrno>

#include "platform.h"
#include "render.h"

namespace dumpcheck {

void text_out::write(const std::string& text) {
    if (failed_)
        return;
    if (!write_text(stream_, text)) {
        failed_ = true;
        errno_ = errno;
    }
}

namespace {

void put_decimal(std::string& out, uint64_t value) {
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    out.append(first, digits + sizeof digits);
}

} // namespace

void text_renderer::add(const finding& found) {
    static constexpr const char* KINDS[] = {"slip", "mismatch", "error", "note"};
    // One line kept from finding to finding: no allocation for each.
    std::string& line = line_;
    line.assign(path_);
    if (found.at.line != 0) {
        line += ':';
        put_decimal(line, found.at.line);
        line += ':';
        put_decimal(line, found.at.column);
    }
    line += ": ";
    line += KINDS[static_cast<int>(found.kind)];
    line += ": ";
    line += found.text;
    line += '\n';
    out_.write(line);
}

} // namespace dumpcheck

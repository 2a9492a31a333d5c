// Findings as lines in the form compilers use, "path:line:column: kind:
// words", so that editors can step through them. Columns count bytes from 1.
#include <cerrno>
#include <cstring>
#include <string_view>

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

char* put_decimal(char* out, uint64_t value) {
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    const auto size = static_cast<size_t>(digits + sizeof digits - first);
    std::memcpy(out, first, size);
    return out + size;
}

} // namespace

void text_renderer::add(const finding& found) {
    static constexpr std::string_view KINDS[] = {"slip", "mismatch", "error", "note"};
    // One line kept from finding to finding: no allocation for each.
    std::string& line = line_;
    line.assign(path_);
    char place[64];
    char* out = place;
    if (found.at.line != 0) {
        *out++ = ':';
        out = put_decimal(out, found.at.line);
        *out++ = ':';
        out = put_decimal(out, found.at.column);
    }
    *out++ = ':';
    *out++ = ' ';
    const std::string_view kind = KINDS[static_cast<int>(found.kind)];
    std::memcpy(out, kind.data(), kind.size());
    out += kind.size();
    *out++ = ':';
    *out++ = ' ';
    line.append(place, out);
    line += found.text;
    line += '\n';
    out_.write(line);
}

} // namespace dumpcheck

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

// "path:line:column: kind: " after the path (no place for line 0).
char* put_start(char* out, text_position at, finding_kind kind) {
    static constexpr std::string_view KINDS[] = {"slip", "mismatch", "error", "note"};
    if (at.line != 0) {
        *out++ = ':';
        out = put_decimal(out, at.line);
        *out++ = ':';
        out = put_decimal(out, at.column);
    }
    *out++ = ':';
    *out++ = ' ';
    const std::string_view name = KINDS[static_cast<int>(kind)];
    std::memcpy(out, name.data(), name.size());
    out += name.size();
    *out++ = ':';
    *out++ = ' ';
    return out;
}

constexpr size_t START_ROOM = 64;

} // namespace

void text_renderer::add(const finding& found) {
    // One line kept from finding to finding: no allocation for each.
    std::string& line = line_;
    line.assign(path_);
    char start[START_ROOM];
    line.append(start, put_start(start, found.at, found.kind));
    line += found.text;
    line += '\n';
    out_.write(line);
}

void text_renderer::add_mismatch(const mismatch_parts& parts, text_position at, text_position, int32_t) {
    std::string& line = line_;
    line.assign(path_);
    char text[START_ROOM + MISMATCH_TEXT_ROOM + 1];
    char* out = put_mismatch_text(put_start(text, at, finding_kind::mismatch), parts);
    *out++ = '\n';
    line.append(text, out);
    out_.write(line);
}

} // namespace dumpcheck

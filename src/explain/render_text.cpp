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

// Written from its last digit back once its length is known: every finding
// has two, and a copy of a few bytes was a call of its own.
char* put_decimal(char* out, uint64_t value) {
    size_t digits = 1;
    for (uint64_t rest = value; rest >= 10; rest /= 10)
        ++digits;
    char* const end = out + digits;
    for (char* p = end; p != out; value /= 10)
        *--p = static_cast<char>('0' + value % 10);
    return end;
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

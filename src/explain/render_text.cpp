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

void text_renderer::add(const finding& found) {
    static constexpr const char* KINDS[] = {"slip", "mismatch", "error", "note"};
    std::string line = path_;
    if (found.at.line != 0)
        line += ':' + position_text(found.at);
    line += ": ";
    line += KINDS[static_cast<int>(found.kind)];
    line += ": " + found.text + '\n';
    out_.write(line);
}

} // namespace dumpcheck

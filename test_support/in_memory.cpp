// The verifier on bytes in memory, set up as the tool sets it up.
#include "in_memory.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

namespace dumpcheck::test_support {

in_memory_result run_in_memory(std::string_view dump, int32_t start_index, size_t chunk, std::string_view path,
                               output_sink* sink, reader_path read_path) {
    string_sink own;
    memory_source source(dump.data(), dump.size(), chunk);
    // Both hold buffers too large for a small stack.
    auto reader = std::make_unique<field_reader>(source, read_path);
    auto out = std::make_unique<report_writer>(sink != nullptr ? *sink : own);
    in_memory_result result;
    result.outcome = verify_dump(*reader, start_index, *out);
    out->flush();
    result.report = std::move(own.text);
    if (result.outcome.status != field_status::ok)
        result.diagnostic = describe_outcome(result.outcome, path, "");
    return result;
}

std::vector<std::string> trace_reads(std::string_view input, size_t chunk, reader_path path) {
    memory_source source(input.data(), input.size(), chunk);
    auto reader = std::make_unique<field_reader>(source, path);
    std::vector<std::string> trace;
    auto place = [](text_position at) { return std::to_string(at.line) + ":" + std::to_string(at.column); };
    for (;;) {
        uint32_t value = 0;
        field_status status = reader->read(value);
        if (status != field_status::ok) {
            trace.push_back("status " + std::to_string(static_cast<int>(status)) + " at " + place(reader->position()) +
                            " on byte " + std::to_string(reader->next_byte()));
            return trace;
        }
        trace.push_back(hex(value, 8) + " from " + place(reader->field_position()));
    }
}

const char* path_name(reader_path path) {
    switch (path) {
    case reader_path::scalar:
        return "scalar";
    case reader_path::avx2:
        return "avx2";
    case reader_path::avx512:
        return "avx512";
    case reader_path::fastest:
        break;
    }
    return "fastest";
}

// snprintf, not the tool's own formatter, so that expected lines do not share
// its mistakes.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

} // namespace dumpcheck::test_support

void dumpcheck::PrintTo(reader_path path, std::ostream* os) {
    *os << test_support::path_name(path);
}

namespace dumpcheck::test_support {

namespace {
// The byte offset of a place, from its line and column.
size_t offset_of(const std::string& text, text_position at) {
    size_t offset = 0;
    for (uint64_t line = 1; line < at.line; ++line) {
        size_t feed = text.find('\n', offset);
        if (feed == std::string::npos)
            return text.size();
        offset = feed + 1;
    }
    return std::min(text.size(), offset + static_cast<size_t>(at.column - 1));
}
} // namespace

std::string apply_edits(std::string text, std::vector<text_edit> edits) {
    // The last first, so that the places of the others still hold.
    std::sort(edits.begin(), edits.end(), [](const text_edit& a, const text_edit& b) {
        return a.from.line != b.from.line ? a.from.line > b.from.line : a.from.column > b.from.column;
    });
    for (const text_edit& e : edits) {
        const size_t from = offset_of(text, e.from), to = offset_of(text, e.to);
        text.replace(from, to - from, e.text);
    }
    return text;
}

size_t common_prefix(std::string_view a, std::string_view b) {
    size_t n = 0;
    while (n < a.size() && n < b.size() && a[n] == b[n])
        ++n;
    return n;
}

} // namespace dumpcheck::test_support

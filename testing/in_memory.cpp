// The verifier on bytes in memory, set up as the tool sets it up.
#include "in_memory.h"

#include <cstdio>
#include <memory>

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

// snprintf, not the tool's own formatter, so that expected lines do not share
// its mistakes.
std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, static_cast<unsigned>(value));
    return text;
}

} // namespace dumpcheck::test_support

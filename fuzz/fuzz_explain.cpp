// libFuzzer target: the slip analysis on arbitrary bytes. The first byte
// chooses whether an offset is given and the second its value. The analysis
// must not fail, its report must be the tool's byte for byte with one event
// for each line, and the quick run must agree with it whenever it settles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "explain.h"
#include "in_memory.h"

using namespace dumpcheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    offset_choice offset;
    offset.given = (data[0] & 1) != 0;
    offset.value = offset.given ? data[1] : 0;
    offset.text = test_support::hex(offset.value);
    std::string_view dump(reinterpret_cast<const char*>(data + 2), size - 2);

    explanation whole = explain_dump(dump, offset, {(data[0] & 2) != 0});
    test_support::in_memory_result tool = test_support::run_in_memory(dump, start_index_of(whole.offset));
    if (whole.report != tool.report || whole.outcome.status != tool.outcome.status)
        std::abort();
    size_t lines = 0;
    for (char c : whole.report)
        lines += c == '\n';
    if (lines != whole.mismatches.size())
        std::abort();
    for (const finding& slip : whole.slips)
        if (slip.text.empty())
            std::abort();

    memory_source first_source(dump.data(), dump.size());
    first_field first = read_first_field(first_source);
    memory_source source(dump.data(), dump.size());
    explanation quick;
    if (explain_run(source, offset, first, {}, quick)) {
        if (!whole.slips.empty() || quick.report != whole.report || quick.notes.size() != whole.notes.size())
            std::abort();
    }
    return 0;
}

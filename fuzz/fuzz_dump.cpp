// libFuzzer target: the reader and the verifier on arbitrary bytes. The first
// four bytes choose the start index, the fifth the size of the pieces the
// input comes in; the same dump read in one piece must give the same report
// and the same ending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "verify.h"

using namespace dumpcheck;

namespace {

struct result {
    std::string report;
    std::string ending;
};

result check(const uint8_t* data, size_t size, int32_t start_index, size_t chunk) {
    memory_source source(data, size, chunk);
    auto reader = std::make_unique<field_reader>(source);
    string_sink sink;
    auto out = std::make_unique<report_writer>(sink);
    dump_outcome outcome = verify_dump(*reader, start_index, *out);
    out->flush();
    return {sink.text, outcome.status == field_status::ok ? "" : describe_outcome(outcome, "dump", "")};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    uint32_t offset;
    std::memcpy(&offset, data, 4);
    // Mostly small start indexes, where block sums fall often.
    int32_t start_index =
        (offset & 0x80000000u) != 0 ? static_cast<int32_t>(offset) / 8 : static_cast<int32_t>(offset % 81) - 40;
    size_t chunk = 1 + data[4] % 17;
    result whole = check(data + 5, size - 5, start_index, SIZE_MAX);
    result pieces = check(data + 5, size - 5, start_index, chunk);
    if (whole.report != pieces.report || whole.ending != pieces.ending)
        std::abort();
    return 0;
}

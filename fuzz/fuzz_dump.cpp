// libFuzzer target: the reader and the verifier on arbitrary bytes. The first
// four bytes choose the start index, the fifth the size of the pieces the
// input comes in; the same dump read in one piece must give the same report
// and the same ending.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "in_memory.h"

using namespace dumpcheck;

namespace {

struct result {
    std::string report;
    std::string ending;
};

result check(const uint8_t* data, size_t size, int32_t start_index, size_t chunk) {
    std::string_view dump(reinterpret_cast<const char*>(data), size);
    dumpcheck::test_support::in_memory_result r = dumpcheck::test_support::run_in_memory(dump, start_index, chunk);
    return {r.report, r.diagnostic};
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

// libFuzzer target: the scalar reader and the vector paths (the fastest, and
// the AVX2 one) on arbitrary bytes must agree on every field, where it
// begins, where and why reading stops, and on the verifier's report and
// ending. The first byte chooses the size of the pieces the input comes in,
// the next four the start index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "in_memory.h"

using namespace dumpcheck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5)
        return 0;
    // Mostly whole, where the tokenizer cuts the longest runs.
    size_t chunk = data[0] < 128 ? SIZE_MAX : 1 + data[0] % 97;
    uint32_t offset;
    std::memcpy(&offset, data + 1, 4);
    int32_t start_index = static_cast<int32_t>(offset % 81) - 40;
    std::string_view text(reinterpret_cast<const char*>(data + 5), size - 5);

    const auto scalar_reads = test_support::trace_reads(text, chunk, reader_path::scalar);
    test_support::in_memory_result scalar =
        test_support::run_in_memory(text, start_index, chunk, "dump", nullptr, reader_path::scalar);
    // The fastest path, and the AVX2 one (again, where it is the fastest).
    for (const reader_path path : {reader_path::fastest, reader_path::avx2}) {
        if (!reader_path_available(path))
            continue;
        if (test_support::trace_reads(text, chunk, path) != scalar_reads)
            std::abort();
        test_support::in_memory_result vector =
            test_support::run_in_memory(text, start_index, chunk, "dump", nullptr, path);
        if (scalar.report != vector.report || scalar.diagnostic != vector.diagnostic)
            std::abort();
    }
    return 0;
}

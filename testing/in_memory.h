// Test support shared by the tests, the fuzzers and the benchmark: the
// verifier run on bytes in memory, and small formatting helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "string_sink.h"
#include "verify.h"

namespace dumpcheck::test_support {

struct in_memory_result {
    std::string report;     // the report lines
    dump_outcome outcome;   // how the dump ended
    std::string diagnostic; // the tool's diagnostic with path as PATH, or empty at the closing field
};

// Verifies dump as the tool does, with the input handed over in pieces of at
// most chunk bytes, and the report written to sink (to a string_sink of its
// own, whose text is returned, when sink is null), by the reader's given path.
in_memory_result run_in_memory(std::string_view dump, int32_t start_index, size_t chunk = SIZE_MAX,
                               std::string_view path = "dump", output_sink* sink = nullptr,
                               reader_path read_path = reader_path::fastest);

// "%0*X": value in upper-case hexadecimal, at least digits digits.
std::string hex(uint32_t value, int digits = 2);

} // namespace dumpcheck::test_support

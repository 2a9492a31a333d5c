// Test support shared by the tests, the fuzzers and the benchmark: the
// verifier run on bytes in memory, and small formatting helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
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

// What the reader says of each field of input, read in pieces of at most
// chunk bytes by path: its value and where it begins; then the status it
// stopped with, where, and on which byte. (Where the reader stands after a
// field may differ by the one white space byte that read() may take.)
std::vector<std::string> trace_reads(std::string_view input, size_t chunk, reader_path path);

// Every reader path, for what must hold on each: the scalar reader and each
// vector tokenizer; one that this processor lacks reads as the scalar one.
constexpr reader_path READER_PATHS[] = {reader_path::scalar, reader_path::avx2, reader_path::avx512};
const char* path_name(reader_path path);

// "%0*X": value in upper-case hexadecimal, at least digits digits.
std::string hex(uint32_t value, int digits = 2);

// text with the edits of a fix made (they do not overlap), as an editor
// applying a SARIF fix would.
std::string apply_edits(std::string text, std::vector<text_edit> edits);
// How many bytes a and b share from their start.
size_t common_prefix(std::string_view a, std::string_view b);

// Findings as the page keeps them, the mismatches apart from the others, to
// be taken back to a mark.
struct findings_apart final : rewindable_sink {
    std::vector<finding> others, mismatches;
    void add(const finding& f) override { (f.kind == finding_kind::mismatch ? mismatches : others).push_back(f); }
    findings_mark mark() const override { return {others.size(), mismatches.size()}; }
    void rewind(const findings_mark& to) override {
        others.resize(static_cast<size_t>(to.findings));
        mismatches.resize(static_cast<size_t>(to.mismatches));
    }
};

} // namespace dumpcheck::test_support

namespace dumpcheck {
// For GoogleTest's messages.
void PrintTo(reader_path path, std::ostream* os);
} // namespace dumpcheck

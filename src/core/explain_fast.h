// The explainer's first look and fast runs: the first record's address,
// and the tool's own runs that settle a dump without the whole analysis
// (a clean one, and one whose typed offset alone is wrong); and the pieces
// of a run's end that the analysis shares with them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"

namespace dumpcheck::fast {

class null_sink final : public output_sink {
  public:
    bool write(const char*, size_t) override { return true; }
};

constexpr bool follows_on(uint32_t address, uint32_t previous) {
    return ((address - previous) & 0xFFFF) == 8;
}

// The first record's address in the print, from the bytes the reader holds
// before it reads any: the first field, unless the records after it agree
// on another (the first address typed wrong). Returns false for a dump that
// holds no record. It looks at the first PEEK_BYTES bytes at most.
inline constexpr uint32_t PEEK_BYTES = 1024;
bool peek_first_address(field_reader& reader, uint32_t& first, uint32_t& base);

// What a report line's words say.
inline mismatch_parts mismatch_of(field_role role, uint32_t address, uint32_t sum, uint32_t field) {
    return {role == field_role::block_sum, address, sum & 0xFF, field & 0xFF};
}

// How the tool's run stopped, when not at its closing field: a byte that
// looks like a digit (a slip, with its fix), and the stop itself.
std::vector<finding> end_findings(const dump_outcome& outcome, std::string_view read_error_text);
std::string read_error_words(const dump_outcome& outcome, const explain_options& options);

// A place that the whole analysis may read on from, having read nothing
// before it: the end of a stretch of whole blocks from the dump's start
// that check, whose addresses follow on from the first address, with no
// field of the closing field's value, and a block or more before the
// dump's first fault, so that whatever the analysis looks back at of a
// slip is read after it.
struct clean_start {
    bool found = false;
    uint64_t offset = 0, line = 1, line_start = 0; // just after the stretch's last block sum
    uint64_t records = 0, blocks = 0;
    uint32_t last_address = 0; // as typed
    bool has_first = false;    // the first look, as peek_first_address() gives it
    uint32_t first_address = 0, base = 0;
};

// Whether the tool's fast runs over input (and again, for a second run)
// settle the dump, with summary and findings written; when not, input has
// been read and the whole analysis must read again, from start where it
// is found.
bool settled_by_fast_runs(input_source& input, input_source& again, const offset_choice& offset,
                          const explain_options& options, finding_sink& out, explain_summary& summary,
                          clean_start& start);

} // namespace dumpcheck::fast

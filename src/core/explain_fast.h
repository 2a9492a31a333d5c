// The explainer's first look and fast runs: the first record's address,
// and the tool's own runs that settle a dump without the whole analysis
// (a clean one, and one whose typed offset alone is wrong); and the pieces
// of a run's end that the analysis shares with them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "slip_search.h"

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
// holds no record. It takes the white space before the first field, then
// looks at PEEK_BYTES bytes at most. With weigh (no offset typed, which the
// address then gives), where the first field and the address the records
// imply begin the first block at different records, it weighs the two on
// the first WEIGHED_FIELDS fields (WEIGHED_BYTES bytes at most): about two
// blocks, as many as the analysis weighs its alignments on.
inline constexpr uint32_t PEEK_BYTES = 1024;
inline constexpr size_t WEIGHED_FIELDS = 2 * (RECORD_FIELDS * BLOCK_RECORDS + 1) + 24;
inline constexpr uint32_t WEIGHED_BYTES = 64 * 1024;
// looked_to, where given: the offset in the input just past the bytes the
// look read, whose change may change what it finds.
bool peek_first_address(field_reader& reader, uint32_t& first, uint32_t& base, bool weigh,
                        uint64_t* looked_to = nullptr);

// What a report line's words say.
inline mismatch_parts mismatch_of(field_role role, uint32_t address, uint32_t sum, uint32_t field) {
    return {role == field_role::block_sum, address, sum & 0xFF, field & 0xFF};
}

// How the tool's run stopped, when not at its closing field: a byte that
// looks like a digit (a slip, with its fix), and the stop itself.
std::vector<finding> end_findings(const dump_outcome& outcome, std::string_view read_error_text);
std::string read_error_words(const dump_outcome& outcome, const explain_options& options);

// A place that the whole analysis may leap to from a block before it,
// leaving out what the fast run found clean: the end of whole blocks that
// check, whose addresses follow on, with no field of the closing field's
// value before it, and a whole block after it that checks too, which the
// analysis reads, so that whatever it looks back at of a slip after the
// leap it has read.
struct leap_place {
    uint64_t first_block = 0;                      // the clean blocks begin after this many
    uint64_t blocks = 0;                           // the place stands after this many
    uint64_t offset = 0, line = 1, line_start = 0; // just after that block sum
    uint32_t last_address = 0;                     // its last record's, as typed
};
// At most this many leaps are kept, so that memory stays bounded: past
// them the analysis reads on field by field.
inline constexpr size_t MOST_LEAPS = 4096;

// A block of many faults, as the fast run maps them: more of its records
// do not check than the search weighs one by one, and every address
// follows on (in_step), the block's first from the one before it.
constexpr bool of_many_faults(uint64_t faulty_records, bool in_step) {
    return in_step && faulty_records > search::MAX_PENDING;
}

// Blocks first to end - 1 (0-based), each with more records that do not
// check than the search weighs one by one, every address following on,
// and the block after them the same: the search's verdict on each is one
// finding for them all, which the analysis makes without it.
struct fault_stretch {
    uint64_t first = 0, end = 0;
};

// The end of a stretch of many faults that the run has not read to: on a
// path that takes blocks laid out alike whole, the run stops at the second
// block of such a stretch, and the analysis reads on through it alone,
// taking each block whole where the one after it is of many faults too.
inline constexpr uint64_t OPEN_END = UINT64_MAX;

// The rest of the run, where it stopped at such a stretch.
class map_rest {
  public:
    virtual ~map_rest() = default;
    // The run goes on to the dump's end or the next such stretch, dropping
    // the open one. From the analysis' place, where that is past its own:
    // the place just after block `blocks` - 1's sum, whose last record's
    // address is last_address; else from its own, reading the stretch on
    // to its end without stopping in it again.
    virtual void resume(uint64_t offset, uint64_t line, uint64_t line_start, uint64_t blocks,
                        uint32_t last_address) = 0;
};

// The places, in order, and the start index of the run that found them:
// the analysis leaps only where it weighs that alignment. Each list holds
// at most MOST_LEAPS. The last stretch may be open (its end OPEN_END), the
// run then stopped there, with rest to go on.
struct leaps_found {
    int32_t start_index = 0;
    std::vector<leap_place> places;
    std::vector<fault_stretch> faulty;
    std::shared_ptr<map_rest> rest;
    bool open() const { return !faulty.empty() && faulty.back().end == OPEN_END; }
};

// Whether the tool's fast runs over input (and again, for a second run)
// settle the dump, with summary and findings written; when not, input has
// been read and the whole analysis must read again. leaps, where given:
// where it may leap to (the run then reads the whole dump).
bool settled_by_fast_runs(input_source& input, input_source& again, const offset_choice& offset,
                          const explain_options& options, finding_sink& out, explain_summary& summary,
                          leaps_found* leaps);

} // namespace dumpcheck::fast

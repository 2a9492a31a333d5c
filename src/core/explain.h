// The slip analysis: from what the verifier finds in a dump, the most likely
// typing slip behind it, and where to fix it. Pure: it takes the dump's bytes
// and gives findings, for dumpcheck-explain and for the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "verify.h"

namespace dumpcheck {

// The offset as the user gave it, or none: then it is taken from the first
// record's address.
struct offset_choice {
    bool given = false;
    uint32_t value = 0;
    std::string text; // as typed, for the findings' words
};

// One report line of the tool, with what the verifier knew as it wrote it.
struct mismatch_event {
    bool block = false; // a block sum; else a record's check byte
    uint32_t address = 0;
    uint32_t computed = 0;
    uint32_t typed = 0;
    text_position record_at{}; // a record's address (only when asked for), or the block sum
    text_position at{};        // the check byte, or the block sum
    size_t report_at = 0;      // where its line begins in explanation::report
};

struct finding {
    finding() = default;
    finding(text_position place, std::string words, std::vector<text_position> others = {})
        : at(place), text(std::move(words)), also(std::move(others)) {}

    text_position at{}; // line 0 for a finding with no place in the text
    std::string text;
    std::vector<text_position> also; // other fields the text names, likeliest first
    bool ends_early = false;         // only that the dump stops before its closing field
};

struct explanation {
    std::vector<finding> slips;             // most likely first
    std::vector<mismatch_event> mismatches; // in the order of the report
    std::string report;                     // the tool's report lines, byte for byte
    dump_outcome outcome;                   // how the tool's run ended
    std::vector<finding> notes;
    uint32_t offset = 0; // the offset the report was made with
    bool offset_from_address = false;
    bool has_first_address = false;
    uint32_t first_address = 0;
    uint64_t records = 0;
    uint64_t blocks = 0; // a partial block counts
    bool usual_layout = false;

    // Clean and complete: the tool's report is empty, it read the closing
    // field, and nothing points at a slip.
    bool clean() const { return slips.empty() && mismatches.empty() && outcome.status == field_status::ok; }
    std::string_view report_line(const mismatch_event& event) const;
};

struct explain_options {
    // Also where each faulty record's address stands (mismatch_event::record_at),
    // at the cost of a position for every record: for the page.
    bool record_places = false;
};

// The whole analysis of a dump held in memory.
explanation explain_dump(std::string_view dump, const offset_choice& offset, const explain_options& options = {});

// The same analysis in two steps, for a dump too large to hold in memory
// just to find it clean: the first reads only the dump's first field, the
// second only the tool's own run. When explain_run returns true, result is
// the whole explanation, as explain_dump would give it; else explain_dump
// has to look at the whole text.
struct first_field {
    bool is_address = false; // a record's address, not the closing field
    uint32_t address = 0;
};
first_field read_first_field(input_source& input);
bool explain_run(input_source& input, const offset_choice& offset, const first_field& first,
                 const explain_options& options, explanation& result);

// For each mismatch, the slip it most likely follows from: the nearest slip
// at or before it in the text (not the early end), or -1 where none is.
// Slips are few (the search stops after 64 places), so each mismatch looks
// at them all.
std::vector<int32_t> mismatch_causes(const explanation& result);

// A report line in words, without the line itself:
// "record 1080: check byte typed AE, computed 18".
std::string mismatch_words(const mismatch_event& event);

} // namespace dumpcheck

// The slip analysis: the likeliest set of typing slips behind everything a
// dump shows (its mismatches, addresses that do not follow on, an offset that
// disagrees with the first address, an early end), and for each slip every
// fix the sums leave possible. Pure: it reads a dump from an input source and
// hands findings, as data, to a sink; dumpcheck-explain and the page render
// them.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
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

// Replace the bytes from `from` up to (not including) `to` by `text`; from
// equal to to is an insertion. Places count lines and bytes from 1.
struct text_edit {
    text_position from{};
    text_position to{};
    std::string text;
};

// One way to mend a slip: the words for it, and the edits that make it, or
// the offset to use instead. A fix that needs the print (a record left out)
// has no edits.
struct candidate {
    std::string words; // "type 7E where 7F stands (data byte 3)"
    text_position at{};
    std::vector<text_edit> edits;
    bool sets_offset = false;
    uint32_t offset = 0;
    // A fix that only the print can give: type records from print_record,
    // print_records of them, before `at`; or, with print_records 0, the
    // block sum that follows record print_record.
    bool from_print = false;
    uint32_t print_record = 0;
    uint32_t print_records = 0;
};

enum class finding_kind : uint8_t {
    slip,     // a typing slip, with its candidates
    mismatch, // one of the tool's report lines
    stop,     // the dump ends short, or holds a byte that is no number
    note,     // something to know that is not wrong
};

// A mismatch's words in parts: a sink that shows only some of many can make
// the words of those alone (words::mismatch_words()), and their report
// lines (put_report_line()).
struct mismatch_parts {
    bool block = false; // a block sum, else a check byte
    uint32_t address = 0, computed = 0, typed = 0;
};

struct finding {
    finding_kind kind = finding_kind::slip;
    std::string rule;                  // "slip.data", "mismatch.check", "stop.end", ...
    text_position at{};                // line 0: no place in the text
    std::string text;                  // the words, the same in every rendering
    std::vector<candidate> candidates; // likeliest first
    std::vector<text_position> also;   // the other candidates' places
    bool ends_early = false;           // the slip is that the dump stops short
    // For a mismatch: the report line as the tool prints it (no line end),
    // and where its record's address stands (when asked for) and where its
    // sum stands.
    std::string report_line;
    text_position record_at{};
    int32_t cause = -1;      // for a mismatch: the slip it follows from, as an index in the slips, or -1
    mismatch_parts mismatch; // for a mismatch: what its words say
};

// Where findings go, in the order of the text, each as soon as it is settled.
class finding_sink {
  public:
    virtual ~finding_sink() = default;
    virtual void add(const finding& found) = 0;
    // A mismatch finding as its parts (a dump may have millions): a sink
    // may keep them so, or write it straight out. By default the finding is
    // made from them, words and all, and added.
    virtual void add_mismatch(const mismatch_parts& parts, text_position at, text_position record_at, int32_t cause);

  private:
    finding mismatch_; // the default's, made again for each
};

// A mismatch finding's text (finding::text: its words, then the report line
// in brackets) at out, which has room for MISMATCH_TEXT_ROOM bytes; returns
// its end.
inline constexpr size_t MISMATCH_TEXT_ROOM = 160;
char* put_mismatch_text(char* out, const mismatch_parts& parts);
// The text of a record's mismatch whose address has a given number of
// digits, with the places its values stand at: the words of
// put_mismatch_text() for any such record once its values are put there
// (put_record_mismatch_form()), so that a renderer of millions copies it
// and fills them in.
struct record_mismatch_form {
    char text[MISMATCH_TEXT_ROOM];
    uint32_t size;
    uint32_t address_digits; // 4 to 8
    uint32_t address_at[2];
    uint32_t typed_at[2]; // two digits each
    uint32_t computed_at[2];
};
// The digits a record's address is written with.
constexpr uint32_t address_digit_count(uint32_t address) {
    return static_cast<uint32_t>(hex_digit_count(address, 4));
}
const record_mismatch_form& record_mismatch_words_form(uint32_t address_digits);
inline void put_record_mismatch_form(char* text, const record_mismatch_form& form, const mismatch_parts& parts) {
    // Four to eight digits, as two stores of four that may overlap.
    static_assert(std::endian::native == std::endian::little);
    const uint32_t last = form.address_digits - 4;
    const uint64_t digits = hex_digits_8(parts.address) >> (8 * (8 - form.address_digits));
    const auto first_four = static_cast<uint32_t>(digits), last_four = static_cast<uint32_t>(digits >> (8 * last));
    for (uint32_t at : form.address_at) {
        std::memcpy(text + at, &first_four, 4);
        std::memcpy(text + at + last, &last_four, 4);
    }
    for (uint32_t at : form.typed_at)
        put_byte(text + at, parts.typed);
    for (uint32_t at : form.computed_at)
        put_byte(text + at, parts.computed);
}
// A mismatch's report line as the tool prints it, without its line end, at
// out (room for report_writer::LONGEST_LINE bytes); returns its end.
char* put_report_line(char* out, const mismatch_parts& parts);

struct explain_options {
    // Where each faulty record's address stands (finding::record_at), at the
    // cost of a position for every record: for the page.
    bool record_places = false;
    reader_path path = reader_path::fastest;
    // The system's words for a read error, when the input stops with one.
    std::string (*read_error_text)(const void* context) = nullptr;
    const void* read_error_context = nullptr;
};

// What the run found besides its findings.
struct explain_summary {
    dump_outcome outcome; // how the tool's run ended
    uint32_t offset = 0;  // the offset the tool's report was made with
    bool offset_from_address = false;
    bool has_first_address = false;
    uint32_t first_address = 0;
    uint64_t records = 0;
    uint64_t blocks = 0; // a partial block counts
    uint64_t slips = 0;
    uint64_t mismatches = 0;
    bool clean = false; // checks clean, complete, addresses follow on
    // Of the blocks of many faults read without the search, those read by
    // their layout: what the tests see of that path.
    uint64_t blocks_by_layout = 0;
};

// The whole analysis in one pass over the input. When again is given, the
// input can be read once more from its start: a dump is then first checked
// by the tool's own fast run, and read with places only when it is not
// clean, the stretches of blocks that run found clean leapt over; the
// findings are those of the one pass.
explain_summary explain_stream(input_source& input, input_source* again, const offset_choice& offset,
                               const explain_options& options, finding_sink& out);

// Where a sink's findings stand, to be taken back to: the others and the
// mismatches, which a sink may keep apart.
struct findings_mark {
    uint64_t findings = 0, mismatches = 0;
};

// A sink whose findings can be taken back to an earlier mark, so that an
// analysis that goes on from a place it kept replaces only what follows.
class rewindable_sink : public finding_sink {
  public:
    virtual findings_mark mark() const = 0;
    virtual void rewind(const findings_mark& to) = 0;
};

// The whole analysis of a text held in memory, for a caller that checks the
// text again after every edit (the page): the analysis' state is kept just
// after block sums, about every `spacing` bytes, and the next
// run goes on from the last of them that the edit leaves as it was, the
// sink taken back to what it held there. The findings and the summary are
// explain_stream()'s, byte for byte: only the time differs.
class resumable_analysis {
  public:
    explicit resumable_analysis(uint64_t spacing = 512 * 1024);
    ~resumable_analysis();
    resumable_analysis(const resumable_analysis&) = delete;
    resumable_analysis& operator=(const resumable_analysis&) = delete;

    // The sink must hold what the last run gave it (or be empty).
    explain_summary run(std::string_view dump, const offset_choice& offset, const explain_options& options,
                        rewindable_sink& out);
    // The sink was emptied or changed behind the analysis' back: start
    // again from the text's start next time.
    void forget();
    // Where the last run went on from: the byte, 0 for the start.
    uint64_t resumed_from() const;
    // The places kept.
    size_t places() const;

  private:
    struct places_kept;
    std::unique_ptr<places_kept> kept_;
};

// A dump held in memory, its findings gathered.
struct explanation {
    std::vector<finding> findings; // in the order of the text
    explain_summary summary;

    std::vector<const finding*> of_kind(finding_kind kind) const;
    bool clean() const { return summary.clean; }
};
explanation explain_dump(std::string_view dump, const offset_choice& offset, const explain_options& options = {});

// Control characters as \n, \t or \xNN, so that text echoed into a finding
// cannot start a line of its own.
std::string escape_controls(std::string_view text);

} // namespace dumpcheck

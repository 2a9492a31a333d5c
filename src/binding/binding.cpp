// The page's binding (WebAssembly, through Emscripten): checks text in memory
// with the slip analysis, which runs the tool's reader and verifier, and hands
// the page, as JSON, the likely slips, the report lines exactly as the tool
// prints them with the places of their records or block sums, and how the
// dump ended. Nothing is checked or worked out here.
#include <emscripten.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "explain_words.h"
#include "hex_field.h"
#include "json_text.h"
#include "verify.h"

using namespace dumpcheck;

namespace {

// A number, with no string made for it: there are several for every report
// line.
template <class Integer> void put_number(std::string& json, Integer value) {
    char digits[24];
    json.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void put_place(std::string& json, const text_position& at) {
    json += "{\"line\":";
    put_number(json, at.line);
    json += ",\"column\":";
    put_number(json, at.column);
    json += '}';
}

void put_position(std::string& json, const char* name, const text_position& at) {
    json += '"';
    json += name;
    json += "\":";
    put_place(json, at);
}

// One report line, its words, the slip it follows from and its places.
void put_report_entry(std::string& json, std::string_view line, std::string_view words, int32_t cause,
                      const text_position& record_at, const text_position& at) {
    json += "{\"text\":";
    put_json_string(json, line);
    json += ",\"words\":";
    put_json_string(json, words);
    json += ",\"slip\":";
    put_number(json, cause);
    json += ',';
    put_position(json, "from", record_at);
    json += ',';
    put_position(json, "to", at);
    json += '}';
}

std::string result;

// The last check's findings: the report lines kept compact, as their parts
// (a dump may have hundreds of thousands, and the page is handed the first
// ones only, the rest when it asks, so that the words and lines of most are
// never made), the other findings as they are.
struct kept_findings final : rewindable_sink {
    struct entry {
        // Left unset until written: a cascade makes hundreds of thousands,
        // and zeroing each first cost a check of 10 MB 13 ms.
        entry() {}
        mismatch_parts parts; // its report line too is made from these
        int32_t cause;
        text_position record_at, at;
    };
    explanation others;
    std::vector<entry> entries;
    void add(const finding& f) override {
        if (f.kind != finding_kind::mismatch) {
            others.findings.push_back(f);
            return;
        }
        add_mismatch(f.mismatch, f.at, f.record_at, f.cause);
    }
    void add_mismatch(const mismatch_parts& parts, text_position at, text_position record_at, int32_t cause) override {
        entry& e = entries.emplace_back();
        e.parts = parts;
        e.cause = cause;
        e.record_at = record_at;
        e.at = at;
    }
    findings_mark mark() const override { return {others.findings.size(), entries.size()}; }
    // Back to what the analysis had found where it goes on from. The
    // entries' room is kept: a check of a text being typed finds about as
    // many as the one before, and growing to them again copied them all
    // over.
    void rewind(const findings_mark& to) override {
        others.findings.resize(static_cast<size_t>(to.findings));
        entries.resize(static_cast<size_t>(to.mismatches));
    }
    size_t count() const { return entries.size(); }
    // Entries [from, to) as the inside of a JSON array.
    void put_range(std::string& json, size_t from, size_t to) const {
        to = std::min(to, count());
        for (size_t k = from; k < to; ++k) {
            const entry& e = entries[k];
            if (k > from)
                json += ',';
            char line[report_writer::LONGEST_LINE];
            const auto size = static_cast<size_t>(put_report_line(line, e.parts) - line);
            put_report_entry(json, std::string_view(line, size), words::mismatch_words(e.parts), e.cause, e.record_at,
                             e.at);
        }
    }
};
kept_findings kept;
// Each check goes on from the last place before the first byte changed
// since the check before.
resumable_analysis analysis;

} // namespace

// text: the dump's bytes. offset: the offset as typed, or empty to take it
// from the first record's address. path: the name diagnostics give.
// report_limit: the report lines to give at most (0: all of them);
// reportCount says how many there are.
extern "C" EMSCRIPTEN_KEEPALIVE const char* dumpcheck_check(const char* text, uint32_t size, const char* offset,
                                                            const char* path, uint32_t report_limit) {
    std::string_view dump(text, size);
    std::string& json = result;
    json = "{";
    offset_choice choice;
    choice.text = offset;
    choice.given = !choice.text.empty();
    if (choice.given && !parse_hex_field(choice.text, choice.value)) {
        kept.rewind({});
        analysis.forget();
        json += "\"offsetError\":";
        put_json_string(json, invalid_offset_text(choice.text));
        json += '}';
        return json.c_str();
    }
    explain_options options;
    options.record_places = true;
    options.path = reader_path::scalar;
    const explain_summary summary = analysis.run(dump, choice, options, kept);
    const kept_findings& found = kept;
    if (summary.has_first_address)
        json += "\"firstAddress\":\"" + format_hex(summary.first_address, 4) + "\",";
    json += "\"offset\":\"" + format_hex(summary.offset, 2) + "\",\"offsetFromAddress\":";
    json += summary.offset_from_address ? "true," : "false,";

    json += "\"slips\":[";
    bool first = true;
    for (const finding* slip : found.others.of_kind(finding_kind::slip)) {
        json += first ? "{\"text\":" : ",{\"text\":";
        first = false;
        put_json_string(json, slip->text);
        json += ',';
        put_position(json, "at", slip->at);
        if (slip->ends_early)
            json += ",\"endsEarly\":true";
        json += ",\"also\":[";
        for (size_t k = 0; k < slip->also.size(); ++k) {
            if (k > 0)
                json += ',';
            put_place(json, slip->also[k]);
        }
        // The fixes, likeliest first: the edits that make each, or the
        // offset to use.
        json += "],\"fixes\":[";
        for (size_t k = 0; k < slip->candidates.size(); ++k) {
            const candidate& c = slip->candidates[k];
            json += k > 0 ? ",{\"words\":" : "{\"words\":";
            put_json_string(json, c.words);
            if (c.sets_offset)
                json += ",\"offset\":\"" + format_hex(c.offset & 0xFF, 2) + '"';
            json += ",\"edits\":[";
            for (size_t e = 0; e < c.edits.size(); ++e) {
                json += e > 0 ? ",{" : "{";
                put_position(json, "from", c.edits[e].from);
                json += ',';
                put_position(json, "to", c.edits[e].to);
                json += ",\"text\":";
                put_json_string(json, c.edits[e].text);
                json += '}';
            }
            json += "]}";
        }
        json += "]}";
    }
    json += "],\"notes\":[";
    first = true;
    for (const finding* note : found.others.of_kind(finding_kind::note)) {
        if (!first)
            json += ',';
        first = false;
        put_json_string(json, note->text);
    }
    json += "],\"report\":[";
    found.put_range(json, 0, report_limit == 0 ? found.count() : report_limit);
    json += "],\"reportCount\":" + std::to_string(found.count());
    const dump_outcome& outcome = summary.outcome;
    json += ",\"closed\":";
    json += outcome.status == field_status::ok ? "true" : "false";
    if (outcome.status != field_status::ok) {
        // Why it stopped: at the end of the text (still being typed, maybe),
        // at a byte that is no number, or before it began.
        json += outcome.status == field_status::end_of_input   ? ",\"stop\":\"end\""
                : outcome.status == field_status::not_a_number ? ",\"stop\":\"not-a-number\""
                : outcome.status == field_status::utf16_text   ? ",\"stop\":\"utf16\""
                                                               : ",\"stop\":\"read-error\"";
        // The closing field read in another role: the text is not still being
        // typed, its fields are out of step.
        if (outcome.misread_end.seen)
            json += ",\"closingMisread\":true";
        // What the dump awaits there, for words of the page's own while it
        // is being typed.
        json += ",\"expected\":";
        put_json_string(json, role_text(outcome.expected));
        json += ",\"diagnostic\":";
        put_json_string(json, describe_outcome(outcome, path, ""));
        json += ',';
        put_position(json, "at", outcome.where);
    }
    json += ",\"records\":" + std::to_string(summary.records) + ",\"blocks\":" + std::to_string(summary.blocks) + '}';
    return json.c_str();
}

// The last check's report lines from `from`, `count` of them at most, as a
// JSON array.
extern "C" EMSCRIPTEN_KEEPALIVE const char* dumpcheck_report(uint32_t from, uint32_t count) {
    std::string& json = result;
    json = "[";
    kept.put_range(json, from, static_cast<size_t>(from) + count);
    json += ']';
    return json.c_str();
}

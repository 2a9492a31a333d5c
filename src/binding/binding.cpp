// The page's binding (WebAssembly, through Emscripten): checks text in memory
// with the slip analysis, which runs the tool's reader and verifier, and hands
// the page, as JSON, the likely slips, the report lines exactly as the tool
// prints them with the places of their records or block sums, and how the
// dump ended. Nothing is checked or worked out here.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "explain.h"
#include "hex_field.h"
#include "json_text.h"
#include "verify.h"

using namespace dumpcheck;

namespace {

void put_place(std::string& json, const text_position& at) {
    json += "{\"line\":" + std::to_string(at.line) + ",\"column\":" + std::to_string(at.column) + '}';
}

void put_position(std::string& json, const char* name, const text_position& at) {
    json += '"';
    json += name;
    json += "\":";
    put_place(json, at);
}

// One report line, its words, the slip it follows from and its places.
void put_report_entry(std::string& json, const finding& event) {
    json += "{\"text\":";
    put_json_string(json, event.report_line);
    json += ",\"words\":";
    // The words without the report line that ends them.
    put_json_string(json, std::string_view(event.text).substr(0, event.text.size() - event.report_line.size() - 3));
    json += ",\"slip\":" + std::to_string(event.cause);
    json += ',';
    put_position(json, "from", event.record_at);
    json += ',';
    put_position(json, "to", event.at);
    json += '}';
}

std::string result;
// The last check's findings, for report lines asked for after it: a dump
// with hundreds of thousands of them hands the page the first ones only.
explanation kept;
std::vector<const finding*> kept_report;

} // namespace

// text: the dump's bytes. offset: the offset as typed, or empty to take it
// from the first record's address. path: the name diagnostics give.
// report_limit: the report lines to give at most (0: all of them);
// reportCount says how many there are.
extern "C" EMSCRIPTEN_KEEPALIVE const char* dumpcheck_check(const char* text, uint32_t size, const char* offset,
                                                            const char* path, uint32_t report_limit) {
    std::string_view dump(text, size);
    // The last check's findings go first, so that two are never held at once.
    kept_report.clear();
    kept = explanation();
    std::string& json = result;
    json = "{";
    offset_choice choice;
    choice.text = offset;
    choice.given = !choice.text.empty();
    if (choice.given && !parse_hex_field(choice.text, choice.value)) {
        json += "\"offsetError\":";
        put_json_string(json, invalid_offset_text(choice.text));
        json += '}';
        return json.c_str();
    }
    explain_options options;
    options.record_places = true;
    options.path = reader_path::scalar;
    kept = explain_dump(dump, choice, options);
    const explanation& found = kept;
    kept_report = found.of_kind(finding_kind::mismatch);
    const explain_summary& summary = found.summary;
    if (summary.has_first_address)
        json += "\"firstAddress\":\"" + format_hex(summary.first_address, 4) + "\",";
    json += "\"offset\":\"" + format_hex(summary.offset, 2) + "\",\"offsetFromAddress\":";
    json += summary.offset_from_address ? "true," : "false,";

    json += "\"slips\":[";
    bool first = true;
    for (const finding* slip : found.of_kind(finding_kind::slip)) {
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
    for (const finding* note : found.of_kind(finding_kind::note)) {
        if (!first)
            json += ',';
        first = false;
        put_json_string(json, note->text);
    }
    json += "],\"report\":[";
    const size_t shown = report_limit == 0 ? kept_report.size() : std::min<size_t>(report_limit, kept_report.size());
    for (size_t k = 0; k < shown; ++k) {
        if (k > 0)
            json += ',';
        put_report_entry(json, *kept_report[k]);
    }
    json += "],\"reportCount\":" + std::to_string(kept_report.size());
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
    const size_t end = std::min<size_t>(kept_report.size(), static_cast<size_t>(from) + count);
    for (size_t k = from; k < end; ++k) {
        if (k > from)
            json += ',';
        put_report_entry(json, *kept_report[k]);
    }
    json += ']';
    return json.c_str();
}

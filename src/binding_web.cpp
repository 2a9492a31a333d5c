// The page's binding (WebAssembly, through Emscripten): checks text in memory
// with the tool's reader and verifier and hands the page, as JSON, the report
// lines exactly as the tool prints them, where each names its record or block,
// how the dump ended, and the page's hints. Nothing is checked here that the
// verifier does not check itself.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hex_field.h"
#include "string_sink.h"
#include "verify.h"
#include "verify_loop.h"

using namespace dumpcheck;

namespace {

// Where a report line's record or block sum stands: from the start of the
// address field to the start of the check byte, or the block sum field.
struct report_place {
    text_position from, to;
};

// Watches the loop for what the page shows besides the report.
class page_observer {
  public:
    template <class Reader> void record_started(Reader& reader, uint32_t address) {
        address_at_ = reader.field_position();
        if (records_started_ > 0 && address != previous_address_ + 8 && address_break_line_ == 0)
            address_break_line_ = address_at_.line;
        previous_address_ = address;
        ++records_started_;
    }
    template <class Reader> void record_checked(Reader& reader, uint32_t address, uint32_t line_sum, uint32_t check) {
        ++records_;
        ++records_in_block_;
        if (((line_sum ^ check) & 0xFF) == 0)
            return;
        places.push_back({address_at_, reader.field_position()});
        ++faulty_in_block_;
        faulty_address_ = address;
        faulty_amount_ = (line_sum - check) & 0xFF;
    }
    template <class Reader> void block_checked(Reader& reader, uint32_t, uint32_t block_sum, uint32_t field) {
        ++blocks_;
        if (((block_sum ^ field) & 0xFF) != 0) {
            text_position at = reader.field_position();
            places.push_back({at, at});
            // One faulty record in a block whose sum is off by the same amount:
            // one of its data bytes most likely is.
            if (faulty_in_block_ == 1 && ((block_sum - field) & 0xFF) == faulty_amount_)
                off_by_hints.push_back({faulty_address_, faulty_amount_});
        }
        records_in_block_ = 0;
        faulty_in_block_ = 0;
    }

    uint64_t records() const { return records_; }
    // Partial blocks count: a dump of 96 records from offset 40 is in 4 blocks.
    uint64_t blocks() const { return blocks_ + (records_in_block_ > 0 ? 1 : 0); }
    uint64_t address_break_line() const { return address_break_line_; }

    struct off_by {
        uint32_t address, amount;
    };
    std::vector<report_place> places;
    std::vector<off_by> off_by_hints;

  private:
    text_position address_at_{};
    uint32_t previous_address_ = 0;
    uint64_t records_started_ = 0;
    uint64_t address_break_line_ = 0;
    uint64_t records_ = 0, blocks_ = 0, records_in_block_ = 0;
    uint32_t faulty_in_block_ = 0, faulty_address_ = 0, faulty_amount_ = 0;
};

void put_string(std::string& json, std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    json += '"';
    for (char c : text) {
        auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20) {
            json += "\\u00";
            json += HEX[byte >> 4];
            json += HEX[byte & 0xF];
        } else {
            json += c;
        }
    }
    json += '"';
}

void put_position(std::string& json, const char* name, const text_position& at) {
    json += '"';
    json += name;
    json += "\":{\"line\":" + std::to_string(at.line) + ",\"column\":" + std::to_string(at.column) + '}';
}

// The first field of the text, from which the page suggests the offset.
bool first_field(std::string_view text, uint32_t& value) {
    memory_source source(text.data(), text.size());
    auto reader = std::make_unique<field_reader>(source);
    return reader->start_dump() == field_status::ok && reader->read(value) == field_status::ok;
}

std::string result;

} // namespace

// text: the dump's bytes. offset: the offset as typed, or empty to take it
// from the first record's address. path: the name diagnostics give.
extern "C" EMSCRIPTEN_KEEPALIVE const char* dumpcheck_check(const char* text, uint32_t size, const char* offset,
                                                            const char* path) {
    std::string_view dump(text, size);
    std::string& json = result;
    json = "{";
    uint32_t first = 0;
    bool has_first = first_field(dump, first) && first != END_ADDRESS;
    if (has_first)
        json += "\"firstAddress\":\"" + format_hex(first, 4) + "\",\"suggestedOffset\":\"" +
                format_hex(first & 0xFF, 2) + "\",";

    std::string offset_text = offset;
    uint32_t offset_value = 0;
    bool from_address = offset_text.empty();
    if (from_address) {
        offset_value = has_first ? first & 0xFF : 0;
    } else if (!parse_hex_field(offset_text, offset_value)) {
        json += "\"offsetError\":";
        put_string(json, "invalid offset '" + offset_text + "': not a hexadecimal number");
        json += '}';
        return json.c_str();
    }
    json += "\"offset\":\"" + format_hex(offset_value, 2) + "\",\"offsetFromAddress\":";
    json += from_address ? "true," : "false,";

    string_sink sink;
    memory_source source(dump.data(), dump.size());
    auto reader = std::make_unique<field_reader>(source);
    auto out = std::make_unique<report_writer>(sink);
    page_observer observer;
    dump_outcome outcome = verify_dump_observed(*reader, static_cast<int32_t>(offset_value) / 8, *out, observer);
    out->flush();

    json += "\"report\":[";
    size_t line_start = 0;
    for (size_t i = 0; line_start < sink.text.size() && i < observer.places.size(); ++i) {
        size_t end = sink.text.find('\n', line_start);
        std::string_view line(sink.text.data() + line_start, end - line_start);
        if (i > 0)
            json += ',';
        json += "{\"text\":";
        put_string(json, line);
        json += line.find(":SUMALL ") != std::string_view::npos ? ",\"kind\":\"block\"," : ",\"kind\":\"record\",";
        put_position(json, "from", observer.places[i].from);
        json += ',';
        put_position(json, "to", observer.places[i].to);
        json += '}';
        line_start = end + 1;
    }
    json += "],\"closed\":";
    json += outcome.status == field_status::ok ? "true" : "false";
    if (outcome.status != field_status::ok) {
        json += ",\"diagnostic\":";
        put_string(json, describe_outcome(outcome, path, ""));
        json += ',';
        put_position(json, "at", outcome.where);
    }
    json += ",\"records\":" + std::to_string(observer.records()) + ",\"blocks\":" + std::to_string(observer.blocks());
    json += ",\"addressBreakLine\":" + std::to_string(observer.address_break_line());
    json += ",\"offBy\":[";
    for (size_t i = 0; i < observer.off_by_hints.size(); ++i) {
        if (i > 0)
            json += ',';
        json += "{\"address\":\"" + format_hex(observer.off_by_hints[i].address, 4) + "\",\"amount\":\"" +
                format_hex(observer.off_by_hints[i].amount, 2) + "\"}";
    }
    json += "]}";
    return json.c_str();
}

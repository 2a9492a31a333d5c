// The verifier's loop over records and blocks, the report-line formats and the
// diagnostics for a dump that stops short.
#include "verify.h"

#include <cstring>

namespace dumpcheck {

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// "%0*X": at least min_digits upper-case digits, all of them when longer.
char* put_hex(char* out, uint32_t value, int min_digits) {
    // Starts at 1 so that zero still prints a digit, and stops at 8 so that the shift never
    // reaches 32 bits. 0x12345 needs 5 digits, so a minimum of 4 does not shorten it.
    int digits = 1;
    while (digits < 8 && (value >> (4 * digits)) != 0)
        ++digits;
    if (digits < min_digits)
        digits = min_digits;
    // Highest digit first: 0xA with a minimum of 2 has digits 0 and A, giving "0A".
    for (int i = digits - 1; i >= 0; --i)
        *out++ = HEX_DIGITS[(value >> (4 * i)) & 0xF];
    return out;
}

// Adds no terminator and checks no bounds; the caller must have the room.
char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// ":%02X:" with the low 8 bits of the first value, then the same with the
// second, then "NG\n".
char* put_comparison(char* out, uint32_t computed, uint32_t read) {
    *out++ = ':';
    // The mask holds each sum to two digits, so 0x1A5 prints as A5.
    out = put_hex(out, computed & 0xFF, 2);
    *out++ = ':';
    *out++ = ':';
    out = put_hex(out, read & 0xFF, 2);
    *out++ = ':';
    return put_text(out, "NG\n");
}

// Eight characters hold the longest result of put_hex(); the end pointer it returns sets the
// string's length.
std::string hex_address(uint32_t address) {
    char text[8];
    return std::string(text, put_hex(text, address, 4));
}

} // namespace

// Must come before each report line, since the put functions write unchecked. Flushing early
// guarantees LONGEST_LINE free bytes at the returned place.
char* report_writer::room() {
    if (BUFFER_SIZE - used_ < LONGEST_LINE)
        flush();
    return buffer_ + used_;
}

// Address 0x100 with sums 0x1A5 and 0x3C gives "0100::A5::3C:NG".
void report_writer::record_mismatch(uint32_t address, uint32_t line_sum, uint32_t check) {
    char* out = room();
    out = put_hex(out, address, 4);
    *out++ = ':';
    out = put_comparison(out, line_sum, check);
    used_ = static_cast<size_t>(out - buffer_);
}

// The same values as a block line give "0100:SUMALL :A5::3C:NG".
void report_writer::block_mismatch(uint32_t address, uint32_t block_sum, uint32_t block_field) {
    char* out = room();
    out = put_hex(out, address, 4);
    out = put_text(out, ":SUMALL ");
    out = put_comparison(out, block_sum, block_field);
    used_ = static_cast<size_t>(out - buffer_);
}

// A failure sticks: the sink is not called again, and later calls keep returning false. The buffer
// is emptied all the same, so that room() can go on handing out space.
bool report_writer::flush() {
    if (used_ != 0 && !failed_ && !sink_.write(buffer_, used_))
        failed_ = true;
    used_ = 0;
    return !failed_;
}

// Reads address, data and check byte for each record, and a block sum whenever line_index reaches
// BLOCK_RECORDS. Mismatches are reported and the loop goes on; a failed read or the end address
// stops it. Lines still in the report buffer are not flushed here.
dump_outcome verify_dump(field_reader& reader, int32_t start_index, report_writer& out) {
    // Counted in unsigned arithmetic so that a start index far above 32 wraps
    // around 2^32 as a 32-bit counter does, instead of overflowing.
    uint32_t line_index = static_cast<uint32_t>(start_index);
    uint32_t block_sum = 0;
    uint32_t address = 0;
    uint32_t field;
    field_status status;

    // Captures by reference, so it sees the status and address of the moment. Call it right after
    // the failing read, while the reader still stands at the place to report.
    auto stopped = [&](field_role role, int32_t data_number) {
        dump_outcome outcome;
        outcome.status = status;
        outcome.role = role;
        outcome.data_number = data_number;
        outcome.address = address;
        outcome.where = reader.position();
        // At the end of the input or after a read error there is no byte to show.
        if (status == field_status::not_a_number)
            outcome.found = reader.next_byte();
        return outcome;
    };

    for (;;) {
        if ((status = reader.read(field)) != field_status::ok)
            return stopped(field_role::address, 0);
        // Tested where an address is due and nowhere else; the same value among the data is simply
        // added up.
        if (field == END_ADDRESS)
            return {};
        address = field;
        uint32_t data_sum = 0;
#pragma GCC unroll 8
        for (int32_t i = 1; i <= RECORD_DATA_COUNT; ++i) {
            if ((status = reader.read(field)) != field_status::ok)
                return stopped(field_role::data, i);
            // Whole fields are added and the masking waits until the comparison; wrapping at 2^32
            // leaves the low 8 bits right.
            data_sum += field;
        }
        block_sum += data_sum;
        // The address counts as two bytes: 0x1234 adds 0x12 + 0x34 = 0x46. The block sum above
        // takes the data without them.
        uint32_t line_sum = ((address >> 8) & 0xFF) + (address & 0xFF) + data_sum;
        if ((status = reader.read(field)) != field_status::ok)
            return stopped(field_role::check, 0);
        // XOR leaves the differing bits, and the mask drops those above the low byte: 0x1A5
        // matches 0xA5.
        if (((line_sum ^ field) & 0xFF) != 0)
            out.record_mismatch(address, line_sum, field);

        // With 32 records to a block, a start index of 30 puts the first block sum after two
        // records.
        if (++line_index != static_cast<uint32_t>(BLOCK_RECORDS))
            continue;
        if ((status = reader.read(field)) != field_status::ok)
            return stopped(field_role::block_sum, 0);
        if (((block_sum ^ field) & 0xFF) != 0)
            out.block_mismatch(address, block_sum, field);
        line_index = 0;
        block_sum = 0;
    }
}

// Expects an outcome that stopped; a status of ok would be worded as an unexpected byte. A read
// error is described without a position or role.
std::string describe_outcome(const dump_outcome& outcome, std::string_view path, std::string_view read_error_text) {
    std::string text(path);
    if (outcome.status == field_status::read_error) {
        text += ": read error: ";
        text += read_error_text;
        return text;
    }

    text += ':' + std::to_string(outcome.where.line) + ':' + std::to_string(outcome.where.column) + ": ";
    std::string role;
    switch (outcome.role) {
    case field_role::address:
        role = "a record address";
        break;
    case field_role::data:
        role = "data byte " + std::to_string(outcome.data_number) + " of record " + hex_address(outcome.address);
        break;
    case field_role::check:
        role = "the check byte of record " + hex_address(outcome.address);
        break;
    case field_role::block_sum:
        role = "the block sum after record " + hex_address(outcome.address);
        break;
    }

    if (outcome.status == field_status::end_of_input) {
        text += "dump ends before the closing field FFFF (expected " + role + ")";
    } else {
        text += "expected " + role + ", found ";
        uint8_t c = outcome.found;
        if (c >= 0x20 && c < 0x7F) {
            text += '\'';
            text += static_cast<char>(c);
            text += '\'';
        } else {
            // A byte never needs more than two digits, and the array has no terminator, so the
            // length is passed to append().
            char hex[2];
            put_hex(hex, c, 2);
            text += "byte 0x";
            text.append(hex, 2);
        }
    }
    return text;
}

} // namespace dumpcheck

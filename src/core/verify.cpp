// The verifier's loop over records and blocks, the report-line formats and the
// diagnostics for a dump that stops short.
#include "verify.h"
#include "verify_loop.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace dumpcheck {

namespace {

char* put_text(char* out, std::string_view text) {
    // Copies the characters alone, with no terminating zero, so the caller has to carry on from
    // the returned end and provide the room.
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

std::string hex_address(uint32_t address) {
    return format_hex(address, 4);
}

} // namespace

char* put_hex(char* out, uint32_t value, int min_digits) {
    // Most values are addresses of four digits: two copies.
    if (value <= 0xFFFF && min_digits == 4)
        return put_byte(put_byte(out, value >> 8), value);
    const int digits = hex_digit_count(value, min_digits);
    // Up to eight digits, the last of them in one store of eight bytes,
    // which out has room for (the words' first byte is the lowest).
    static_assert(std::endian::native == std::endian::little);
    if (digits <= 8) {
        // The shift drops unwanted leading zeros: 0x1A2B3 with five digits starts as "0001A2B3",
        // and shifting by 24 bits leaves "1A2B3" in the low bytes. The store still writes eight
        // bytes, so up to seven after the returned end are overwritten with zeros. digits is at
        // least 1, which keeps the shift below 64.
        const uint64_t text = hex_digits_8(value) >> (8 * (8 - digits));
        std::memcpy(out, &text, 8);
        return out + digits;
    }
    // From the last digit back, a byte at a time.
    char* const end = out + digits;
    // Reached only when min_digits is above 8. Once value has been shifted out, the remaining
    // pairs come out as "00"; an odd count leaves one place at the front for the single digit
    // below.
    char* p = end;
    for (; p - out >= 2; value >>= 8)
        p = put_byte(p - 2, value) - 2;
    if (p != out)
        *out = HEX_DIGITS[value & 0xF];
    return end;
}

std::string format_hex(uint32_t value, int min_digits) {
    char text[16];
    // The cap keeps the digits inside text: a min_digits of 20 gives 16 digits.
    return std::string(text, put_hex(text, value, min_digits < 16 ? min_digits : 16));
}

// For address 10E8, sum 0x1234 and field 0x35 the line is "10E8:SUMALL :34::35:NG".
char* put_block_report(char* out, uint32_t address, uint32_t block_sum, uint32_t block_field) {
    out = put_hex(out, address, 4);
    out = put_text(out, ":SUMALL ");
    return put_comparison(out, block_sum, block_field);
}

void report_writer::block_mismatch(uint32_t address, uint32_t block_sum, uint32_t block_field) {
    // room() may flush and so reset used_, which is why used_ is computed from the returned end
    // rather than added to. The line is at most 27 bytes, within the LONGEST_LINE that room()
    // guarantees.
    used_ = static_cast<size_t>(put_block_report(room(), address, block_sum, block_field) - buffer_);
}

void report_writer::put_lines(std::string_view lines) {
    while (!lines.empty()) {
        // Fills the buffer to its last byte, so a line may be split between two sink writes. If
        // the buffer is already full, this pass copies nothing and the flush below makes space for
        // the next.
        const size_t size = std::min(lines.size(), BUFFER_SIZE - used_);
        std::memcpy(buffer_ + used_, lines.data(), size);
        used_ += size;
        lines.remove_prefix(size);
        if (used_ == BUFFER_SIZE)
            flush();
    }
}

void report_writer::flush() {
    if (used_ != 0 && !failed_ && !sink_.write(buffer_, used_))
        failed_ = true;
    // Reset even after a failure: the bytes are dropped, and later lines still find room.
    used_ = 0;
}

dump_outcome verify_dump(field_reader& reader, int32_t start_index, report_writer& out) {
    // This exact observer type also switches on the loop's paths that take several records or
    // whole blocks at once.
    quiet_observer quiet;
    return verify_dump_observed(reader, start_index, out, quiet);
}

namespace {

// The code point of the well-formed UTF-8 sequence that bytes begin with, or
// -1 when they begin none (a stray continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF or a sequence cut short).
int32_t utf8_code_point(const uint8_t* bytes, uint32_t size) {
    // Reads a byte before size is looked at, so size must be at least 1.
    uint8_t lead = bytes[0];
    uint32_t length;
    uint32_t code;
    uint32_t least;
    // C0 and C1 could only begin overlong forms, and F5 upwards only values past U+10FFFF, so the
    // ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        return -1;
    }
    if (size < length)
        return -1;
    for (uint32_t i = 1; i < length; ++i) {
        if ((bytes[i] & 0xC0) != 0x80)
            return -1;
        // Each continuation byte adds six bits: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        code = (code << 6) | (bytes[i] & 0x3Fu);
    }
    // Catches what the lead byte alone can't: E0 80 80 decodes to 0, below 0x800, and ED A0 80 to
    // the surrogate D800.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return -1;
    return static_cast<int32_t>(code);
}

std::string found_text(const dump_outcome& outcome) {
    uint8_t c = outcome.found_size > 0 ? outcome.found[0] : 0;
    if (c >= 0x20 && c < 0x7F)
        return std::string("'") + static_cast<char>(c) + '\'';
    // Eight bytes although two to six digits are used, because put_hex() may store eight at once.
    char hex[8];
    std::string text = "byte 0x" + std::string(hex, put_hex(hex, c, 2));
    int32_t code = c >= 0x80 ? utf8_code_point(outcome.found, outcome.found_size) : -1;
    if (code >= 0)
        text += " (U+" + std::string(hex, put_hex(hex, static_cast<uint32_t>(code), 4)) +
                ", the start of a non-ASCII character)";
    return text;
}

} // namespace

std::string role_text(const field_place& place) {
    switch (place.role) {
    case field_role::address:
        // No address is named here: the place still holds that of the record before, or 0 at the
        // start.
        return "a record address";
    case field_role::data:
        return "data byte " + std::to_string(place.data_number) + " of record " + hex_address(place.address);
    case field_role::check:
        return "the check byte of record " + hex_address(place.address);
    case field_role::block_sum:
        return "the block sum after record " + hex_address(place.address);
    }
    return {};
}

std::string position_text(const text_position& where) {
    return std::to_string(where.line) + ':' + std::to_string(where.column);
}

std::string invalid_offset_text(std::string_view argument) {
    return "invalid offset '" + std::string(argument) + "': not a hexadecimal number";
}

std::string describe_stop(const dump_outcome& outcome, std::string_view read_error_text) {
    switch (outcome.status) {
    case field_status::read_error:
        return "read error: " + std::string(read_error_text);
    case field_status::utf16_text:
        return "the dump is UTF-16 text; save it as plain text (ASCII or UTF-8)";
    case field_status::end_of_input: {
        std::string text = "dump ends before the closing field FFFF (expected " + role_text(outcome.expected) + ")";
        // If the last record lacks a data byte, its check byte is read as data byte 8 and the
        // closing FFFF as the check byte, which this then names.
        if (outcome.misread_end.seen)
            text += "; the FFFF at " + position_text(outcome.misread_end.at) + " was read as " +
                    role_text(outcome.misread_end.as) + ": the fields are out of step before it";
        return text;
    }
    case field_status::not_a_number:
    case field_status::ok:
        break;
    }
    // Only for not_a_number does the verifier's loop fill in the found bytes that this quotes.
    return "expected " + role_text(outcome.expected) + ", found " + found_text(outcome);
}

std::string describe_outcome(const dump_outcome& outcome, std::string_view path, std::string_view read_error_text) {
    std::string text(path);
    // A read error gives "path: read error: ..."; other stops give "path:12:5: ...".
    if (outcome.status != field_status::read_error)
        text += ':' + position_text(outcome.where);
    return text + ": " + describe_stop(outcome, read_error_text);
}

} // namespace dumpcheck

// The dump verifier: recomputes every record's check byte and every block's
// sum, writes one report line per mismatch, and says how the dump ended.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "hex_field.h"

namespace dumpcheck {

inline constexpr int32_t BLOCK_RECORDS = 32;
inline constexpr int32_t RECORD_DATA_COUNT = 8;
inline constexpr uint32_t END_ADDRESS = 0xFFFF;
// A record's fields: its address, its data, its check byte.
inline constexpr int32_t RECORD_FIELDS = 1 + RECORD_DATA_COUNT + 1;

// What a record's address adds to its line sum: its bits 8 to 15 and its
// bits 0 to 7, as two bytes. The line sum is this plus the data values; a
// record checks when its low 8 bits are the check byte's.
constexpr uint32_t address_sum(uint32_t address) {
    return ((address >> 8) & 0xFF) + (address & 0xFF);
}
constexpr bool sums_agree(uint32_t sum, uint32_t field) {
    return ((sum ^ field) & 0xFF) == 0;
}

// Where report lines finally go. write() returns false when the bytes could
// not be written.
class output_sink {
  public:
    virtual ~output_sink() = default;
    virtual bool write(const char* data, size_t size) = 0;
};

// Report lines, gathered in one buffer and handed to the sink when it fills
// or on flush(). After the sink has failed once, nothing more is written.
class report_writer {
  public:
    static constexpr size_t BUFFER_SIZE = 64 * 1024;

    explicit report_writer(output_sink& sink) : sink_(sink) {}
    report_writer(const report_writer&) = delete;
    report_writer& operator=(const report_writer&) = delete;

    [[gnu::always_inline]] void record_mismatch(uint32_t address, uint32_t line_sum, uint32_t check);
    void block_mismatch(uint32_t address, uint32_t block_sum, uint32_t block_field);
    // Report lines written elsewhere, whole.
    void put_lines(std::string_view lines);
    // Room for lines of up to LONGEST_LINE bytes each, for a writer of its
    // own of the lines above, and then where they end.
    static constexpr size_t LONGEST_LINE = 64;
    char* room_for(size_t lines) { return room(lines * LONGEST_LINE); }
    void written(const char* end) { used_ = static_cast<size_t>(end - buffer_); }
    void flush();
    bool pending() const { return used_ != 0; }

  private:
    char* room(size_t bytes = LONGEST_LINE) {
        if (BUFFER_SIZE - used_ < bytes)
            flush();
        return buffer_ + used_;
    }

    output_sink& sink_;
    size_t used_ = 0;
    bool failed_ = false;
    char buffer_[BUFFER_SIZE];
};

// The role of a field in the dump, as diagnostics name it.
enum class field_role : uint8_t { address, data, check, block_sum };

struct field_place {
    field_role role = field_role::address;
    int32_t data_number = 0; // 1 to 8, for field_role::data
    uint32_t address = 0;    // the record the field belongs to or follows
};

// A field of value FFFF that was read where no record address stood.
struct misread_field {
    bool seen = false;
    field_place as;     // the role it was read in
    text_position at{}; // where it begins
};

// How a dump ended: at its closing field, or short of it.
struct dump_outcome {
    field_status status = field_status::ok; // ok: the closing field was read
    field_place expected;                   // the field the verifier was about to read
    text_position where{};                  // the offending byte, or the end of the input
    // For not_a_number: the offending byte and up to three after it, so that
    // a non-ASCII character can be named.
    uint8_t found[4] = {};
    uint32_t found_size = 0;
    // For end_of_input: the last field of value FFFF read in another role
    // than a record address. The closing field was most likely taken for it,
    // because the fields are out of step.
    misread_field misread_end;
};

// Reads records and block sums until the closing field, the end of the input,
// a field that is not a number, or a read error. start_index is the number of
// records the first block is taken to hold before the dump begins.
dump_outcome verify_dump(field_reader& reader, int32_t start_index, report_writer& out);

// What the loop tells an observer (verify_loop.h) as it goes, for a caller
// that wants more than the report lines: where each record starts, each sum
// field (role check: the check byte; role block_sum: the block sum) with the
// sum it was compared with, every field as it is read (the closing field
// too), and each mismatch as the report line for it is
// written, so that no caller repeats a check or reads report text back. The
// reader (the loop's field_cursor) stands just after the field named, so its
// field_position() gives that field's start; an observer that never asks
// costs the loop nothing. The tool's own calls are these empty ones, which
// compile away.
struct quiet_observer {
    template <class Reader> void field_read(Reader&, uint32_t /*value*/) {}
    template <class Reader> void record_started(Reader&, uint32_t /*address*/) {}
    template <class Reader>
    void sum_checked(Reader&, field_role, uint32_t /*address*/, uint32_t /*sum*/, uint32_t /*field*/) {}
    template <class Reader>
    void sum_mismatch(Reader&, field_role, uint32_t /*address*/, uint32_t /*sum*/, uint32_t /*field*/) {}
};

// The eight digits of value, the first in the low byte, made at once: each
// nibble spread to a byte, the bytes turned first digit first, then each
// made its character ('A' is 7 past the character after '9').
inline uint64_t hex_digits_8(uint32_t value) {
    constexpr uint64_t EVERY_BYTE = 0x0101010101010101u;
    uint64_t x = value;
    x = (x | x << 16) & 0x0000FFFF0000FFFFu;
    x = (x | x << 8) & 0x00FF00FF00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;
    x = __builtin_bswap64(x);
    return x + EVERY_BYTE * '0' + (((x + EVERY_BYTE * 6) >> 4) & EVERY_BYTE) * 7;
}

// The hexadecimal digits of value, at least min_digits.
constexpr int hex_digit_count(uint32_t value, int min_digits) {
    const int digits = value == 0 ? 1 : (35 - std::countl_zero(value)) / 4;
    return digits < min_digits ? min_digits : digits;
}

// "%0*X": value in upper-case hexadecimal, at least min_digits digits.
std::string format_hex(uint32_t value, int min_digits);
// The same digits into out (room for max(8, min_digits)); returns their end.
char* put_hex(char* out, uint32_t value, int min_digits);

inline constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Each byte's two digits, so that a report line costs a copy per byte.
struct hex_pair {
    char digits[2];
};
constexpr std::array<hex_pair, 256> make_hex_pairs() {
    std::array<hex_pair, 256> pairs{};
    for (size_t b = 0; b < 256; ++b)
        pairs[b] = {{HEX_DIGITS[b >> 4], HEX_DIGITS[b & 0xF]}};
    return pairs;
}
inline constexpr std::array<hex_pair, 256> HEX_PAIRS = make_hex_pairs();

inline char* put_byte(char* out, uint32_t byte) {
    std::memcpy(out, HEX_PAIRS[byte & 0xFF].digits, 2);
    return out + 2;
}

// ":%02X::%02X:NG" and a line feed, with the low 8 bits of each value;
// returns its end.
inline char* put_comparison(char* out, uint32_t computed, uint32_t read) {
    static constexpr char LINE_END[] = ":00::00:NG\n";
    std::memcpy(out, LINE_END, sizeof LINE_END - 1);
    put_byte(out + 1, computed);
    put_byte(out + 5, read);
    return out + sizeof LINE_END - 1;
}

// A record's and a block sum's report lines, line end and all, at out
// (room for report_writer::LONGEST_LINE bytes); each returns its end. The
// writer writes its lines with these, and the explainer makes a line again
// with them from its values rather than keep its text.
inline char* put_record_report(char* out, uint32_t address, uint32_t line_sum, uint32_t check) {
    out = put_hex(out, address, 4);
    *out++ = ':';
    return put_comparison(out, line_sum, check);
}
char* put_block_report(char* out, uint32_t address, uint32_t block_sum, uint32_t block_field);

// Inline: on a dump where every record is faulty this is the verifier's
// loop's common path, and a call there costs the loop its registers.
inline void report_writer::record_mismatch(uint32_t address, uint32_t line_sum, uint32_t check) {
    used_ = static_cast<size_t>(put_record_report(room(), address, line_sum, check) - buffer_);
}

// The one-line diagnostic (no line end) for a dump that did not reach its
// closing field; read_error_text is the system's text, for a read error.
// describe_stop() is its words alone, without the path and the position.
std::string describe_stop(const dump_outcome& outcome, std::string_view read_error_text);

// The offset argument: its records before the first block's start are its
// 32 bits as a signed number, divided by 8 toward zero ("-8" is -1).
constexpr int32_t start_index_of(uint32_t offset) {
    return static_cast<int32_t>(offset) / 8;
}
// "12:5": a place as the diagnostics give it.
std::string position_text(const text_position& where);
// The field a place names: "a record address", "data byte 3 of record 10E8".
std::string role_text(const field_place& place);
// The message for an offset argument that holds no number.
std::string invalid_offset_text(std::string_view argument);
std::string describe_outcome(const dump_outcome& outcome, std::string_view path, std::string_view read_error_text);

} // namespace dumpcheck

// The field reader's insides, for the code that reads fields in a hot loop
// (the verifier's, the reader's own): the byte classes, the batch's
// sentinel, the cursor that keeps the reader's place in registers, and the
// byte-at-a-time read inline. Callers of the reader need only hex_field.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "hex_field.h"

namespace dumpcheck {

// Byte classes: below DIGIT_CLASS_END a hexadecimal digit and its value.
enum : uint8_t { DIGIT_CLASS_END = 16, CLASS_SPACE = DIGIT_CLASS_END, CLASS_NEWLINE, CLASS_OTHER };

constexpr std::array<uint8_t, 256> make_byte_class() {
    std::array<uint8_t, 256> table{};
    for (auto& kind : table)
        kind = CLASS_OTHER;
    for (size_t c = '0'; c <= '9'; ++c)
        table[c] = static_cast<uint8_t>(c - '0');
    for (size_t c = 'A'; c <= 'F'; ++c) {
        table[c] = static_cast<uint8_t>(c - 'A' + 10);
        table[c + ('a' - 'A')] = static_cast<uint8_t>(c - 'A' + 10);
    }
    // The C locale's white space; no byte from 0x80 up is white space.
    for (size_t c : {size_t{'\t'}, size_t{'\v'}, size_t{'\f'}, size_t{'\r'}, size_t{' '}})
        table[c] = CLASS_SPACE;
    table['\n'] = CLASS_NEWLINE;
    return table;
}

inline constexpr std::array<uint8_t, 256> BYTE_CLASS = make_byte_class();

// White space as the C locale has it, the line feed among it.
constexpr bool is_white_space(uint8_t byte) {
    return BYTE_CLASS[byte] == CLASS_SPACE || BYTE_CLASS[byte] == CLASS_NEWLINE;
}

// The grammar's one rule on two bytes: an x or X after a leading 0 is a
// prefix and belongs to the number, with or without digits after it, as
// "%X" takes it. (The vector tokenizer has its own form of the rule, on
// masks.)
constexpr bool is_prefix_x(uint8_t before, uint8_t byte) {
    return before == '0' && (byte == 'x' || byte == 'X');
}

// The field grammar, pure and in one place: an optional sign, an optional
// 0x after a leading 0, then hexadecimal digits, of which the low 32 bits
// are kept, negated modulo 2^32 after a minus, as "%X" reads a number. Fed
// the field's bytes in one piece (the offset argument, a batch's check) or
// in several (a field that straddles the reader's buffer), it stops at the
// first byte that is not the field's. The reader's inline loop reads plain
// digits ahead of it, and the vector tokenizers have the same rule in mask
// form; the tests hold both to this.
class field_grammar {
  public:
    // Takes the field's bytes from p on, up to last at most; returns the
    // first byte it did not take: last when the field may go on after it.
    [[gnu::always_inline]] const uint8_t* take(const uint8_t* p, const uint8_t* last) {
        // Straight on from the phase the last piece ended in: a field
        // whose sign, first digit or prefix has been taken goes on with
        // what follows it.
        if (p == last)
            return p;
        if (phase_ == phase::start && (*p == '+' || *p == '-')) {
            negative_ = *p == '-';
            phase_ = phase::after_sign;
            if (++p == last)
                return p;
        }
        if (phase_ == phase::start || phase_ == phase::after_sign) {
            if (BYTE_CLASS[*p] >= DIGIT_CLASS_END)
                return p;
            number_ = BYTE_CLASS[*p];
            phase_ = *p == '0' ? phase::after_zero : phase::digits;
            if (++p == last)
                return p;
        }
        if (phase_ == phase::after_zero) {
            phase_ = phase::digits;
            if (is_prefix_x('0', *p) && ++p == last)
                return p;
        }
        for (uint8_t kind; p != last && (kind = BYTE_CLASS[*p]) < DIGIT_CLASS_END; ++p)
            number_ = number_ << 4 | kind;
        return p;
    }
    // Whether the bytes taken so far are a number, and which.
    bool is_number() const { return phase_ == phase::after_zero || phase_ == phase::digits; }
    uint32_t value() const { return negative_ ? 0u - number_ : number_; }

  private:
    enum class phase : uint8_t { start, after_sign, after_zero, digits };
    phase phase_ = phase::start;
    bool negative_ = false;
    uint32_t number_ = 0;
};

// Stored after the data: any byte of class OTHER stops every scanning loop.
inline constexpr uint8_t SENTINEL = 0;
static_assert(BYTE_CLASS[SENTINEL] == CLASS_OTHER);

// Stands after the last value of a batch: the closing field's value, which
// the verifier tests every field against anyway (see field_cursor).
constexpr uint32_t BATCH_SENTINEL = 0xFFFF;

// A hot loop's hold on a reader: read() as the reader's, with the batch's
// cursor kept in the loop's own registers. Since the cursor object never
// leaves the loop, the compiler need not store and reload it at every field;
// synced() hands it back before anything asks the reader where it stands.
// BATCHED: the reader has a tokenizer (field_reader::batched()). The
// verifier's loop is built once for each, so that neither pays for the other.
template <bool BATCHED> class field_cursor;

template <> class field_cursor<false> {
  public:
    explicit field_cursor(field_reader& reader) : reader_(reader) {}
    field_status start_dump() { return reader_.start_dump(); }
    [[gnu::always_inline]] field_status read(uint32_t& value) { return reader_.read_scalar(value, number_start_); }
    text_position field_position() const { return reader_.field_position(); }
    // The field just read's place and size, for a caller that asks for
    // every field's: the common case (a number the fast path read, and the
    // one white space byte after it, on its own line) inline.
    text_position field_position(uint64_t& size) const {
        text_position at{};
        return reader_.number_place(at, size, number_start_) ? at : reader_.field_position(size);
    }
    field_reader& synced() { return reader_; }

  private:
    field_reader& reader_;
    // Where the last number the fast path read begins: kept, so that a
    // caller that asks every field's place need not walk back to it. A
    // loop that never asks loses the store.
    const uint8_t* number_start_ = nullptr;
};

template <> class field_cursor<true> {
  public:
    explicit field_cursor(field_reader& reader) : reader_(reader), next_(reader.batch_next_) {}
    field_cursor(const field_cursor&) = delete;
    field_cursor& operator=(const field_cursor&) = delete;
    ~field_cursor() { synced(); }

    field_status start_dump() { return synced().start_dump(); }
    // A batch's last value is followed by BATCH_SENTINEL, so that one test of
    // each value finds both the end of the batch and a field that the caller
    // compares with the same value anyway: on every other value the
    // compiler knows the caller's test false and drops it.
    field_status read(uint32_t& value) {
        const uint32_t next = *next_;
        if (next == BATCH_SENTINEL && next_ == reader_.batch_end_) [[unlikely]] {
            // The out-of-line call gets a value of its own, so that neither
            // the caller's nor this cursor need live in memory.
            uint32_t other;
            field_status status = synced().read_batched(other);
            next_ = reader_.batch_next_;
            if (status == field_status::ok)
                value = other;
            return status;
        }
        ++next_;
        value = next;
        return field_status::ok;
    }
    text_position field_position() { return synced().field_position(); }
    text_position field_position(uint64_t& size) { return synced().field_position(size); }
    // For whole records checked at once: the values not yet handed out, up
    // to the batch's sentinel, the reader's checker of them (null: none),
    // and a step past those taken.
    const uint32_t* values() const { return next_; }
    uint32_t values_left() const { return static_cast<uint32_t>(reader_.batch_end_ - next_); }
    record_checker checker() const { return reader_.record_checker_; }
    void skip_values(uint32_t count) { next_ += count; }
    // For whole blocks read past at once: see field_reader.
    bool takes_blocks() const { return reader_.takes_blocks(); }
    uint32_t take_plain_blocks(uint32_t most, uint32_t& address, bool& not_plain, report_writer& out) {
        const uint32_t taken = synced().take_plain_blocks(most, address, not_plain, out);
        next_ = reader_.batch_next_;
        return taken;
    }
    field_reader& synced() {
        reader_.batch_next_ = next_;
        return reader_;
    }

  private:
    field_reader& reader_;
    const uint32_t* next_;
};

inline const uint8_t* field_reader::number_first_byte() const {
    // The fast path took the number and the one white space byte after it,
    // all inside the buffer; the byte before the number is no digit.
    const uint8_t* field = next_ - 1;
    while (field > buffer_ && BYTE_CLASS[field[-1]] < DIGIT_CLASS_END)
        --field;
    return field;
}

inline bool field_reader::number_place(text_position& at, uint64_t& size) const {
    return !batch_active() && offset_of(next_) != slow_field_end_ && number_place(at, size, number_first_byte());
}

inline bool field_reader::number_place(text_position& at, uint64_t& size, const uint8_t* field) const {
    if (batch_active() || offset_of(next_) == slow_field_end_)
        return false;
    size = static_cast<uint64_t>(next_ - 1 - field);
    const uint64_t start = offset_of(field);
    if (start >= line_start_) {
        at = {line_, start - line_start_ + 1};
        return true;
    }
    // The line feed after the number has moved the line on: the number's
    // own line began where the line was before it, when that line feed is
    // the byte the fast path took with the number.
    if (next_[-1] == '\n' && number_line_start_ <= start) {
        at = {line_ - 1, start - number_line_start_ + 1};
        return true;
    }
    return false;
}

inline field_status field_reader::read_scalar(uint32_t& value, const uint8_t*& number_start) {
    // Works on a local copy of the cursor and stores it once, so that the
    // compiler can keep it in a register from one field to the next.
    const uint8_t* p = next_;
    uint8_t kind;
    for (;;) {
        kind = BYTE_CLASS[*p];
        if (kind < DIGIT_CLASS_END) {
            break;
        } else if (kind == CLASS_SPACE) {
            ++p;
        } else if (kind == CLASS_NEWLINE) {
            ++p;
            ++line_;
            line_start_ = offset_of(p);
        } else {
            next_ = p;
            if (p != end_) {
                if (*p == '+' || *p == '-')
                    return read_slow(value);
                return field_status::not_a_number;
            }
            if (!refill())
                return input_status_;
            p = next_;
        }
    }

    // The common case, a number of plain digits that white space ends, in one
    // pass. Anything else (a sign, a 0x prefix, a number that another byte
    // ends or that runs into the end of the buffer) starts again in read_slow().
    const uint8_t* field = p;
    uint32_t number = kind;
    ++p;
    while ((kind = BYTE_CLASS[*p]) < DIGIT_CLASS_END) {
        number = (number << 4) | kind;
        ++p;
    }
    if (kind == CLASS_OTHER) {
        next_ = field;
        return read_slow(value);
    }
    // The white space byte that ends the number is in the buffer already;
    // taking it now spares the next call a round of its loop.
    if (kind == CLASS_NEWLINE) {
        ++line_;
        // Kept for field_position(): the number's own line began there.
        number_line_start_ = line_start_;
        line_start_ = offset_of(p + 1);
    }
    next_ = p + 1;
    value = number;
    number_start = field;
    return field_status::ok;
}

} // namespace dumpcheck

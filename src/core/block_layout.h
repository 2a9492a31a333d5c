// What the vector checkers of blocks laid out alike share (block_check.h):
// the block sum after a block's records, and the count of a block taken.
#pragma once

#include <cstdint>

#include "block_check.h"
#include "field_cursor.h"

namespace dumpcheck {

// A block's first record in the 64 bytes at its start, from which of them
// are digits and which white space: the layout both checkers take. The
// record runs from its white space before the address (lead bytes) to the
// next record's; each of its bytes is a digit or white space; the address
// has four digits or more, every other field two, and the check byte white
// space after it within the record.
struct record_fields {
    uint32_t lead = 0, size = 0;
    uint32_t last[RECORD_FIELDS] = {}; // each field's last digit
};

inline bool find_record_fields(uint64_t digit, uint64_t space, record_fields& fields) {
    uint64_t starts = digit & ~(digit << 1);
    uint64_t ends = digit & ~(digit >> 1);
    if (__builtin_popcountll(starts) < static_cast<int>(RECORD_FIELDS) + 1)
        return false;
    // The next record's address stands as far after its own white space as
    // this one's does.
    uint64_t next = starts;
    for (uint32_t k = 0; k < RECORD_FIELDS; ++k)
        next &= next - 1;
    fields.lead = static_cast<uint32_t>(__builtin_ctzll(digit));
    fields.size = static_cast<uint32_t>(__builtin_ctzll(next)) - fields.lead;
    const uint64_t record = (uint64_t{1} << fields.size) - 1;
    if ((record & ~(digit | space)) != 0)
        return false;
    for (uint32_t k = 0; k < RECORD_FIELDS; ++k) {
        const uint32_t first = static_cast<uint32_t>(__builtin_ctzll(starts));
        const uint32_t last = static_cast<uint32_t>(__builtin_ctzll(ends));
        starts &= starts - 1;
        ends &= ends - 1;
        const uint32_t digits = last - first + 1;
        if ((k == 0 ? digits < 4 : digits != 2) || last + 1 >= fields.size)
            return false;
        fields.last[k] = last;
    }
    return true;
}

// The block sum at block_sum, the white space before it laid out as before
// the block's first address (lead bytes at first), then two digits and a
// white space byte: its value, or -1 where it is not so.
inline int32_t laid_out_block_sum(const uint8_t* block_sum, const uint8_t* first, uint32_t lead) {
    for (uint32_t b = 0; b < lead; ++b)
        if (block_sum[b] != first[b])
            return -1;
    const uint8_t* const digits = block_sum + lead;
    if (BYTE_CLASS[digits[0]] >= DIGIT_CLASS_END || BYTE_CLASS[digits[1]] >= DIGIT_CLASS_END ||
        !is_white_space(digits[2]))
        return -1;
    return int32_t{BYTE_CLASS[digits[0]]} << 4 | BYTE_CLASS[digits[1]];
}

// A block taken, its block sum at block_sum after lead bytes: its records'
// line feeds (record_newlines in each, the last record's last one ending
// at last_record_newline_end), and those of the block sum's white space.
inline void take_laid_out_block(plain_blocks& run, const uint8_t* block_sum, uint32_t lead, uint32_t record_newlines,
                                const uint8_t* last_record_newline_end) {
    const uint8_t* const end = block_sum + lead + 3;
    run.newlines += BLOCK_RECORDS * record_newlines;
    if (record_newlines != 0)
        run.after_last_newline = last_record_newline_end;
    for (const uint8_t* b = block_sum; b != end; ++b)
        if (*b == '\n') {
            ++run.newlines;
            run.after_last_newline = b + 1;
        }
    run.end = end;
    ++run.blocks;
}

} // namespace dumpcheck

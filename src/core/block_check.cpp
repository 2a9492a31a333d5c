// The plain forms of the whole-block check (block_check.h), by the field
// grammar: the reference that the vector form is held to.
#include "block_check.h"

#include "field_cursor.h"

namespace dumpcheck {

bool block_plain_bytes(const uint8_t* low, const uint8_t* second) {
    auto low_16 = [&](uint32_t field) { return uint32_t{low[field]} | uint32_t{second[field]} << 8; };
    for (uint32_t field = 0; field < BLOCK_FIELDS; ++field)
        if (low_16(field) == END_ADDRESS)
            return false;
    uint32_t block_sum = 0;
    for (uint32_t record = 0; record < static_cast<uint32_t>(BLOCK_RECORDS); ++record) {
        const uint32_t first = record * RECORD_FIELDS;
        uint32_t data = 0;
        for (uint32_t k = 1; k <= static_cast<uint32_t>(RECORD_DATA_COUNT); ++k)
            data += low[first + k];
        if (!sums_agree(address_sum(low_16(first)) + data, low[first + RECORD_FIELDS - 1]))
            return false;
        block_sum += data;
    }
    return sums_agree(block_sum, low[BLOCK_FIELDS - 1]);
}

void check_blocks_plain(const uint8_t* begin, const uint8_t* limit, uint32_t most, plain_blocks& run) {
    run = {};
    run.end = begin;
    uint8_t low[BLOCK_FIELDS + 64] = {};
    uint8_t second[BLOCK_FIELDS + 64] = {};
    const uint8_t* p = begin;
    uint32_t newlines = 0;
    const uint8_t* after_newline = nullptr;
    auto pass = [&](const uint8_t* byte) {
        if (*byte == '\n') {
            ++newlines;
            after_newline = byte + 1;
        }
    };
    while (run.blocks != most) {
        for (uint32_t field = 0; field < BLOCK_FIELDS; ++field) {
            for (; p != limit && is_white_space(*p); ++p)
                pass(p);
            if (p == limit)
                return;
            // A sign is no plain field's, even where the field runs on past
            // limit.
            field_grammar grammar;
            const uint8_t* end = *p == '+' || *p == '-' ? p : grammar.take(p, limit);
            if (end == limit)
                return; // the field may go on past limit
            if (!grammar.is_number() || !is_white_space(*end)) {
                run.not_plain = true;
                return;
            }
            low[field] = static_cast<uint8_t>(grammar.value());
            second[field] = static_cast<uint8_t>(grammar.value() >> 8);
            pass(end);
            p = end + 1;
        }
        if (!block_plain_bytes(low, second)) {
            run.not_plain = true;
            return;
        }
        ++run.blocks;
        run.end = p;
        run.newlines = newlines;
        run.after_last_newline = after_newline;
    }
}

} // namespace dumpcheck

// The plain forms of the whole-block check (block_check.h), by the field
// grammar: the reference that the vector form is held to.
#include "block_check.h"

#include "field_cursor.h"

namespace dumpcheck {

block_verdict block_verdict_bytes(const uint8_t* low, const uint8_t* second) {
    auto low_16 = [&](uint32_t field) { return uint32_t{low[field]} | uint32_t{second[field]} << 8; };
    block_verdict verdict;
    for (uint32_t field = 0; field < BLOCK_FIELDS; ++field)
        verdict.closing = verdict.closing || low_16(field) == END_ADDRESS;
    for (uint32_t record = 0; record < static_cast<uint32_t>(BLOCK_RECORDS); ++record) {
        const uint32_t first = record * RECORD_FIELDS;
        uint32_t data = 0;
        for (uint32_t k = 1; k <= static_cast<uint32_t>(RECORD_DATA_COUNT); ++k)
            data += low[first + k];
        if (!sums_agree(address_sum(low_16(first)) + data, low[first + RECORD_FIELDS - 1]))
            verdict.faulty_records |= uint32_t{1} << record;
        verdict.data_sum += data;
    }
    return verdict;
}

void check_blocks_plain(const uint8_t* begin, const uint8_t* limit, uint32_t most, bool reports, plain_blocks& run,
                        report_writer& out) {
    run = {};
    run.end = begin;
    uint32_t values[BLOCK_FIELDS];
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
            values[field] = grammar.value();
            pass(end);
            p = end + 1;
        }
        // A field that may be the closing one is judged only once the
        // block is whole, as the vector form does.
        for (uint32_t field = 0; field < BLOCK_FIELDS; ++field)
            if ((values[field] & 0xFFFF) == END_ADDRESS) {
                run.not_plain = true;
                return;
            }
        // The sums, in the verifier's loop's order.
        bool checks = true;
        uint32_t block_sum = 0;
        for (uint32_t first = 0; first + 1 < BLOCK_FIELDS; first += RECORD_FIELDS) {
            uint32_t data = 0;
            for (uint32_t k = 1; k <= static_cast<uint32_t>(RECORD_DATA_COUNT); ++k)
                data += values[first + k];
            block_sum += data;
            const uint32_t line_sum = address_sum(values[first]) + data;
            if (!sums_agree(line_sum, values[first + RECORD_FIELDS - 1])) {
                checks = false;
                if (reports)
                    out.record_mismatch(values[first], line_sum, values[first + RECORD_FIELDS - 1]);
            }
        }
        if (!sums_agree(block_sum, values[BLOCK_FIELDS - 1])) {
            checks = false;
            if (reports)
                out.block_mismatch(values[BLOCK_FIELDS - 1 - RECORD_FIELDS], block_sum, values[BLOCK_FIELDS - 1]);
        }
        if (!checks && !reports) {
            run.faulty = true;
            return;
        }
        ++run.blocks;
        run.end = p;
        run.newlines = newlines;
        run.after_last_newline = after_newline;
    }
}

} // namespace dumpcheck

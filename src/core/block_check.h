// Whole blocks checked straight from the text, for the verifier's loop on
// the AVX-512 path: the contract, and the plain form that the vector one is
// held to.
//
// A block is plain when every field of it is plain (digits, or 0x and
// digits, ended by one white space byte, as a tokenizer's batch holds
// them) and no field's low 16 bits are FFFF: such a field may be the
// closing one, or one that the loop notes in case the dump then ends short,
// so it is the loop's to read. A plain block checks when every record and
// its block sum check. Only the low byte of a sum counts, so a field's low
// 16 bits are all that the check needs; the vector form keeps no more,
// but for the bytes of the addresses that a report line names.
#pragma once

#include <cstdint>

#include "verify.h"

namespace dumpcheck {

inline constexpr uint32_t BLOCK_FIELDS = static_cast<uint32_t>(BLOCK_RECORDS * RECORD_FIELDS + 1);

// The plain blocks read from a block's first field on.
struct plain_blocks {
    uint32_t blocks = 0;
    const uint8_t* end = nullptr;                // just past the last block sum's white space byte
    uint32_t newlines = 0;                       // line feeds before end
    const uint8_t* after_last_newline = nullptr; // just past the last of them; null when none
    bool not_plain = false;                      // ended at a block that is not plain, rather than at the text's end
    bool faulty = false;                         // ended at a plain block that does not check (reports false)
    bool declined = false; // ended before a block that this checker leaves to the tokenizer, plain or not
};

// A block_checker (declared in hex_field.h, for the reader's member) takes
// plain blocks from begin, which stands between fields at the start of a
// block, up to most of them and up to limit: a block counts only when its
// block sum's white space byte comes before limit. With reports false it
// takes the blocks that check and stops at one that does not; with reports
// true it takes every plain block, and writes to out the report lines of
// its records and block sum that do not check, as the verifier's loop
// would. A checker may instead decline the blocks from one on (declined),
// having taken what the plain form takes up to there. It reads up to 64
// bytes past limit, which must be readable.

// The plain form, by the field grammar: the reference.
void check_blocks_plain(const uint8_t* begin, const uint8_t* limit, uint32_t most, bool reports, plain_blocks& run,
                        report_writer& out);

// What a block's sums come to, from its fields as the vector form keeps
// them: each field's low byte and its second byte, BLOCK_FIELDS of each.
struct block_verdict {
    bool closing = false;        // a field's low 16 bits are FFFF: the block is not plain
    uint32_t faulty_records = 0; // bit r: record r does not check
    uint32_t data_sum = 0;       // the block's data, whose low byte its block sum has when it checks
};

// The plain form of the verdict: the reference. 64 bytes past the fields
// must be readable.
block_verdict block_verdict_bytes(const uint8_t* low, const uint8_t* second);

// The checker for the tokenizer the reader uses; null where there is none
// (the loop then reads every block as before).
block_checker block_checker_for(batch_tokenizer tokenizer);

// The AVX-512 ones (BW, VBMI, VBMI2, BMI2), with the AVX-512 tokenizer only,
// whose processor has what they need; null in a build without them.
extern const block_checker AVX512_BLOCK_CHECKER;
extern block_verdict (*const AVX512_BLOCK_VERDICT)(const uint8_t* low, const uint8_t* second);
// The AVX2 one, with the AVX2 tokenizer (null in a build without it): it
// takes only blocks whose records are all laid out alike, and declines any
// other block, and every block where it is to report.
extern const block_checker AVX2_BLOCK_CHECKER;

} // namespace dumpcheck

// When reading leaves the vector tokenizer for the scalar path, and when it
// comes back: the one rule, in one place, for the reader and the verifier's
// loop alike.
//
// The rule: a tokenizer that cuts fewer than SHORT_RUN fields has missed
// (a sign, a stray byte, free white space). After a miss, the reader takes
// the next SCALAR_READS_AFTER_MISS fields on the scalar path, so that text
// full of such fields is not tokenized in vain at each one. A block with
// MISSES_FOR_SCALAR misses hands the dump, after its block sum, to the
// verifier's scalar loop for a stretch of blocks: one, or twice the last
// stretch (at most MOST_SCALAR_BLOCKS) when the tokenizer struggled again
// within BATCH_BLOCKS_WORTH_IT blocks of coming back. So a form the
// tokenizer cannot cut costs what the scalar path costs, and a dump that
// turns plain is soon batched again.
#pragma once

#include <algorithm>
#include <cstdint>

namespace dumpcheck::handover {

inline constexpr uint32_t SHORT_RUN = 8;
inline constexpr uint32_t SCALAR_READS_AFTER_MISS = 16;
// A block is about 330 fields: each miss costs a try of the tokenizer and
// sends the next fields through the batch path's calls, which cost more
// than the scalar loop's own.
inline constexpr uint32_t MISSES_FOR_SCALAR = 4;
inline constexpr uint32_t MOST_SCALAR_BLOCKS = 256;
inline constexpr uint32_t BATCH_BLOCKS_WORTH_IT = 8;

// Whole records of a batch are checked at once (record_check.h) where at
// least RECORDS_AT_ONCE of them stand before the block's last record. A try
// that stops at its first record (a mismatch, a field of value FFFF) makes
// the loop read RECORDS_AFTER_STOP records field by field before the next,
// and twice as many after each such try in a row, up to
// MOST_RECORDS_AFTER_STOP, so that a dump where every record is faulty
// pays for almost no tries; a try that takes records starts it again.
// The check build's batches (hex_field.h) hold a few records at most: there
// a try is made wherever one record may be taken, so that the checkers meet
// every way a batch can end.
#ifdef DUMPCHECK_CHECK_BUILD
inline constexpr uint32_t RECORDS_AT_ONCE = 1;
#else
inline constexpr uint32_t RECORDS_AT_ONCE = 8;
#endif
inline constexpr uint32_t RECORDS_AFTER_STOP = 8;
inline constexpr uint32_t MOST_RECORDS_AFTER_STOP = 512;

// At a block's start the loop reads past whole plain blocks at once
// (block_check.h). A try that ends at a block that is not plain makes the
// loop read BLOCKS_AFTER_STOP blocks before the next, and twice as many
// after each such try in a row that took no block, up to
// MOST_BLOCKS_AFTER_STOP: a try costs the cutting of the blocks it took
// and of the one it stopped at, so on a dump where no block is plain the
// tries cost at most a sixty-fourth more.
inline constexpr uint32_t BLOCKS_AFTER_STOP = 1;
inline constexpr uint32_t MOST_BLOCKS_AFTER_STOP = 64;

constexpr uint32_t blocks_after_stop(uint32_t last) {
    return last == 0 ? BLOCKS_AFTER_STOP : std::min(last * 2, MOST_BLOCKS_AFTER_STOP);
}

// The records to read field by field after a try that took none; last: the
// count after the try before, 0 when that one took records.
constexpr uint32_t records_after_stop(uint32_t last) {
    return last == 0 ? RECORDS_AFTER_STOP : std::min(last * 2, MOST_RECORDS_AFTER_STOP);
}

constexpr bool is_miss(uint32_t fields_cut) {
    return fields_cut < SHORT_RUN;
}

// The blocks the scalar loop checks, after a batch leg of batch_blocks
// blocks that the tokenizer's struggling ended; last: the stretch before.
constexpr uint32_t scalar_stretch(uint32_t last, uint32_t batch_blocks) {
    return batch_blocks <= BATCH_BLOCKS_WORTH_IT ? std::min(last * 2, MOST_SCALAR_BLOCKS) : 1;
}

} // namespace dumpcheck::handover

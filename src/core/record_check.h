// Whole records checked at once, straight from a tokenizer's batch of
// values, for the verifier's loop: the contract, and the plain form that the
// vector ones are held to.
#pragma once

#include <cstdint>

#include "verify.h"

namespace dumpcheck {

// A record is plain when it checks and none of its fields has the closing
// field's value. A record_checker (declared in hex_field.h, for the reader's
// member) takes the records at values (count of them, each an address,
// eight data bytes and a check byte) a step of several at a time, while
// every record of a step is plain; it returns how many it took (whole
// steps) and adds their data to data_sum. The verifier's loop takes what
// follows with the plain form, up to the first record that is not plain,
// and reads that one field by field, as it reads every other field.

// The plain form, one record at a time, while they are plain: the
// reference. Kept out of the verifier's loop, where it compiles to a
// slower loop than on its own.
[[gnu::noinline]] inline uint32_t check_records_plain(const uint32_t* values, uint32_t count, uint32_t& data_sum) {
    uint32_t taken = 0;
    uint32_t sum = 0;
    for (; taken < count; ++taken, values += RECORD_FIELDS) {
        uint32_t data = 0;
        bool closing = values[0] == END_ADDRESS || values[RECORD_FIELDS - 1] == END_ADDRESS;
        for (int32_t k = 1; k <= RECORD_DATA_COUNT; ++k) {
            data += values[k];
            closing = closing || values[k] == END_ADDRESS;
        }
        if (closing || !sums_agree(address_sum(values[0]) + data, values[RECORD_FIELDS - 1]))
            break;
        sum += data;
    }
    data_sum += sum;
    return taken;
}

// The checker in steps for the tokenizer the reader uses; null where there
// is none, and the loop takes records with the plain form alone.
record_checker record_checker_for(batch_tokenizer tokenizer);

// The AVX-512 (F, BW, VBMI) checker, in steps of AVX512_RECORD_STEP; null in
// a build without it. It is used with the AVX-512 tokenizer only, whose
// processor has what it needs.
inline constexpr uint32_t AVX512_RECORD_STEP = 8;
extern const record_checker AVX512_RECORD_CHECKER;

// The AVX2 checker, a record a step, with the AVX2 tokenizer only; null in
// a build without it (32-bit x86).
inline constexpr uint32_t AVX2_RECORD_STEP = 1;
extern const record_checker AVX2_RECORD_CHECKER;

} // namespace dumpcheck

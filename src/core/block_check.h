// Whole blocks checked straight from the text, for the verifier's loop on
// the AVX-512 path: the contract, and the plain form that the vector one is
// held to.
//
// A block is plain when every field of it is plain (digits, or 0x and
// digits, ended by one white space byte, as a tokenizer's batch holds
// them), every record checks, its block sum checks, and no field's low 16
// bits are FFFF: such a field may be the closing one, or one that the loop
// notes in case the dump then ends short, so it is the loop's to read.
// Only the low byte of a sum counts, so a field's low 16 bits are all that
// a plain block's check needs; the vector form keeps no more.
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
};

// A block_checker (declared in hex_field.h, for the reader's member) takes
// plain blocks from begin, which stands between fields at the start of a
// block, up to most of them and up to limit: a block counts only when its
// block sum's white space byte comes before limit. It reads up to 64 bytes
// past limit, which must be readable.

// The plain form, by the field grammar: the reference.
void check_blocks_plain(const uint8_t* begin, const uint8_t* limit, uint32_t most, plain_blocks& run);

// A block's fields as the vector form keeps them, each field's low byte and
// its second byte, BLOCK_FIELDS of each: whether the block is plain (its
// fields are plain already). 64 bytes past the fields must be readable.
bool block_plain_bytes(const uint8_t* low, const uint8_t* second);

// The checker for the tokenizer the reader uses; null where there is none
// (the loop then reads every block as before).
block_checker block_checker_for(batch_tokenizer tokenizer);

// The AVX-512 ones (BW, VBMI, VBMI2), with the AVX-512 tokenizer only, whose
// processor has what they need; null in a build without them.
extern const block_checker AVX512_BLOCK_CHECKER;
extern bool (*const AVX512_BLOCK_PLAIN)(const uint8_t* low, const uint8_t* second);
bool block_plain_avx512(const uint8_t* low, const uint8_t* second);

} // namespace dumpcheck

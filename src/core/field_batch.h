// The contract between the field reader and its vector tokenizers: the
// batch a tokenizer fills, and which tokenizer the processor gets. Only the
// reader and the tokenizers (and their tests) see it.
#pragma once

#include <cstdint>

#include "hex_field.h"

namespace dumpcheck {

// A run of plain fields cut from the buffer at once: each is digits, or 0x and
// digits, ended by one white space byte, which belongs to the run.
struct field_batch {
    static constexpr uint32_t CAPACITY = 2048;
    // The bytes a batch may span, in chunks of 32 that each end at most 16
    // fields.
    static constexpr uint32_t MAX_CHUNKS = CAPACITY / 16;
    // Room past CAPACITY for a tokenizer's whole-vector stores and the
    // reader's sentinel.
    uint32_t values[CAPACITY + 32];
    const uint8_t* end;                // just past the last field's white space byte
    uint32_t newlines;                 // line feeds before end
    const uint8_t* after_last_newline; // just past the last of them; null when none
    // What the tokenizer found on its way, kept so that a field's place is a
    // count and not a second parse: for each 32-byte chunk from the batch's
    // first byte, a bit for each byte that is the last of a field. Chunks
    // past the one holding the last field may hold anything.
    uint32_t ends[MAX_CHUNKS];
};

// batch_tokenizer (declared in hex_field.h, for the reader's member) cuts
// plain fields from [begin, limit), stopping before the first field that
// is not plain or not ended inside the range (a sign, a stray x, any other
// byte, the end of the range), and before the batch is full. Returns how
// many it cut, and fills the rest of batch only when that is not 0 (when it
// is, it writes no value, though it may write ends). Reads up to 64 bytes past
// limit, which must be readable.

// The tokenizer for path on this processor; null for the scalar path, and
// for a path the processor or the build lacks.
batch_tokenizer tokenizer_for(reader_path path);

// The AVX-512 tokenizer, null in a build without it (32-bit x86); it runs
// only where the processor has AVX-512 BW, VBMI and VBMI2.
extern const batch_tokenizer AVX512_TOKENIZER;

} // namespace dumpcheck

// A build without the AVX-512 tokenizer, its record and block checkers and
// the explainer's reader of blocks laid out alike,
// and the AVX2 record and block checkers (32-bit x86): the dispatch finds none of them,
// and the AVX2 tokenizer's batches are checked by the plain loop.
#include "block_check.h"
#include "field_batch.h"
#include "laid_out_block.h"
#include "record_check.h"

namespace dumpcheck {

const batch_tokenizer AVX512_TOKENIZER = nullptr;
const record_checker AVX512_RECORD_CHECKER = nullptr;
const record_checker AVX2_RECORD_CHECKER = nullptr;
const block_checker AVX512_BLOCK_CHECKER = nullptr;
const block_checker AVX2_BLOCK_CHECKER = nullptr;
block_verdict (*const AVX512_BLOCK_VERDICT)(const uint8_t*, const uint8_t*) = nullptr;
const laid_out_reader AVX512_LAID_OUT_READER = nullptr;

} // namespace dumpcheck

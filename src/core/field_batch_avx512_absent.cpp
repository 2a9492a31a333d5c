// A build without the AVX-512 tokenizer and record checker (32-bit x86):
// the dispatch finds neither.
#include "field_batch.h"
#include "record_check.h"

namespace dumpcheck {

const batch_tokenizer AVX512_TOKENIZER = nullptr;
const record_checker AVX512_RECORD_CHECKER = nullptr;

} // namespace dumpcheck

// A build without the AVX-512 tokenizer (32-bit x86): the dispatch finds none.
#include "field_batch.h"

namespace dumpcheck {

const batch_tokenizer AVX512_TOKENIZER = nullptr;

} // namespace dumpcheck

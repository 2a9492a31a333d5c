// Which tokenizer the field reader uses where there is no vector one (the
// browser's WebAssembly, processors other than x86): none.
#include "block_check.h"
#include "field_batch.h"
#include "laid_out_block.h"
#include "record_check.h"

namespace dumpcheck {

batch_tokenizer tokenizer_for(reader_path) {
    return nullptr;
}

record_checker record_checker_for(batch_tokenizer) {
    return nullptr;
}

block_checker block_checker_for(batch_tokenizer) {
    return nullptr;
}

laid_out_reader laid_out_reader_for(reader_path) {
    return nullptr;
}

bool reader_path_available(reader_path path) {
    return path == reader_path::scalar || path == reader_path::fastest;
}

const char* reader_path_name(reader_path) {
    return "scalar";
}

} // namespace dumpcheck

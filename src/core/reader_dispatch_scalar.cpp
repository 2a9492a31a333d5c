// Which tokenizer the field reader uses where there is no vector one (the
// browser's WebAssembly, processors other than x86): none.
#include "field_batch.h"

namespace dumpcheck {

batch_tokenizer tokenizer_for(reader_path) {
    return nullptr;
}

const char* reader_path_name(reader_path) {
    return "scalar";
}

} // namespace dumpcheck

// Which tokenizer the field reader uses on x86 processors: the AVX2 one when
// the processor running the program has AVX2, else none.
#include "field_batch.h"

namespace dumpcheck {

uint32_t tokenize_fields_avx2(const uint8_t* begin, const uint8_t* limit, field_batch& batch);

batch_tokenizer tokenizer_for(reader_path path) {
    if (path == reader_path::scalar)
        return nullptr;
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt"))
        return tokenize_fields_avx2;
    return nullptr;
}

const char* reader_path_name(reader_path path) {
    return tokenizer_for(path) == tokenize_fields_avx2 ? "avx2" : "scalar";
}

} // namespace dumpcheck

// Which tokenizer the field reader uses on x86 processors: the AVX-512 one
// where the build has it (64-bit builds) and the processor has the AVX-512
// instructions it uses, else the AVX2 one where the processor has AVX2,
// else none.
#include "block_check.h"
#include "field_batch.h"
#include "laid_out_block.h"
#include "record_check.h"

namespace dumpcheck {

uint32_t tokenize_fields_avx2(const uint8_t* begin, const uint8_t* limit, field_batch& batch);

namespace {

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}

bool has_avx512() {
    __builtin_cpu_init();
    return AVX512_TOKENIZER != nullptr && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

} // namespace

batch_tokenizer tokenizer_for(reader_path path) {
    switch (path) {
    case reader_path::scalar:
        return nullptr;
    case reader_path::avx2:
        return has_avx2() ? tokenize_fields_avx2 : nullptr;
    case reader_path::avx512:
        return has_avx512() ? AVX512_TOKENIZER : nullptr;
    case reader_path::fastest:
        break;
    }
    return has_avx512() ? AVX512_TOKENIZER : has_avx2() ? tokenize_fields_avx2 : nullptr;
}

// Each tokenizer's processor has what its own checker needs.
record_checker record_checker_for(batch_tokenizer tokenizer) {
    if (tokenizer == nullptr)
        return nullptr;
    return tokenizer == AVX512_TOKENIZER ? AVX512_RECORD_CHECKER : AVX2_RECORD_CHECKER;
}

// The same for whole blocks: on the AVX2 path, only those laid out alike.
block_checker block_checker_for(batch_tokenizer tokenizer) {
    if (tokenizer == nullptr)
        return nullptr;
    return tokenizer == AVX512_TOKENIZER ? AVX512_BLOCK_CHECKER : AVX2_BLOCK_CHECKER;
}

// The explainer's blocks laid out alike are read whole on the AVX-512 path
// only: the AVX2 and scalar paths read them field by field.
laid_out_reader laid_out_reader_for(reader_path path) {
    return tokenizer_for(path) == AVX512_TOKENIZER && AVX512_TOKENIZER != nullptr ? AVX512_LAID_OUT_READER : nullptr;
}

bool reader_path_available(reader_path path) {
    return path == reader_path::scalar || path == reader_path::fastest || tokenizer_for(path) != nullptr;
}

const char* reader_path_name(reader_path path) {
    const batch_tokenizer tokenizer = tokenizer_for(path);
    return tokenizer == nullptr ? "scalar" : tokenizer == tokenize_fields_avx2 ? "avx2" : "avx512";
}

} // namespace dumpcheck

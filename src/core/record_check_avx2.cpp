// Whole records checked with AVX2, one a step, for the verifier's loop on
// the AVX2 tokenizer's batches.
//
// A record's first eight values are one vector: masked to the bytes that
// its line sum counts (the address's low two, each data byte's low one),
// vpsadbw sums them; the last data byte and the check byte are added as
// numbers. A record with a mismatch or a field of value FFFF ends the step.
// The step is one record, though the loop takes two at a time while it
// can.
#include <immintrin.h>

#include <cstdint>

#include "record_check.h"

namespace dumpcheck {

namespace {

uint32_t check_records_avx2(const uint32_t* values, uint32_t count, uint32_t& data_sum) {
    const __m256i closing = _mm256_set1_epi32(static_cast<int32_t>(END_ADDRESS));
    const __m256i summed_bytes = _mm256_setr_epi32(0xFFFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF);
    const __m256i data_lanes = _mm256_setr_epi32(0, -1, -1, -1, -1, -1, -1, -1);
    __m256i data = _mm256_setzero_si256(); // data bytes 1 to 7, lane by lane
    uint32_t last_data = 0;                // data byte 8
    uint32_t taken = 0;
    static_assert(RECORD_FIELDS == 10 && RECORD_DATA_COUNT == 8, "eight values a vector, then two");
    // Two records at once while both are plain, their sums brought together
    // in one pass; a pair with any other record is left to the loop below,
    // a record at a time.
    for (; count - taken >= 2; taken += 2, values += 2 * RECORD_FIELDS) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + RECORD_FIELDS));
        const uint32_t data_8 = values[8], check = values[9];
        const uint32_t next_data_8 = values[RECORD_FIELDS + 8], next_check = values[RECORD_FIELDS + 9];
        const __m256i any_closing =
            _mm256_or_si256(_mm256_cmpeq_epi32(first, closing), _mm256_cmpeq_epi32(next, closing));
        if (_mm256_movemask_epi8(any_closing) != 0 || data_8 == END_ADDRESS || check == END_ADDRESS ||
            next_data_8 == END_ADDRESS || next_check == END_ADDRESS)
            break;
        const __m256i halves = _mm256_sad_epu8(_mm256_and_si256(first, summed_bytes), _mm256_setzero_si256());
        const __m256i next_halves = _mm256_sad_epu8(_mm256_and_si256(next, summed_bytes), _mm256_setzero_si256());
        // Each record's four partial sums to one: the first's in the low
        // half of the result, the next's in the high.
        const __m256i pairs =
            _mm256_add_epi64(_mm256_unpacklo_epi64(halves, next_halves), _mm256_unpackhi_epi64(halves, next_halves));
        const __m128i sums = _mm_add_epi64(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
        const uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
        const uint32_t next_sum = static_cast<uint32_t>(_mm_extract_epi32(sums, 2));
        if (!sums_agree(sum + data_8, check) || !sums_agree(next_sum + next_data_8, next_check))
            break;
        data = _mm256_add_epi32(data, _mm256_and_si256(_mm256_add_epi32(first, next), data_lanes));
        last_data += data_8 + next_data_8;
    }
    for (; taken < count; ++taken, values += RECORD_FIELDS) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
        const uint32_t data_8 = values[8], check = values[9];
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(first, closing)) != 0 || data_8 == END_ADDRESS ||
            check == END_ADDRESS)
            break;
        const __m256i halves = _mm256_sad_epu8(_mm256_and_si256(first, summed_bytes), _mm256_setzero_si256());
        const __m128i quarters = _mm_add_epi64(_mm256_castsi256_si128(halves), _mm256_extracti128_si256(halves, 1));
        const uint32_t sum =
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi64(quarters, _mm_unpackhi_epi64(quarters, quarters))));
        if (!sums_agree(sum + data_8, check))
            break;
        data = _mm256_add_epi32(data, _mm256_and_si256(first, data_lanes));
        last_data += data_8;
    }
    const __m128i half = _mm_add_epi32(_mm256_castsi256_si128(data), _mm256_extracti128_si256(data, 1));
    const __m128i quarter = _mm_add_epi32(half, _mm_unpackhi_epi64(half, half));
    data_sum +=
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(quarter, _mm_srli_si128(quarter, 4)))) + last_data;
    return taken;
}

} // namespace

const record_checker AVX2_RECORD_CHECKER = check_records_avx2;

} // namespace dumpcheck

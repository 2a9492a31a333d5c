// Whole records checked eight at a time with AVX-512 (F, BW, VBMI), for the
// verifier's loop on the AVX-512 tokenizer's batches.
//
// Eight records are 80 values, five vectors of 16. Only the low 8 bits of a
// record's sum count, so each value becomes one byte of what it adds: an
// address its two low bytes (x + (x >> 8) has their sum in its low byte), a
// data byte itself, the check byte its negation; a record checks when its
// ten bytes sum to 0 modulo 256. vpermi2b spreads the records to 16 bytes
// each (the six past its ten are zero), vpsadbw sums each half, and one
// shuffle adds the halves. Eight records with a mismatch or a field of value
// FFFF are left to the verifier's loop.
// GCC 12's AVX-512 intrinsics start from an undefined vector, which its own
// flow analysis then takes for a variable used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "record_check.h"

namespace dumpcheck {

namespace {

constexpr uint32_t RECORDS = AVX512_RECORD_STEP;
constexpr uint32_t VECTORS = RECORDS * RECORD_FIELDS / 16;
static_assert(VECTORS * 16 == RECORDS * RECORD_FIELDS, "eight records fill five vectors");

// The lanes of each vector that hold a field of the given place in its
// record (0: the address, RECORD_FIELDS - 1: the check byte).
constexpr std::array<uint16_t, VECTORS> lanes_at(uint32_t place) {
    std::array<uint16_t, VECTORS> lanes{};
    for (uint32_t v = 0; v < VECTORS; ++v)
        for (uint32_t i = 0; i < 16; ++i)
            if ((16 * v + i) % RECORD_FIELDS == place)
                lanes[v] = static_cast<uint16_t>(lanes[v] | 1u << i);
    return lanes;
}

constexpr std::array<uint16_t, VECTORS> ADDRESS_LANES = lanes_at(0);
constexpr std::array<uint16_t, VECTORS> CHECK_LANES = lanes_at(RECORD_FIELDS - 1);

struct alignas(64) spread_order {
    uint8_t bytes[64];
    uint64_t kept; // the bytes of the result that are a record's
};

// Records first to first + 3, 16 bytes each, from the 80 bytes of the five
// vectors (the first 64 in one source, the last 16 in the other).
constexpr spread_order make_spread(uint32_t first) {
    spread_order order{};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t j = 0; j < RECORD_FIELDS; ++j) {
            order.bytes[16 * r + j] = static_cast<uint8_t>(RECORD_FIELDS * (first + r) + j);
            order.kept |= uint64_t{1} << (16 * r + j);
        }
    return order;
}

constexpr spread_order SPREAD_LOW = make_spread(0);
constexpr spread_order SPREAD_HIGH = make_spread(4);

// Whether the four records of spread all sum to 0 modulo 256.
[[gnu::always_inline]] inline bool all_check(__m512i spread) {
    const __m512i halves = _mm512_sad_epu8(spread, _mm512_setzero_si512());
    const __m512i sums = _mm512_add_epi64(halves, _mm512_shuffle_epi32(halves, _MM_PERM_BADC));
    return _mm512_test_epi64_mask(sums, _mm512_set1_epi64(0xFF)) == 0;
}

uint32_t check_records_avx512(const uint32_t* values, uint32_t count, uint32_t& data_sum) {
    const __m512i closing = _mm512_set1_epi32(static_cast<int32_t>(END_ADDRESS));
    __m512i data = _mm512_setzero_si512();
    uint32_t taken = 0;
    for (; count - taken >= RECORDS; taken += RECORDS) {
        const uint32_t* p = values + RECORD_FIELDS * taken;
        __mmask16 any_closing = 0;
        __m512i step_data = _mm512_setzero_si512();
        __m128i bytes[VECTORS];
        for (uint32_t v = 0; v < VECTORS; ++v) {
            const __m512i x = _mm512_loadu_si512(p + 16 * v);
            any_closing |= _mm512_cmpeq_epi32_mask(x, closing);
            const __mmask16 address = ADDRESS_LANES[v], check = CHECK_LANES[v];
            step_data = _mm512_mask_add_epi32(step_data, static_cast<__mmask16>(~(address | check)), step_data, x);
            __m512i part = _mm512_mask_add_epi32(x, address, x, _mm512_srli_epi32(x, 8));
            part = _mm512_mask_sub_epi32(part, check, _mm512_setzero_si512(), x);
            bytes[v] = _mm512_cvtepi32_epi8(part);
        }
        const __m512i first = _mm512_inserti64x4(
            _mm512_castsi256_si512(_mm256_inserti128_si256(_mm256_castsi128_si256(bytes[0]), bytes[1], 1)),
            _mm256_inserti128_si256(_mm256_castsi128_si256(bytes[2]), bytes[3], 1), 1);
        const __m512i last = _mm512_castsi128_si512(bytes[4]);
        const __m512i low =
            _mm512_maskz_permutex2var_epi8(SPREAD_LOW.kept, first, _mm512_load_si512(SPREAD_LOW.bytes), last);
        const __m512i high =
            _mm512_maskz_permutex2var_epi8(SPREAD_HIGH.kept, first, _mm512_load_si512(SPREAD_HIGH.bytes), last);
        if (any_closing != 0 || !all_check(low) || !all_check(high))
            break;
        data = _mm512_add_epi32(data, step_data);
    }
    data_sum += static_cast<uint32_t>(_mm512_reduce_add_epi32(data));
    return taken;
}

} // namespace

const record_checker AVX512_RECORD_CHECKER = check_records_avx512;

} // namespace dumpcheck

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

#include "block_check.h"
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

// A block's bytes four records at a time: 40 of the 64 bytes loaded, each
// record's ten spread to 16 as above, but from one source.
constexpr uint64_t GROUP_LANES = (uint64_t{1} << 4 * RECORD_FIELDS) - 1;

constexpr uint64_t group_lanes_at(uint32_t place) {
    uint64_t lanes = 0;
    for (uint32_t r = 0; r < 4; ++r)
        lanes |= uint64_t{1} << (RECORD_FIELDS * r + place);
    return lanes;
}

constexpr uint64_t GROUP_ADDRESSES = group_lanes_at(0);
constexpr uint64_t GROUP_CHECKS = group_lanes_at(RECORD_FIELDS - 1);
constexpr uint64_t GROUP_DATA = GROUP_LANES & ~(GROUP_ADDRESSES | GROUP_CHECKS);
static_assert(BLOCK_RECORDS % 4 == 0, "a block is whole groups of four records");

} // namespace

// What each field adds to its record's sum, in a byte: the address its low
// and second byte, a data byte its low one, the check byte its low one
// negated; a record checks when its ten sum to 0 modulo 256. The data bytes
// summed with vpsadbw give the block sum.
bool block_plain_avx512(const uint8_t* low, const uint8_t* second) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i all_ones = _mm512_set1_epi8(-1);
    const __m512i spread = _mm512_load_si512(SPREAD_LOW.bytes);
    __m512i data = zero;
    uint64_t bad = 0;
    for (uint32_t g = 0; g < BLOCK_RECORDS / 4; ++g) {
        const __m512i lows = _mm512_loadu_si512(low + 4 * RECORD_FIELDS * g);
        const __m512i seconds = _mm512_loadu_si512(second + 4 * RECORD_FIELDS * g);
        bad |= _mm512_cmpeq_epi8_mask(lows, all_ones) & _mm512_cmpeq_epi8_mask(seconds, all_ones) & GROUP_LANES;
        __m512i part = _mm512_mask_add_epi8(lows, GROUP_ADDRESSES, lows, seconds);
        part = _mm512_mask_sub_epi8(part, GROUP_CHECKS, zero, lows);
        const __m512i records = _mm512_maskz_permutexvar_epi8(SPREAD_LOW.kept, spread, part);
        const __m512i halves = _mm512_sad_epu8(records, zero);
        const __m512i sums = _mm512_add_epi64(halves, _mm512_shuffle_epi32(halves, _MM_PERM_BADC));
        bad |= _mm512_test_epi64_mask(sums, _mm512_set1_epi64(0xFF));
        data = _mm512_add_epi64(data, _mm512_sad_epu8(_mm512_maskz_mov_epi8(GROUP_DATA, lows), zero));
    }
    const uint32_t sum_field = BLOCK_FIELDS - 1;
    if (bad != 0 || (low[sum_field] == 0xFF && second[sum_field] == 0xFF))
        return false;
    return sums_agree(static_cast<uint32_t>(_mm512_reduce_add_epi64(data)), low[sum_field]);
}

const record_checker AVX512_RECORD_CHECKER = check_records_avx512;
bool (*const AVX512_BLOCK_PLAIN)(const uint8_t*, const uint8_t*) = block_plain_avx512;

} // namespace dumpcheck

// Whole blocks checked with AVX2, for the reader on the AVX2 tokenizer: only
// blocks whose records are all laid out alike, as a listing typed or printed
// line by line nearly always is; any other block is left to the tokenizer.
//
// The layout (the same white space bytes in the same places, two digits to
// each data byte, check byte and block sum, an address of four digits or
// more) is learnt from each block's first record. Every record is then held
// to it: its bytes where the first record has white space must be the
// first record's, and its bytes where that one has digits must be digits.
// A record's sum needs no field cut out: a byte's value is 16 times its
// high digit and its low one, so vpmaddubsw with a weight at each digit's
// place (16 or 1, negated for the check byte, 0 elsewhere) gives words that
// sum to the record's sum less its check byte, 0 modulo 256 where it checks;
// four records' sums are brought together with vphaddd. A second set of
// weights, on the data bytes only, sums the block's data for its block sum.
#include <immintrin.h>

#include <cstdint>

#include "block_layout.h"

namespace dumpcheck {

namespace {

// 0xFF in each byte of text that is a hexadecimal digit, and in letter
// where it is a letter digit; lower: each byte, lower-cased, less 'a'.
struct digit_bytes {
    __m256i digit, letter, lower;
};

[[gnu::always_inline]] inline digit_bytes digits_of(__m256i text) {
    const __m256i decimal = _mm256_sub_epi8(text, _mm256_set1_epi8('0'));
    const __m256i lower = _mm256_sub_epi8(_mm256_or_si256(text, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_decimal = _mm256_cmpeq_epi8(_mm256_min_epu8(decimal, _mm256_set1_epi8(9)), decimal);
    const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(lower, _mm256_set1_epi8(5)), lower);
    return {_mm256_or_si256(is_decimal, is_letter), is_letter, lower};
}

// A digit's value; anything on other bytes.
[[gnu::always_inline]] inline __m256i values_of(__m256i text, const digit_bytes& digits) {
    return _mm256_add_epi8(_mm256_and_si256(text, _mm256_set1_epi8(0x0F)),
                           _mm256_and_si256(digits.letter, _mm256_set1_epi8(9)));
}

uint64_t mask_of(__m256i low, __m256i high) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(low))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

// A record's 64 bytes from its white space before the address, as two
// vectors.
struct record_layout {
    uint32_t record_bytes = 0;  // from one record's first byte to the next one's
    uint32_t lead = 0;          // white space bytes before the address
    uint32_t address_f = 0;     // the address's last four digits, in the first vector
    __m256i first[2];           // the block's first record, whose other bytes every record repeats
    __m256i digits[2];          // 0xFF at the places of its digits
    __m256i others[2];          // and at those of its other bytes, which are white space
    __m256i weights[2];         // each digit's weight in the record's sum less its check byte
    __m256i data_weights[2];    // and in the data's sum
    uint32_t newlines = 0;      // line feeds in a record
    uint32_t after_newline = 0; // just past a record's last line feed, from its first byte
};

__m256i load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The layout of the record at p, the start of a block; false where it is
// not one that uniform_blocks takes.
bool learn_layout(const uint8_t* p, record_layout& layout) {
    const __m256i text[2] = {load(p), load(p + 32)};
    const __m256i digit_bytes[2] = {digits_of(text[0]).digit, digits_of(text[1]).digit};
    uint64_t digit = 0, space = 0;
    {
        const __m256i blank = _mm256_set1_epi8(' ');
        // \t \n \v \f \r
        const __m256i control = _mm256_sub_epi8(text[0], _mm256_set1_epi8('\t'));
        const __m256i control_high = _mm256_sub_epi8(text[1], _mm256_set1_epi8('\t'));
        const __m256i four = _mm256_set1_epi8(4);
        digit = mask_of(digit_bytes[0], digit_bytes[1]);
        space = mask_of(_mm256_or_si256(_mm256_cmpeq_epi8(text[0], blank),
                                        _mm256_cmpeq_epi8(_mm256_min_epu8(control, four), control)),
                        _mm256_or_si256(_mm256_cmpeq_epi8(text[1], blank),
                                        _mm256_cmpeq_epi8(_mm256_min_epu8(control_high, four), control_high)));
    }
    record_fields fields;
    // The address's last four digits in the first vector.
    if (!find_record_fields(digit, space, fields) || fields.last[0] >= 32)
        return false;
    const uint32_t size = fields.size;
    const uint64_t record = (uint64_t{1} << size) - 1;
    alignas(32) int8_t weights[64] = {}, data_weights[64] = {};
    for (uint32_t k = 0; k < RECORD_FIELDS; ++k) {
        const uint32_t last = fields.last[k];
        const bool check = k == RECORD_FIELDS - 1;
        for (uint32_t place = last + 1 - (k == 0 ? 4 : 2); place <= last; ++place) {
            const int8_t weight = (last - place) % 2 == 0 ? 1 : 16;
            weights[place] = static_cast<int8_t>(check ? -weight : weight);
            if (k != 0 && !check)
                data_weights[place] = weight;
        }
    }
    const uint64_t feeds = mask_of(_mm256_cmpeq_epi8(text[0], _mm256_set1_epi8('\n')),
                                   _mm256_cmpeq_epi8(text[1], _mm256_set1_epi8('\n'))) &
                           record;
    layout.record_bytes = size;
    layout.lead = fields.lead;
    layout.address_f = 0xFu << (fields.last[0] - 3);
    const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                            21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    for (uint32_t half = 0; half < 2; ++half) {
        const __m256i in_record = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(size - 32 * half)), places);
        layout.first[half] = text[half];
        layout.digits[half] = _mm256_and_si256(digit_bytes[half], in_record);
        layout.others[half] = _mm256_andnot_si256(digit_bytes[half], in_record);
        layout.weights[half] = load(reinterpret_cast<const uint8_t*>(weights + 32 * half));
        layout.data_weights[half] = load(reinterpret_cast<const uint8_t*>(data_weights + 32 * half));
    }
    layout.newlines = static_cast<uint32_t>(__builtin_popcountll(feeds));
    layout.after_newline = feeds == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(feeds));
    return true;
}

// One record at r against the layout: its bytes unlike the layout's added
// to unlike, closing set where its address's last four digits are all F or
// f; its sum's words returned, its data's added to data.
[[gnu::always_inline]] inline __m256i record_sum(const uint8_t* r, const record_layout& layout, __m256i& unlike,
                                                 __m256i& data, uint32_t& closing) {
    __m256i sum = _mm256_setzero_si256();
    for (uint32_t half = 0; half < 2; ++half) {
        const __m256i text = load(r + 32 * half);
        const digit_bytes digits = digits_of(text);
        unlike = _mm256_or_si256(unlike,
                                 _mm256_andnot_si256(_mm256_cmpeq_epi8(text, layout.first[half]), layout.others[half]));
        unlike = _mm256_or_si256(unlike, _mm256_andnot_si256(digits.digit, layout.digits[half]));
        const __m256i values = values_of(text, digits);
        sum = _mm256_add_epi16(sum, _mm256_maddubs_epi16(values, layout.weights[half]));
        data = _mm256_add_epi16(data, _mm256_maddubs_epi16(values, layout.data_weights[half]));
        if (half == 0) {
            const __m256i f = _mm256_cmpeq_epi8(digits.lower, _mm256_set1_epi8('f' - 'a'));
            closing |= (static_cast<uint32_t>(_mm256_movemask_epi8(f)) & layout.address_f) == layout.address_f;
        }
    }
    return _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
}

// Blocks from begin laid out alike, up to most and limit as the AVX-512
// checker takes them, but only those that are plain and check.
void uniform_blocks(const uint8_t* begin, const uint8_t* limit, uint32_t most, plain_blocks& run) {
    run = plain_blocks{};
    run.end = begin;
    record_layout layout;
    const uint8_t* p = begin;
    for (; run.blocks != most; p = run.end) {
        if (!learn_layout(p, layout))
            return;
        const uint32_t size = layout.record_bytes;
        const uint8_t* const block_sum = p + BLOCK_RECORDS * size; // the block sum's white space before it
        if (static_cast<uint64_t>(limit - p) < uint64_t{BLOCK_RECORDS} * size + layout.lead + 3)
            return;
        __m256i unlike = _mm256_setzero_si256(), data = _mm256_setzero_si256(), bad_sums = _mm256_setzero_si256();
        uint32_t closing = 0;
        static_assert(BLOCK_RECORDS % 4 == 0, "a block is whole groups of four records");
        for (const uint8_t* r = p; r != block_sum; r += 4 * size) {
            const __m256i one = record_sum(r, layout, unlike, data, closing);
            const __m256i two = record_sum(r + size, layout, unlike, data, closing);
            const __m256i three = record_sum(r + 2 * size, layout, unlike, data, closing);
            const __m256i four = record_sum(r + 3 * size, layout, unlike, data, closing);
            // Each record's eight sums to one: its four halves' in each
            // lane, then the two lanes added.
            const __m256i halves = _mm256_hadd_epi32(_mm256_hadd_epi32(one, two), _mm256_hadd_epi32(three, four));
            const __m256i sums = _mm256_add_epi32(halves, _mm256_permute2x128_si256(halves, halves, 1));
            bad_sums = _mm256_or_si256(bad_sums, _mm256_and_si256(sums, _mm256_set1_epi32(0xFF)));
        }
        const int32_t block_sum_value = laid_out_block_sum(block_sum, p, layout.lead);
        if (!_mm256_testz_si256(unlike, unlike) || !_mm256_testz_si256(bad_sums, bad_sums) || closing != 0 ||
            block_sum_value < 0)
            return;
        const __m256i data_sums = _mm256_madd_epi16(data, _mm256_set1_epi16(1));
        const __m128i quarter =
            _mm_add_epi32(_mm256_castsi256_si128(data_sums), _mm256_extracti128_si256(data_sums, 1));
        const __m128i pairs = _mm_add_epi32(quarter, _mm_shuffle_epi32(quarter, _MM_SHUFFLE(1, 0, 3, 2)));
        const uint32_t data_sum = static_cast<uint32_t>(
            _mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)))));
        if (!sums_agree(data_sum, static_cast<uint32_t>(block_sum_value)))
            return;
        take_laid_out_block(run, block_sum, layout.lead, layout.newlines, block_sum - size + layout.after_newline);
    }
}

// Short of most, it declines the rest (a block it does not take, or one
// that the limit cuts, which the plain form might find not plain), and
// every block where it is to report: the loop reads those with the
// tokenizer.
void check_blocks_avx2(const uint8_t* begin, const uint8_t* limit, uint32_t most, bool reports, plain_blocks& run,
                       report_writer&) {
    if (reports) {
        run = plain_blocks{};
        run.end = begin;
        run.declined = most != 0;
        return;
    }
    uniform_blocks(begin, limit, most, run);
    run.declined = run.blocks != most;
}

} // namespace

const block_checker AVX2_BLOCK_CHECKER = check_blocks_avx2;

} // namespace dumpcheck

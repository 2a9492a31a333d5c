// The field reader's AVX-512 tokenizer (BW, VBMI, VBMI2): cuts runs of plain
// fields from the buffer in bulk, 64 bytes a step, in one pass.
//
// The method, for each 64-byte block:
// - Classify every byte with one lookup in a 128-entry table (vpermi2b):
//   its digit value, and whether it is a hexadecimal digit, white space or
//   x; a byte of 0x80 and up is none. As 64-bit masks, the rules are those
//   of the AVX2 tokenizer: an x is a prefix when a '0' stands before it and
//   no digit or x before that, and belongs to its field; a field ends where
//   a field byte is followed by white space; any other byte, or the end of
//   the data, stops the batch, and only the fields ended before it are cut.
// - The 32-bit value ending at byte i is pair[i] | pair[i-2] << 8 |
//   pair[i-4] << 16 | pair[i-6] << 24, where pair[i] = n[i] | n[i-1] << 4
//   and n is a digit's value (0 on any other byte); an older pair counts only
//   when the bytes between are digits. The bytes before the block come from
//   the last one's vectors, by vpermi2b across the two.
// - vpcompressb gathers the four bytes of each value at the field ends to
//   the front, and two rounds of interleaving (vpermi2b, vpermi2w) join
//   them into the values.
// Line feeds are counted a block at a time and kept per block, so that the
// count stops exactly at the batch's end, where the scalar reader takes
// over. The end masks stay in the batch, from which the reader finds a
// field's place.
// The same classification serves the whole-block checker (block_check.h),
// which keeps only each field's low and second byte and checks a block's
// sums as soon as its fields are cut; before it, a block whose records are
// all laid out alike is checked by its layout, without cutting its fields.
// GCC 12's AVX-512 intrinsics start from an undefined vector, which its
// own flow analysis then takes for a variable used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "block_check.h"
#include "block_layout.h"
#include "field_batch.h"
#include "field_cursor.h"
#include "laid_out_block.h"

namespace dumpcheck {

namespace {

// A byte's entry: its digit value in the low nibble, and its classes.
enum : uint8_t { VALUE = 0x0F, DIGIT = 0x10, SPACE = 0x20, X = 0x40 };

struct alignas(64) vector_bytes {
    uint8_t bytes[64];
};

// From the reader's own byte classes, for the 128 bytes below 0x80.
constexpr std::array<vector_bytes, 2> make_classes() {
    std::array<vector_bytes, 2> table{};
    for (uint32_t c = 0; c < 128; ++c) {
        const uint8_t kind = BYTE_CLASS[c];
        uint8_t entry = 0;
        if (kind < DIGIT_CLASS_END)
            entry = static_cast<uint8_t>(DIGIT | kind);
        else if (is_white_space(static_cast<uint8_t>(c)))
            entry = SPACE;
        else if (c == 'x' || c == 'X')
            entry = X;
        table[c / 64].bytes[c % 64] = entry;
    }
    return table;
}

constexpr std::array<vector_bytes, 2> CLASSES = make_classes();

// Whether a byte is white space, as a number to shift.
constexpr std::array<uint8_t, 256> make_is_space() {
    std::array<uint8_t, 256> table{};
    for (uint32_t c = 0; c < 256; ++c)
        table[c] = is_white_space(static_cast<uint8_t>(c)) ? 1 : 0;
    return table;
}

constexpr std::array<uint8_t, 256> IS_SPACE = make_is_space();

// For vpermi2b over the block before and this one: byte i of the result is
// the byte `back` places before byte i of this block.
constexpr vector_bytes make_back(uint32_t back) {
    vector_bytes order{};
    for (uint32_t i = 0; i < 64; ++i)
        order.bytes[i] = static_cast<uint8_t>(64 + i - back);
    return order;
}

constexpr vector_bytes BACK_1 = make_back(1);
constexpr vector_bytes BACK_2 = make_back(2);
constexpr vector_bytes BACK_4 = make_back(4);
constexpr vector_bytes BACK_6 = make_back(6);

__m512i load(const vector_bytes& constant) {
    return _mm512_load_si512(constant.bytes);
}

// Each byte of now, back places before it in before's and now's 128 bytes.
__m512i back(__m512i before, __m512i now, const vector_bytes& order) {
    return _mm512_permutex2var_epi8(before, load(order), now);
}

// Each byte's class entry; a byte from 0x80 up has no class: its entry is 0.
__m512i classes_of(__m512i text) {
    return _mm512_maskz_permutex2var_epi8(~_mm512_movepi8_mask(text), load(CLASSES[0]), text, load(CLASSES[1]));
}

constexpr uint32_t MAX_BLOCKS = 64;
static_assert(2 * MAX_BLOCKS == field_batch::MAX_CHUNKS, "the batch keeps every chunk's end mask");
static_assert(32 * MAX_BLOCKS <= field_batch::CAPACITY, "a block cuts at most 32 fields");

// What a block hands on to the next. Before the first stands a field
// boundary, since the reader starts every batch where its last field ended.
struct block_carry {
    uint64_t not_digit = ~uint64_t{0};
    uint64_t x = 0;
    uint64_t gap = ~uint64_t{0}; // bit i: byte i or i-1 is no digit
    __m512i n = _mm512_setzero_si512();
    __m512i pair = _mm512_setzero_si512();
};

// Byte j of the first source, then byte j of the second, for j below 32:
// two bytes' vectors interleaved into words.
constexpr vector_bytes make_interleave_bytes() {
    vector_bytes order{};
    for (uint32_t j = 0; j < 32; ++j) {
        order.bytes[2 * j] = static_cast<uint8_t>(j);
        order.bytes[2 * j + 1] = static_cast<uint8_t>(64 + j);
    }
    return order;
}

// Word k of the first source, then word k of the second, for k from first
// on: two words' vectors interleaved into 16 dwords.
struct alignas(64) vector_words {
    uint16_t words[32];
};

constexpr vector_words make_interleave_words(uint32_t first) {
    vector_words order{};
    for (uint32_t k = 0; k < 16; ++k) {
        order.words[2 * k] = static_cast<uint16_t>(first + k);
        order.words[2 * k + 1] = static_cast<uint16_t>(32 + first + k);
    }
    return order;
}

constexpr vector_bytes INTERLEAVE_BYTES = make_interleave_bytes();
constexpr vector_words INTERLEAVE_WORDS_LOW = make_interleave_words(0);
constexpr vector_words INTERLEAVE_WORDS_HIGH = make_interleave_words(16);

// The values of the fields that end at ends, from the four value bytes of
// every place, appended at out; at most 32, since ends are never adjacent.
inline void put_values(__m512i byte0, __m512i byte1, __m512i byte2, __m512i byte3, uint64_t ends, uint32_t*& out) {
    const __m512i order = load(INTERLEAVE_BYTES);
    const __m512i low_words = _mm512_permutex2var_epi8(_mm512_maskz_compress_epi8(ends, byte0), order,
                                                       _mm512_maskz_compress_epi8(ends, byte1));
    const __m512i high_words = _mm512_permutex2var_epi8(_mm512_maskz_compress_epi8(ends, byte2), order,
                                                        _mm512_maskz_compress_epi8(ends, byte3));
    auto words = [](const vector_words& w) { return _mm512_load_si512(w.words); };
    const uint32_t count = static_cast<uint32_t>(__builtin_popcountll(ends));
    _mm512_storeu_si512(out, _mm512_permutex2var_epi16(low_words, words(INTERLEAVE_WORDS_LOW), high_words));
    if (count > 16)
        _mm512_storeu_si512(out + 16, _mm512_permutex2var_epi16(low_words, words(INTERLEAVE_WORDS_HIGH), high_words));
    out += count;
}

// What one block at p holds: where its fields end, its line feeds, each
// place's pair, and where a pair may take in the digits before it. Updates
// the carry but for the pair and the gaps, which the caller still needs
// from the block before and then sets (carry_on). Sets stopped when the
// block holds a byte that stops the batch. A whole block (LAST false) has a
// byte after it; the last one has valid bytes, from 1 to 64, and nothing
// known after.
struct block_fields {
    bool stop_byte; // a byte of the block's valid ones stops the batch
    uint64_t ends;
    uint64_t newlines;
    uint64_t gap; // bit i: byte i or i-1 is no digit
    __m512i pair;
};

template <bool LAST>
[[gnu::always_inline]] inline block_fields classify_block(const uint8_t* p, bool first_block, uint32_t valid_bytes,
                                                          block_carry& carry, bool& stopped) {
    block_fields block;
    const __m512i text = _mm512_loadu_si512(p);
    const __m512i entry = classes_of(text);
    const uint64_t digit = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(DIGIT));
    const uint64_t space = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(SPACE));
    const uint64_t x = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(X));
    block.newlines = _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('\n'));
    const uint64_t not_digit = ~digit;
    block.gap = not_digit | not_digit << 1 | carry.not_digit >> 63;
    uint64_t in_field = digit;
    uint64_t stop = ~(digit | space | x);
    if (x != 0) {
        const uint64_t zero_last = !first_block && p[-1] == '0' ? 1 : 0;
        const uint64_t zero_before = _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('0')) << 1 | zero_last;
        const uint64_t field_or_x_two_before = (digit | x) << 2 | (~carry.not_digit | carry.x) >> 62;
        const uint64_t prefix = x & zero_before & ~field_or_x_two_before;
        in_field |= prefix;
        stop |= x & ~prefix;
    }
    carry.not_digit = not_digit;
    carry.x = x;
    const uint64_t space_after = LAST ? 0 : uint64_t{IS_SPACE[p[64]]} << 63;
    block.ends = in_field & (space >> 1 | space_after);
    if (LAST) {
        const uint64_t invalid = valid_bytes >= 64 ? 0 : ~uint64_t{0} << valid_bytes;
        block.stop_byte = (stop & ~invalid) != 0;
        stop |= invalid;
        block.newlines &= ~invalid;
    } else {
        block.stop_byte = stop != 0;
    }
    if (stop != 0) {
        // Only the fields whose white space byte comes before the stop.
        const uint32_t first_stop = static_cast<uint32_t>(__builtin_ctzll(stop));
        block.ends &= first_stop <= 1 ? 0 : ~uint64_t{0} >> (65 - first_stop);
        stopped = true;
    }
    // Only a digit's entry has value bits.
    const __m512i digit_n = _mm512_and_si512(entry, _mm512_set1_epi8(VALUE));
    block.pair = _mm512_or_si512(digit_n, _mm512_slli_epi16(back(carry.n, digit_n, BACK_1), 4));
    carry.n = digit_n;
    return block;
}

// The pair of the place two before each place, where it belongs to the same
// field (0 where not): the value's second byte at a field's end.
[[gnu::always_inline]] inline __m512i second_byte(const block_fields& block, const block_carry& carry) {
    const uint64_t gap_1 = block.gap << 1 | carry.gap >> 63;
    return _mm512_maskz_permutex2var_epi8(~gap_1, carry.pair, load(BACK_2), block.pair);
}

inline void carry_on(const block_fields& block, block_carry& carry) {
    carry.pair = block.pair;
    carry.gap = block.gap;
}

// One block at p, as classify_block takes it: where its fields end, their
// values appended at out.
template <bool LAST>
inline uint64_t cut_block(const uint8_t* p, bool first_block, uint32_t valid_bytes, block_carry& carry,
                          uint64_t& newlines, uint32_t*& out, bool& stopped) {
    const block_fields block = classify_block<LAST>(p, first_block, valid_bytes, carry, stopped);
    newlines = block.newlines;
    // Gaps at i-3 and i-5.
    const uint64_t gap_1 = block.gap << 1 | carry.gap >> 63;
    const uint64_t gap_3 = gap_1 | block.gap << 3 | carry.gap >> 61;
    const uint64_t gap_5 = gap_3 | block.gap << 5 | carry.gap >> 59;
    if (block.ends != 0)
        put_values(block.pair, second_byte(block, carry),
                   _mm512_maskz_permutex2var_epi8(~gap_3, carry.pair, load(BACK_4), block.pair),
                   _mm512_maskz_permutex2var_epi8(~gap_5, carry.pair, load(BACK_6), block.pair), block.ends, out);
    carry_on(block, carry);
    return block.ends;
}

} // namespace

uint32_t tokenize_fields_avx512(const uint8_t* begin, const uint8_t* limit, field_batch& batch) {
    bool stopped = false;
    block_carry carry;
    const uintptr_t size = static_cast<uintptr_t>(limit - begin);
    // Whole blocks while a byte follows them, then the rest.
    const uint32_t whole = size > 64 * MAX_BLOCKS ? MAX_BLOCKS : static_cast<uint32_t>((size - 1) / 64);
    uint64_t newlines[MAX_BLOCKS];
    uint32_t* out = batch.values;
    uint32_t blocks = 0;
    uint32_t last_with_ends = 0;
    uint64_t last_ends = 0;
    auto keep = [&](uint64_t ends) {
        std::memcpy(batch.ends + 2 * blocks, &ends, sizeof ends); // two chunks' masks
        if (ends != 0) {
            last_with_ends = blocks;
            last_ends = ends;
        }
        ++blocks;
    };
    while (blocks != whole && !stopped)
        keep(cut_block<false>(begin + 64 * blocks, blocks == 0, 64, carry, newlines[blocks], out, stopped));
    if (!stopped && whole < MAX_BLOCKS)
        keep(cut_block<true>(begin + 64 * blocks, blocks == 0, static_cast<uint32_t>(size - 64 * blocks), carry,
                             newlines[blocks], out, stopped));
    if (last_ends == 0)
        return 0;
    // The batch ends with the last field and its white space byte, which
    // may be the first byte past the blocks.
    const uint32_t end = 64 * last_with_ends + 65 - static_cast<uint32_t>(__builtin_clzll(last_ends));
    batch.end = begin + end;
    uint32_t count = 0;
    for (uint32_t b = 0; b < end / 64 && b < blocks; ++b)
        count += static_cast<uint32_t>(__builtin_popcountll(newlines[b]));
    const uint32_t tail = end % 64;
    uint64_t tail_newlines = 0;
    if (tail != 0 && end / 64 < blocks)
        tail_newlines = newlines[end / 64] & ~(~uint64_t{0} << tail);
    else if (tail != 0)
        tail_newlines = begin[end - 1] == '\n' ? uint64_t{1} << (tail - 1) : 0; // the byte past the blocks
    count += static_cast<uint32_t>(__builtin_popcountll(tail_newlines));
    batch.newlines = count;
    batch.after_last_newline = nullptr;
    if (tail_newlines != 0) {
        batch.after_last_newline = begin + 64 * (end / 64) + 64 - __builtin_clzll(tail_newlines);
        return static_cast<uint32_t>(out - batch.values);
    }
    for (uint32_t b = end / 64; b-- > 0;)
        if (newlines[b] != 0) {
            batch.after_last_newline = begin + 64 * b + 64 - __builtin_clzll(newlines[b]);
            break;
        }
    return static_cast<uint32_t>(out - batch.values);
}

const batch_tokenizer AVX512_TOKENIZER = tokenize_fields_avx512;

namespace {

// A block's bytes four records at a time: 40 of the 64 bytes loaded, each
// record's ten spread to 16, its eight data bytes first, so that vpsadbw's
// first half of each record is its data sum.
constexpr uint32_t GROUP_FIELDS = 4 * RECORD_FIELDS;

constexpr uint64_t group_lanes_at(uint32_t place) {
    uint64_t lanes = 0;
    for (uint32_t r = 0; r < 4; ++r)
        lanes |= uint64_t{1} << (RECORD_FIELDS * r + place);
    return lanes;
}

constexpr uint64_t GROUP_ADDRESSES = group_lanes_at(0);
constexpr uint64_t GROUP_CHECKS = group_lanes_at(RECORD_FIELDS - 1);
static_assert(BLOCK_RECORDS % 4 == 0, "a block is whole groups of four records");

struct alignas(64) spread_order {
    uint8_t bytes[64];
    uint64_t kept; // the bytes of the result that are a record's
};

constexpr spread_order make_data_first_spread() {
    spread_order order{};
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t j = 0; j < RECORD_FIELDS; ++j) {
            // Data bytes 1 to 8 to places 0 to 7, the address to 8, the
            // check byte to 9.
            const uint32_t place = j == 0 ? RECORD_DATA_COUNT : j - 1 + (j == RECORD_FIELDS - 1 ? 1 : 0);
            order.bytes[16 * r + place] = static_cast<uint8_t>(RECORD_FIELDS * r + j);
            order.kept |= uint64_t{1} << (16 * r + place);
        }
    return order;
}

constexpr spread_order SPREAD_DATA_FIRST = make_data_first_spread();

// What each field adds to its record's sum, in a byte: the address its low
// and second byte, a data byte its low one, the check byte its low one
// negated; a record checks when its ten sum to 0 modulo 256. The records'
// data sums add up to the block sum. A field's low 16 bits are FFFF where
// the low and the second byte are both FF.
//
// Group g of four records: each record's sums in the two 64-bit lanes of
// its 16 bytes, the data's in the first (halves), and the whole record's,
// less its check byte, in both (sums).
struct group_sums {
    __m512i halves;
    __m512i sums;
};

[[gnu::always_inline]] inline group_sums sum_group(const uint8_t* low, const uint8_t* second, uint32_t g) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i lows = _mm512_loadu_si512(low + GROUP_FIELDS * g);
    const __m512i seconds = _mm512_loadu_si512(second + GROUP_FIELDS * g);
    __m512i part = _mm512_mask_add_epi8(lows, GROUP_ADDRESSES, lows, seconds);
    part = _mm512_mask_sub_epi8(part, GROUP_CHECKS, zero, lows);
    const __m512i records =
        _mm512_maskz_permutexvar_epi8(SPREAD_DATA_FIRST.kept, _mm512_load_si512(SPREAD_DATA_FIRST.bytes), part);
    const __m512i halves = _mm512_sad_epu8(records, zero);
    return {halves, _mm512_add_epi64(halves, _mm512_shuffle_epi32(halves, _MM_PERM_BADC))};
}

// The block's fields whose low 16 bits are FFFF.
[[gnu::always_inline]] inline uint64_t closing_fields(const uint8_t* low, const uint8_t* second) {
    uint64_t closing = 0;
    for (uint32_t at = 0; at < BLOCK_FIELDS; at += 64) {
        const uint64_t fields = BLOCK_FIELDS - at >= 64 ? ~uint64_t{0} : ~(~uint64_t{0} << (BLOCK_FIELDS - at));
        const __m512i both = _mm512_and_si512(_mm512_loadu_si512(low + at), _mm512_loadu_si512(second + at));
        closing |= _mm512_cmpeq_epi8_mask(both, _mm512_set1_epi8(-1)) & fields;
    }
    return closing;
}

// Whether the block is plain and checks, which is all that a block that
// checks needs: its masks joined as they come.
[[gnu::always_inline]] inline bool block_checks(const uint8_t* low, const uint8_t* second) {
    __m512i halves_sum = _mm512_setzero_si512();
    uint64_t bad = 0;
    for (uint32_t g = 0; g < BLOCK_RECORDS / 4; ++g) {
        const group_sums group = sum_group(low, second, g);
        bad |= _mm512_test_epi64_mask(group.sums, _mm512_set1_epi64(0xFF));
        halves_sum = _mm512_add_epi64(halves_sum, group.halves);
    }
    if ((bad | closing_fields(low, second)) != 0)
        return false;
    // The first half of each record's sums.
    const uint32_t data = static_cast<uint32_t>(_mm512_mask_reduce_add_epi64(0x55, halves_sum));
    return sums_agree(data, low[BLOCK_FIELDS - 1]);
}

// The whole verdict, for a block that does not check, its masks as they
// come (faulty has bits 2r and 2r + 1 for record r). Where sums is not
// null, it takes each record's sum less its check byte, record r's low
// byte at sums[2 * r].
struct lane_verdict {
    uint64_t closing;
    uint64_t faulty;
    uint32_t data_sum;
};

[[gnu::noinline]] lane_verdict block_sums(const uint8_t* low, const uint8_t* second, uint8_t* sums) {
    __m512i halves_sum = _mm512_setzero_si512();
    uint64_t faulty = 0;
    for (uint32_t g = 0; g < BLOCK_RECORDS / 4; ++g) {
        const group_sums group = sum_group(low, second, g);
        faulty |= uint64_t{_mm512_test_epi64_mask(group.sums, _mm512_set1_epi64(0xFF))} << 8 * g;
        if (sums != nullptr)
            _mm512_mask_cvtepi64_storeu_epi8(sums + 8 * g, 0xFF, group.sums);
        halves_sum = _mm512_add_epi64(halves_sum, group.halves);
    }
    return {closing_fields(low, second), faulty, static_cast<uint32_t>(_mm512_mask_reduce_add_epi64(0x55, halves_sum))};
}

uint32_t faulty_records(const lane_verdict& verdict) {
    return static_cast<uint32_t>(_pext_u64(verdict.faulty, 0x5555555555555555u));
}

// A record's report line, as report_writer::record_mismatch() writes it
// (the address in four digits or more, ":", the two sums compared), its
// address one word: at a line a record, the lines are much of a faulty
// dump's time. address_text is the address's digits, the first in the low
// byte, and digits their count. Writes up to 20 bytes.
[[gnu::always_inline]] inline char* put_record_line(char* out, uint64_t address_text, uint32_t digits,
                                                    uint32_t line_sum, uint32_t check) {
    std::memcpy(out, &address_text, 8);
    out += digits;
    *out++ = ':';
    return put_comparison(out, line_sum, check);
}

// The report lines of a plain block that does not check, from its fields'
// four bytes (an address is named whole) and each record's sum less its
// check byte.
[[gnu::noinline]] void report_block(const uint8_t* const (&bytes)[4], const uint8_t* sums, const lane_verdict& verdict,
                                    report_writer& out) {
    // Held apart, since the lines' bytes might alias the array.
    const uint8_t *const low = bytes[0], *const second = bytes[1], *const third = bytes[2], *const fourth = bytes[3];
    auto value = [&](uint32_t field) {
        return uint32_t{low[field]} | uint32_t{second[field]} << 8 | uint32_t{third[field]} << 16 |
               uint32_t{fourth[field]} << 24;
    };
    // Every address's digits, eight addresses at a time: each digit's
    // nibble to its byte, the first digit first (vpmultishiftqb takes byte
    // k from bit 28 - 4k), then its character (vpshufb), the leading zeros
    // past four shifted out; and their count.
    alignas(64) uint32_t addresses[BLOCK_RECORDS];
    alignas(64) uint64_t address_texts[BLOCK_RECORDS];
    alignas(64) uint64_t digit_counts[BLOCK_RECORDS];
    for (uint32_t record = 0; record < static_cast<uint32_t>(BLOCK_RECORDS); ++record)
        addresses[record] = value(RECORD_FIELDS * record);
    const __m512i nibble_shifts = _mm512_set1_epi64(0x0004080C1014181C);
    const __m512i characters = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(HEX_DIGITS)));
    for (uint32_t first = 0; first < static_cast<uint32_t>(BLOCK_RECORDS); first += 8) {
        const __m512i wide =
            _mm512_cvtepu32_epi64(_mm256_load_si256(reinterpret_cast<const __m256i*>(addresses + first)));
        const __m512i nibbles =
            _mm512_and_si512(_mm512_multishift_epi64_epi8(nibble_shifts, wide), _mm512_set1_epi8(0x0F));
        // Four digits, and one more for each of 10000, 100000, ... it reaches.
        __m512i digits = _mm512_set1_epi64(4);
        for (int64_t least = 0x10000; least <= 0x10000000; least <<= 4)
            digits = _mm512_mask_add_epi64(digits, _mm512_cmpge_epu64_mask(wide, _mm512_set1_epi64(least)), digits,
                                           _mm512_set1_epi64(1));
        const __m512i unused_bits = _mm512_slli_epi64(_mm512_sub_epi64(_mm512_set1_epi64(8), digits), 3);
        _mm512_store_si512(address_texts + first,
                           _mm512_srlv_epi64(_mm512_shuffle_epi8(characters, nibbles), unused_bits));
        _mm512_store_si512(digit_counts + first, digits);
    }
    char* line = out.room_for(BLOCK_RECORDS);
    for (uint32_t faulty = faulty_records(verdict); faulty != 0; faulty &= faulty - 1) {
        const uint32_t record = static_cast<uint32_t>(__builtin_ctz(faulty));
        const uint32_t check = low[RECORD_FIELDS * record + RECORD_FIELDS - 1];
        line = put_record_line(line, address_texts[record], static_cast<uint32_t>(digit_counts[record]),
                               sums[2 * record] + check, check);
    }
    out.written(line);
    if (!sums_agree(verdict.data_sum, low[BLOCK_FIELDS - 1]))
        out.block_mismatch(addresses[BLOCK_RECORDS - 1], verdict.data_sum, low[BLOCK_FIELDS - 1]);
}

} // namespace

block_verdict block_verdict_avx512(const uint8_t* low, const uint8_t* second) {
    const lane_verdict verdict = block_sums(low, second, nullptr);
    return {verdict.closing != 0, faulty_records(verdict), verdict.data_sum};
}

namespace {

// Whole blocks, cut as the tokenizer cuts its batches but keeping only each
// field's low and second byte, which is all that a block's sums need (and,
// where it reports, the two bytes above them, for the addresses its lines
// name); each block is checked as soon as its fields are cut, so a block
// that is not plain costs the cutting of one block.
template <bool REPORTS>
void check_blocks(const uint8_t* begin, const uint8_t* limit, uint32_t most, plain_blocks& run, report_writer& out) {
    // Kept here, not in run, which the byte stores below might alias.
    plain_blocks taken;
    taken.end = begin;
    // The fields' bytes, low first, of the block being cut and those of the
    // next that the last 64 bytes cut held; room for a 64-byte store past
    // them, each row on a cache line's start.
    constexpr uint32_t KEPT = REPORTS ? 4 : 2;
    alignas(64) uint8_t kept[KEPT][(BLOCK_FIELDS + 128 + 63) / 64 * 64];
    uint32_t have = 0;
    block_carry carry;
    bool stopped = false;
    uint32_t newlines_before = 0; // line feeds before p
    // The last line feed before a block sum is nearly always in the step
    // that holds it; where it is not, the steps before are looked through
    // again, back from p, and only when a line feed came after the last
    // block's end (a dump all on one line has none), so that a step keeps
    // no more of them than their count.
    auto after_newline_before = [&](const uint8_t* p) {
        if (newlines_before <= taken.newlines)
            return taken.after_last_newline;
        for (const uint8_t* q = p; q != begin;) {
            q -= 64;
            const uint64_t feeds = _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(q), _mm512_set1_epi8('\n'));
            if (feeds != 0)
                return q + 64 - __builtin_clzll(feeds);
        }
        return taken.after_last_newline;
    };
    // The 64 bytes at p, cut: false when the run ends there.
    auto step = [&](const block_fields& block, const uint8_t* p) __attribute__((always_inline)) {
        const uint32_t cut = static_cast<uint32_t>(__builtin_popcountll(block.ends));
        _mm512_storeu_si512(kept[0] + have, _mm512_maskz_compress_epi8(block.ends, block.pair));
        _mm512_storeu_si512(kept[1] + have, _mm512_maskz_compress_epi8(block.ends, second_byte(block, carry)));
        if constexpr (REPORTS) {
            const uint64_t gap_1 = block.gap << 1 | carry.gap >> 63;
            const uint64_t gap_3 = gap_1 | block.gap << 3 | carry.gap >> 61;
            const uint64_t gap_5 = gap_3 | block.gap << 5 | carry.gap >> 59;
            const __m512i third = _mm512_maskz_permutex2var_epi8(~gap_3, carry.pair, load(BACK_4), block.pair);
            const __m512i fourth = _mm512_maskz_permutex2var_epi8(~gap_5, carry.pair, load(BACK_6), block.pair);
            _mm512_storeu_si512(kept[2] + have, _mm512_maskz_compress_epi8(block.ends, third));
            _mm512_storeu_si512(kept[3] + have, _mm512_maskz_compress_epi8(block.ends, fourth));
        }
        carry_on(block, carry);
        const uint32_t before = have;
        have += cut;
        if (have >= BLOCK_FIELDS) [[unlikely]] {
            // A cut adds at most 32 fields: it never ends two blocks.
            if (!block_checks(kept[0], kept[1])) [[unlikely]] {
                alignas(64) uint8_t sums[2 * BLOCK_RECORDS];
                const lane_verdict verdict = block_sums(kept[0], kept[1], REPORTS ? sums : nullptr);
                if (verdict.closing != 0) {
                    taken.not_plain = true;
                    return false;
                }
                if constexpr (!REPORTS) {
                    taken.faulty = true;
                    return false;
                }
                report_block({kept[0], kept[1], kept[2], kept[3]}, sums, verdict, out);
            }
            const uint32_t last = BLOCK_FIELDS - 1 - before; // the block sum, in this cut
            const uint32_t at = static_cast<uint32_t>(__builtin_ctzll(_pdep_u64(uint64_t{1} << last, block.ends)));
            // The line feeds up to the block sum's white space byte, which
            // is the first byte of the next 64 when the field ends this one.
            const uint64_t feeds = at >= 62 ? block.newlines : block.newlines & ~(~uint64_t{0} << (at + 2));
            taken.after_last_newline = feeds != 0 ? p + 64 - __builtin_clzll(feeds) : after_newline_before(p);
            taken.newlines = newlines_before + static_cast<uint32_t>(__builtin_popcountll(feeds));
            if (at == 63 && p[64] == '\n') {
                ++taken.newlines;
                taken.after_last_newline = p + 65;
            }
            taken.end = p + at + 2;
            have -= BLOCK_FIELDS;
            for (uint32_t k = 0; k < KEPT; ++k)
                _mm512_storeu_si512(kept[k], _mm512_loadu_si512(kept[k] + BLOCK_FIELDS));
            if (++taken.blocks == most)
                return false;
        }
        newlines_before += static_cast<uint32_t>(__builtin_popcountll(block.newlines));
        return true;
    };
    auto finish = [&](bool stop_byte) {
        taken.not_plain = taken.not_plain || (stop_byte && taken.blocks != most && !taken.faulty);
        run = taken;
    };
    if (most == 0)
        return finish(false);
    const uint8_t* p = begin;
    // Whole steps while a byte follows them, then the rest.
    for (; limit - p > 64; p += 64) {
        const block_fields block = classify_block<false>(p, p == begin, 64, carry, stopped);
        if (!step(block, p) || stopped)
            return finish(block.stop_byte);
    }
    if (p == limit)
        return finish(false);
    const block_fields block = classify_block<true>(p, p == begin, static_cast<uint32_t>(limit - p), carry, stopped);
    step(block, p);
    finish(block.stop_byte);
}

// Blocks whose records are all laid out alike, as a listing typed or
// printed line by line nearly always is: the same white space bytes in the
// same places, each data byte, check byte and block sum in two digits, each
// address in the same number of digits, four or more. Such a record is
// checked without cutting its fields: its digits' places are learnt from a
// block's first record, and every record is then held to them with two
// masks, its eleven values gathered from those places by one permutation,
// two records a step. A block that differs in any way (a field of another
// length, other white space, a byte that is no digit, a sum that does not
// check, an address whose low 16 bits are FFFF) is left, untouched, to
// check_blocks, from its first byte.
struct record_layout {
    uint32_t record_bytes = 0;  // from one record's first byte to the next one's
    uint32_t lead = 0;          // white space bytes before the address
    __m512i digit_bits;         // a digit's class bit at the places of the record's digits
    __m512i other_bytes;        // 0xFF at those of its other bytes, which are white space
    __m512i first;              // the block's first record, whose other bytes every record repeats
    __m512i order;              // two records' nibbles, the first's in the low 32 bytes (see below)
    uint32_t newlines = 0;      // line feeds in a record
    uint32_t after_newline = 0; // just past a record's last line feed, from its first byte
    uint64_t feeds = 0;         // a bit for each
    uint64_t gathered = 0;      // GATHERED and the nibbles of a longer address
};

// The nibbles' places in each half of the gather: 16 words of two digits,
// the high one first, which vpmaddubsw turns into bytes: data bytes 1 to 8
// in words 0 to 7, the address's second and low byte in 8 and 9, the check
// byte in 12, the rest 0. vpsadbw then sums each four words: the data's two
// halves, the address, and the check byte.
constexpr uint32_t ADDRESS_WORD = 8, CHECK_WORD = 12;
constexpr uint64_t GATHERED = (((uint64_t{1} << 20) - 1) | uint64_t{3} << (2 * CHECK_WORD)) * (1 | uint64_t{1} << 32);

// The layout of the record at p, the start of a block; false where it is
// not one that uniform_blocks takes.
bool learn_layout(const uint8_t* p, record_layout& layout, record_fields& fields) {
    const __m512i text = _mm512_loadu_si512(p);
    const __m512i entry = classes_of(text);
    const uint64_t digit = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(DIGIT));
    const uint64_t space = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(SPACE));
    if (!find_record_fields(digit, space, fields))
        return false;
    const uint32_t size = fields.size;
    const uint64_t record = (uint64_t{1} << size) - 1;
    alignas(64) uint8_t order[64] = {};
    for (uint32_t k = 0; k < RECORD_FIELDS; ++k) {
        const uint32_t word = k == 0 ? ADDRESS_WORD : k == RECORD_FIELDS - 1 ? CHECK_WORD : k - 1;
        for (uint32_t nibble = 0; nibble < (k == 0 ? 4u : 2u); ++nibble)
            order[2 * word + nibble] = static_cast<uint8_t>(fields.last[k] + 1 - (k == 0 ? 4 : 2) + nibble);
    }
    // For the explainer's blocks (read_laid_out_block_avx512), which want
    // whole addresses: their digits 5 to 8 from the last, where they have
    // them, in words ADDRESS_WORD + 3 and + 2, which uniform_blocks leaves
    // out of its gather.
    layout.gathered = GATHERED;
    for (uint32_t nibble = 0; nibble < 4; ++nibble) {
        const uint32_t back = 7 - nibble; // digits before the last
        if (fields.last[0] < fields.lead + back)
            continue;
        const uint32_t at = 2 * (ADDRESS_WORD + 2) + nibble;
        order[at] = static_cast<uint8_t>(fields.last[0] - back);
        layout.gathered |= (uint64_t{1} << at) * (1 | uint64_t{1} << 32);
    }
    for (uint32_t b = 0; b < 32; ++b)
        order[32 + b] = static_cast<uint8_t>(order[b] + 64);
    const uint64_t feeds = _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('\n')) & record;
    layout.record_bytes = size;
    layout.lead = fields.lead;
    layout.digit_bits = _mm512_maskz_set1_epi8(digit & record, DIGIT);
    layout.other_bytes = _mm512_maskz_set1_epi8(~digit & record, -1);
    layout.first = text;
    layout.order = _mm512_load_si512(order);
    layout.newlines = static_cast<uint32_t>(__builtin_popcountll(feeds));
    layout.after_newline = feeds == 0 ? 0 : 64 - static_cast<uint32_t>(__builtin_clzll(feeds));
    layout.feeds = feeds;
    return true;
}

bool learn_layout(const uint8_t* p, record_layout& layout) {
    record_fields fields;
    return learn_layout(p, layout, fields);
}

// A record's bytes as the gather of two records' nibbles makes them (see
// GATHERED), and where the explainer's blocks keep them.
static_assert(laid_out_block::ADDRESS_BYTE == ADDRESS_WORD && laid_out_block::CHECK_BYTE == CHECK_WORD);

// The two records at r and r + size, held to the layout (where their bytes
// are unlike the first record's white space, or not digits at its digits,
// bits are set in unlike), and their nibbles that gathered keeps joined in
// words by weights (see GATHERED).
inline __m512i record_pair_values(const uint8_t* r, uint32_t size, const record_layout& layout, uint64_t gathered,
                                  __m512i weights, __m512i& unlike) {
    const __m512i one = _mm512_loadu_si512(r), two = _mm512_loadu_si512(r + size);
    const __m512i one_entry = classes_of(one), two_entry = classes_of(two);
    unlike = _mm512_ternarylogic_epi64(unlike, _mm512_xor_si512(one, layout.first), layout.other_bytes, 0xF8);
    unlike = _mm512_ternarylogic_epi64(unlike, _mm512_xor_si512(two, layout.first), layout.other_bytes, 0xF8);
    unlike = _mm512_ternarylogic_epi64(unlike, one_entry, layout.digit_bits, 0xF2);
    unlike = _mm512_ternarylogic_epi64(unlike, two_entry, layout.digit_bits, 0xF2);
    const __m512i nibbles = _mm512_and_si512(
        _mm512_maskz_permutex2var_epi8(gathered, one_entry, layout.order, two_entry), _mm512_set1_epi8(VALUE));
    return _mm512_maddubs_epi16(nibbles, weights);
}

// Blocks from begin laid out alike, up to most and limit as check_blocks
// takes them, but only those that are plain and check: it stops before the
// first that is not so, or not laid out alike.
void uniform_blocks(const uint8_t* begin, const uint8_t* limit, uint32_t most, plain_blocks& run) {
    run = plain_blocks{};
    run.end = begin;
    const __m512i zero = _mm512_setzero_si512();
    // vpmaddubsw's weights: a high digit 16, a low one 1.
    const __m512i weights = _mm512_set1_epi16(0x0110);
    // The check byte turned to 255 less itself, so that a record checks
    // where its four sums come to 255 modulo 256.
    const __m512i check_flip =
        _mm512_maskz_set1_epi16(uint32_t{1} << CHECK_WORD | uint32_t{1} << (16 + CHECK_WORD), 0xFF);
    record_layout layout;
    const uint8_t* p = begin;
    while (run.blocks != most && learn_layout(p, layout)) {
        const uint32_t size = layout.record_bytes;
        const uint8_t* const block_sum = p + BLOCK_RECORDS * size; // the block sum's white space before it
        if (static_cast<uint64_t>(limit - p) < uint64_t{BLOCK_RECORDS} * size + layout.lead + 3)
            return;
        // Kept in vectors, tested once a block: the bytes of each record
        // unlike the first's where these are not digits, and not digits
        // where those are (bit 4 of a byte's class); the records' four
        // sums, less 255 in each record's low byte where it does not check;
        // and the highest address sum, 2 * 0xFF where some address's low
        // 16 bits are FFFF.
        __m512i unlike = zero, bad_sums = zero, highest_address = zero, sums = zero;
        for (const uint8_t* r = p; r != block_sum; r += 2 * size) {
            const __m512i values =
                _mm512_xor_si512(record_pair_values(r, size, layout, GATHERED, weights, unlike), check_flip);
            const __m512i four = _mm512_sad_epu8(values, zero); // data 1-4, data 5-8, address, check, twice
            sums = _mm512_add_epi64(sums, four);
            highest_address = _mm512_mask_max_epu64(highest_address, 0x44, highest_address, four);
            const __m512i pairs = _mm512_add_epi64(four, _mm512_shuffle_epi32(four, _MM_PERM_BADC));
            const __m512i whole = _mm512_add_epi64(pairs, _mm512_shuffle_i64x2(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1)));
            bad_sums = _mm512_ternarylogic_epi64(bad_sums, _mm512_add_epi64(whole, _mm512_set1_epi64(1)),
                                                 _mm512_set1_epi64(0xFF), 0xF8);
        }
        const bool unusual = _mm512_test_epi64_mask(unlike, unlike) != 0 ||
                             _mm512_test_epi64_mask(bad_sums, bad_sums) != 0 ||
                             _mm512_cmpeq_epi64_mask(highest_address, _mm512_set1_epi64(2 * 0xFF)) != 0;
        const int32_t block_sum_value = laid_out_block_sum(block_sum, p, layout.lead);
        if (unusual || block_sum_value < 0)
            return;
        const uint32_t data = static_cast<uint32_t>(_mm512_mask_reduce_add_epi64(0x33, sums));
        if (!sums_agree(data, static_cast<uint32_t>(block_sum_value)))
            return;
        take_laid_out_block(run, block_sum, layout.lead, layout.newlines, block_sum - size + layout.after_newline);
        p = run.end;
    }
}

// The explainer's block laid out alike (laid_out_block.h): the records'
// bytes gathered as uniform_blocks gathers them, two records a step, and
// kept; each record's data summed. It holds every record to the first one's
// layout as uniform_blocks does, but takes records that do not check.
bool read_laid_out_block_avx512(const uint8_t* begin, const uint8_t* end, laid_out_block& block) {
    static_assert(sizeof(record_layout) <= sizeof block.learnt && alignof(record_layout) <= 64);
    const __m512i text = _mm512_loadu_si512(begin);
    const __m512i entry = classes_of(text);
    const uint64_t seen[3] = {_mm512_test_epi8_mask(entry, _mm512_set1_epi8(DIGIT)),
                              _mm512_test_epi8_mask(entry, _mm512_set1_epi8(SPACE)),
                              _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('\n'))};
    record_layout layout;
    // Only a layout learnt has digits.
    if (seen[0] != 0 && std::equal(seen, seen + 3, block.learnt_from)) {
        // As the last block learnt: only its end is its own. (The first
        // record whose white space every record repeats is that block's:
        // a block whose white space bytes differ from it goes elsewhere.)
        std::memcpy(&layout, block.learnt, sizeof layout);
        const uint64_t bytes = block.bytes;
        if (bytes > static_cast<uint64_t>(end - begin))
            return false;
        block.ends_line = begin[bytes - 1] == '\n';
    } else {
        std::fill(block.learnt_from, block.learnt_from + 3, 0);
        record_fields fields;
        if (!learn_layout(begin, layout, fields) || !lay_out_block(fields, layout.feeds, begin, end, block))
            return false;
        std::memcpy(block.learnt, &layout, sizeof layout);
        std::copy(seen, seen + 3, block.learnt_from);
    }
    const uint32_t size = layout.record_bytes;
    const __m512i zero = _mm512_setzero_si512();
    const __m512i weights = _mm512_set1_epi16(0x0110);
    __m512i unlike = zero;
    const uint8_t* r = begin;
    for (uint32_t k = 0; k < static_cast<uint32_t>(BLOCK_RECORDS); k += 2, r += 2 * size) {
        const __m512i values = record_pair_values(r, size, layout, layout.gathered, weights, unlike);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block.records[k]), _mm512_cvtepi16_epi8(values));
        const __m512i four = _mm512_sad_epu8(values, zero); // data 1-4, data 5-8, address, check, twice
        const __m512i pairs = _mm512_add_epi64(four, _mm512_shuffle_epi32(four, _MM_PERM_BADC));
        block.data_sums[k] = static_cast<uint32_t>(_mm_cvtsi128_si64(_mm512_castsi512_si128(pairs)));
        block.data_sums[k + 1] = static_cast<uint32_t>(_mm_cvtsi128_si64(_mm512_extracti32x4_epi32(pairs, 2)));
    }
    const int32_t block_sum = laid_out_block_sum(begin + BLOCK_RECORDS * size, begin, layout.lead);
    if (_mm512_test_epi64_mask(unlike, unlike) != 0 || block_sum < 0)
        return false;
    for (uint32_t k = 0; k < static_cast<uint32_t>(BLOCK_RECORDS); ++k)
        if (block.address(k) == END_ADDRESS)
            return false;
    block.block_sum = static_cast<uint32_t>(block_sum);
    return true;
}

void check_blocks_avx512(const uint8_t* begin, const uint8_t* limit, uint32_t most, bool reports, plain_blocks& run,
                         report_writer& out) {
    if (reports)
        return check_blocks<true>(begin, limit, most, run, out);
    plain_blocks uniform;
    uniform_blocks(begin, limit, most, uniform);
    check_blocks<false>(uniform.end, limit, most - uniform.blocks, run, out);
    if (uniform.blocks == 0)
        return;
    run.blocks += uniform.blocks;
    run.newlines += uniform.newlines;
    if (run.after_last_newline == nullptr)
        run.after_last_newline = uniform.after_last_newline;
}

} // namespace

const block_checker AVX512_BLOCK_CHECKER = check_blocks_avx512;
const laid_out_reader AVX512_LAID_OUT_READER = read_laid_out_block_avx512;
block_verdict (*const AVX512_BLOCK_VERDICT)(const uint8_t*, const uint8_t*) = block_verdict_avx512;

} // namespace dumpcheck

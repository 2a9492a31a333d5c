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
// GCC 12's AVX-512 intrinsics start from an undefined vector, which its
// own flow analysis then takes for a variable used uninitialized.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "field_batch.h"
#include "field_cursor.h"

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

// One block at p: where its fields end, their values appended at out.
// Sets stopped when the block holds a byte that stops the batch. A whole
// block (LAST false) has a byte after it; the last one has valid bytes,
// from 1 to 64, and nothing known after.
template <bool LAST>
inline uint64_t cut_block(const uint8_t* p, bool first_block, uint32_t valid_bytes, block_carry& carry,
                          uint64_t& newlines, uint32_t*& out, bool& stopped) {
    const __m512i text = _mm512_loadu_si512(p);
    const uint64_t high = _mm512_movepi8_mask(text);
    const __m512i entry = _mm512_permutex2var_epi8(load(CLASSES[0]), text, load(CLASSES[1]));
    const uint64_t digit = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(DIGIT)) & ~high;
    const uint64_t space = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(SPACE)) & ~high;
    const uint64_t x = _mm512_test_epi8_mask(entry, _mm512_set1_epi8(X)) & ~high;
    newlines = _mm512_cmpeq_epi8_mask(text, _mm512_set1_epi8('\n'));
    const uint64_t not_digit = ~digit;
    const uint64_t gap = not_digit | not_digit << 1 | carry.not_digit >> 63;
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
    const uint64_t space_after = LAST ? 0 : is_white_space(p[64]) ? uint64_t{1} << 63 : 0;
    if (LAST) {
        const uint64_t invalid = valid_bytes >= 64 ? 0 : ~uint64_t{0} << valid_bytes;
        stop |= invalid;
        newlines &= ~invalid;
    }
    uint64_t ends = in_field & (space >> 1 | space_after);
    if (stop != 0) {
        // Only the fields whose white space byte comes before the stop.
        const uint32_t first_stop = static_cast<uint32_t>(__builtin_ctzll(stop));
        ends &= first_stop <= 1 ? 0 : ~uint64_t{0} >> (65 - first_stop);
        stopped = true;
    }

    const __m512i digit_n = _mm512_maskz_mov_epi8(digit, _mm512_and_si512(entry, _mm512_set1_epi8(VALUE)));
    const __m512i pair = _mm512_or_si512(digit_n, _mm512_slli_epi16(back(carry.n, digit_n, BACK_1), 4));
    // Gaps at i-1, i-3 and i-5.
    const uint64_t gap_1 = gap << 1 | carry.gap >> 63;
    const uint64_t gap_3 = gap_1 | gap << 3 | carry.gap >> 61;
    const uint64_t gap_5 = gap_3 | gap << 5 | carry.gap >> 59;
    if (ends != 0)
        put_values(pair, _mm512_maskz_mov_epi8(~gap_1, back(carry.pair, pair, BACK_2)),
                   _mm512_maskz_mov_epi8(~gap_3, back(carry.pair, pair, BACK_4)),
                   _mm512_maskz_mov_epi8(~gap_5, back(carry.pair, pair, BACK_6)), ends, out);
    carry.n = digit_n;
    carry.pair = pair;
    carry.gap = gap;
    return ends;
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

} // namespace dumpcheck

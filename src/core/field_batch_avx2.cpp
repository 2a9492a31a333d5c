// The field reader's AVX2 tokenizer: cuts runs of plain fields from the
// buffer in bulk, without a branch on the form or length of any one field.
//
// The method, in two passes over at most 4 KiB:
// - First pass, 64 bytes at a time (two vectors, whose masks fill one 64-bit
//   register). Classify every byte with two nibble lookups (vpshufb) into
//   hexadecimal digit, x, white space, or neither, and take each class as a
//   bit mask. With the masks as integers: an x is a prefix when a '0' stands
//   before it and no digit or x before that, and then belongs to its field;
//   a field ends where a field byte is followed by white space; any other
//   byte (a sign, a stray x, anything else, the end of the data) stops the
//   batch, and only the fields ended before it are cut. Store, for every
//   byte i, the pair n[i] | n[i-1] << 4 of digit values (n is 0 on any other
//   byte, a prefix x included) and a gap byte, 0xFF where byte i or i-1 is
//   no digit.
// - Second pass, 32 bytes at a time: the 32-bit value ending at byte i is
//   pair[i] | pair[i-2] << 8 | pair[i-4] << 16 | pair[i-6] << 24, since the
//   last 8 digits are the low 32 bits of a field of any length; an older
//   pair counts only when the gaps between show no other byte. The pairs
//   and gaps at those offsets are plain unaligned loads from the first
//   pass's stores. The four byte vectors interleave into low and high
//   words, whose lanes hold 8 bytes' worth each; a vpshufb control from a
//   table indexed by those 8 bits of the end mask gathers the words at
//   field ends (at most 4, since ends are never adjacent) to the front of
//   the lane, and joined into dwords they are the values, stored 4 at a time.
// What a block needs from the one before (its last bytes' classes, digit
// values and gaps) is carried over; before the first stands a field
// boundary, since the reader starts every batch where its last field ended.
// Line feeds are counted in the first pass, less those after the batch's
// end, so that the count stops where the scalar reader takes over. The end
// masks stay in the batch, from which the reader finds a field's place.
#include <immintrin.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "field_batch.h"
#include "field_cursor.h"

namespace dumpcheck {

namespace {

// Classes from the low and the high nibble; a byte's class is the AND of
// the two lookups.
// X, in bit 7, comes out of vpmovmskb on its own.
enum : uint8_t { DECIMAL = 1, LETTER = 2, CONTROL_SPACE = 4, BLANK = 8, X = 0x80 };
constexpr uint8_t DIGIT_BITS = DECIMAL | LETTER;

using table16 = std::array<uint8_t, 16>;

constexpr table16 make_low_nibble_class() {
    table16 table{};
    for (size_t low = 0; low <= 9; ++low)
        table[low] |= DECIMAL;
    for (size_t low = 1; low <= 6; ++low)
        table[low] |= LETTER;
    for (size_t low = 9; low <= 13; ++low) // \t \n \v \f \r
        table[low] |= CONTROL_SPACE;
    table[0] |= BLANK;
    table[8] |= X;
    return table;
}

constexpr table16 make_high_nibble_class() {
    table16 table{};
    table[0x0] = CONTROL_SPACE;
    table[0x2] = BLANK;
    table[0x3] = DECIMAL;
    table[0x4] = LETTER;
    table[0x6] = LETTER;
    table[0x5] = X; // X
    table[0x7] = X; // x
    return table;
}

// A 16-byte table twice, or one byte 32 times: vector constants, read from
// memory where they are used rather than held in the 16 registers.
struct alignas(32) vector_constant {
    uint8_t bytes[32];
};

constexpr vector_constant twice(const table16& table) {
    vector_constant constant{};
    for (size_t i = 0; i < 32; ++i)
        constant.bytes[i] = table[i % 16];
    return constant;
}

constexpr vector_constant all(uint8_t byte) {
    vector_constant constant{};
    for (auto& b : constant.bytes)
        b = byte;
    return constant;
}

constexpr vector_constant LOW_NIBBLE_CLASS = twice(make_low_nibble_class());
constexpr vector_constant HIGH_NIBBLE_CLASS = twice(make_high_nibble_class());
constexpr vector_constant LETTER_OFFSET = twice({0, 0, 0, 0, 9, 0, 9});
constexpr vector_constant LOW_NIBBLE = all(0x0F);
constexpr vector_constant DIGIT_CLASS = all(DIGIT_BITS);
constexpr vector_constant ZERO_DIGIT = all('0');
constexpr vector_constant NEWLINE = all('\n');

__m256i load(const vector_constant& constant) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(constant.bytes));
}

// For every 8-bit mask of field ends, a vpshufb control that gathers the
// 16-bit words of the marked bytes, in rising order, to the front of a lane.
// A field end is followed by white space, so no two ends are adjacent and a
// mask marks at most 4 bytes: their words fill half a lane.
struct alignas(16) word_order {
    uint8_t index[16];
};

constexpr std::array<word_order, 256> make_word_pack() {
    std::array<word_order, 256> table{};
    for (uint32_t mask = 0; mask < 256; ++mask) {
        for (uint8_t& index : table[mask].index)
            index = 0x80; // zero
        uint32_t slot = 0;
        for (uint8_t bit = 0; bit < 8 && slot < 8; ++bit) {
            if ((mask >> bit & 1) != 0) {
                table[mask].index[2 * slot] = static_cast<uint8_t>(2 * bit);
                table[mask].index[2 * slot + 1] = static_cast<uint8_t>(2 * bit + 1);
                ++slot;
            }
        }
    }
    return table;
}

alignas(64) constexpr std::array<word_order, 256> WORD_PACK = make_word_pack();

// Bit 63 set for a white space byte: whether a field ends at a block's last
// byte depends on the byte after it.
constexpr std::array<uint64_t, 256> make_space_bit_63() {
    std::array<uint64_t, 256> table{};
    for (size_t c = 0; c < 256; ++c)
        table[c] = is_white_space(static_cast<uint8_t>(c)) ? uint64_t{1} << 63 : 0;
    return table;
}

constexpr std::array<uint64_t, 256> SPACE_BIT_63 = make_space_bit_63();

uint32_t bits(__m256i bytes) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(bytes));
}

__m256i load_text(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// A batch is cut in two passes, so that the second reads the first's
// results at byte offsets from memory, which is cheaper than shifting
// vectors across lanes. The first pass takes 64-byte blocks, whose masks
// fill a 64-bit register; the second, 32-byte chunks, a vector each.
constexpr uint32_t MAX_BLOCKS = 64;
constexpr uint32_t MAX_CHUNKS = 2 * MAX_BLOCKS;
static_assert(MAX_CHUNKS == field_batch::MAX_CHUNKS, "the batch keeps every chunk's end mask");
static_assert(2 * MAX_BLOCKS < 256, "the line feed counters are bytes");
static_assert(16 * MAX_CHUNKS <= field_batch::CAPACITY, "a chunk cuts at most 16 fields");
constexpr uint32_t LEAD = 32; // before the first chunk: no digits

struct scratch {
    // For byte i: n[i] | n[i-1] << 4, where n is a digit's value and 0 on
    // any other byte, and 0xFF where byte i or i-1 is no digit.
    alignas(32) uint8_t pair[LEAD + 32 * MAX_CHUNKS];
    alignas(32) uint8_t gap[LEAD + 32 * MAX_CHUNKS];
};

// What a block hands on to the next: for the x rule, its last bytes' digits
// and x; for the pairs, its last half's digit values and other bytes. Before
// the first block stands a field boundary, since the reader starts every
// batch where its last field ended.
struct block_carry {
    uint64_t not_digit = ~uint64_t{0};
    uint64_t x = 0;
    __m256i n = _mm256_setzero_si256();
    __m256i not_digit_bytes = _mm256_set1_epi8(-1);
    // Line feeds so far, a count in each byte: at most 2 * MAX_BLOCKS.
    __m256i newlines = _mm256_setzero_si256();
};

// Each byte of now, with the byte before it: the last of before first.
inline __m256i byte_before(__m256i now, __m256i before) {
    return _mm256_alignr_epi8(now, _mm256_permute2x128_si256(before, now, 0x21), 15);
}

// A bit for each byte of a 32-byte half, by class.
struct half_masks {
    uint32_t not_digit, other; // other: neither digit, x nor white space
    __m256i kind;              // x in bit 7
};

// Classifies the 32 bytes at p, and stores their pairs and gaps.
inline half_masks classify_half(const uint8_t* p, block_carry& carry, uint8_t* pair_out, uint8_t* gap_out) {
    const __m256i text = load_text(p);
    const __m256i low = _mm256_and_si256(text, load(LOW_NIBBLE));
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(text, 4), load(LOW_NIBBLE));
    const __m256i kind = _mm256_and_si256(_mm256_shuffle_epi8(load(LOW_NIBBLE_CLASS), low),
                                          _mm256_shuffle_epi8(load(HIGH_NIBBLE_CLASS), high));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i not_digit = _mm256_cmpeq_epi8(_mm256_and_si256(kind, load(DIGIT_CLASS)), zero);
    const __m256i n =
        _mm256_andnot_si256(not_digit, _mm256_add_epi8(low, _mm256_shuffle_epi8(load(LETTER_OFFSET), high)));
    const __m256i pair = _mm256_or_si256(n, _mm256_slli_epi16(byte_before(n, carry.n), 4));
    const __m256i gap = _mm256_or_si256(not_digit, byte_before(not_digit, carry.not_digit_bytes));
    _mm256_store_si256(reinterpret_cast<__m256i*>(pair_out), pair);
    _mm256_store_si256(reinterpret_cast<__m256i*>(gap_out), gap);
    carry.n = n;
    carry.not_digit_bytes = not_digit;
    carry.newlines = _mm256_sub_epi8(carry.newlines, _mm256_cmpeq_epi8(text, load(NEWLINE)));

    return {bits(not_digit), bits(_mm256_cmpeq_epi8(kind, zero)), kind};
}

// The first pass over the 64-byte block at p: digit pairs and gaps, and
// where its fields end. Sets stopped when the block holds a byte that stops
// the batch. A whole block (LAST false) has a byte after it; the last one
// has valid bytes, from 1 to 64, and nothing known after. No branch depends
// on the form of a field, so that a dump that mixes forms costs no
// mispredictions.
template <bool LAST>
inline uint64_t classify_block(const uint8_t* p, bool first_block, uint32_t valid_bytes, block_carry& carry,
                               uint8_t* pair_out, uint8_t* gap_out, bool& stopped) {
    const half_masks first = classify_half(p, carry, pair_out, gap_out);
    const half_masks second = classify_half(p + 32, carry, pair_out + 32, gap_out + 32);
    auto join = [](uint32_t low, uint32_t high) { return uint64_t{high} << 32 | low; };
    const uint64_t not_digit = join(first.not_digit, second.not_digit);
    const uint64_t other = join(first.other, second.other);
    // Without an x, a byte is a digit, white space, or a stop.
    uint64_t in_field = ~not_digit;
    uint64_t space = not_digit & ~other;
    uint64_t stop = other;
    // An x that is a prefix belongs to its field: a '0' stands before it,
    // and no digit or x before that. Any other x is a stop. A dump writes
    // its fields one way throughout, so whether a block holds an x at all
    // is well predicted, and most blocks of most dumps need none of this.
    uint64_t x = 0;
    if (bits(_mm256_or_si256(first.kind, second.kind)) != 0) {
        x = join(bits(first.kind), bits(second.kind));
        auto zeros = [](const uint8_t* half) { return bits(_mm256_cmpeq_epi8(load_text(half), load(ZERO_DIGIT))); };
        const uint64_t zero_last = !first_block && p[-1] == '0' ? 1 : 0;
        const uint64_t zero_before = join(zeros(p), zeros(p + 32)) << 1 | zero_last;
        const uint64_t field_or_x_two_before = (~not_digit | x) << 2 | (~carry.not_digit | carry.x) >> 62;
        const uint64_t prefix = x & zero_before & ~field_or_x_two_before;
        in_field |= prefix;
        space &= ~x;
        stop |= x & ~prefix;
    }
    carry.not_digit = not_digit;
    carry.x = x;

    const uint64_t space_after = LAST ? 0 : SPACE_BIT_63[p[64]];
    if (LAST)
        stop |= valid_bytes >= 64 ? 0 : ~uint64_t{0} << valid_bytes;
    // A field byte followed by white space; that byte is no field byte.
    uint64_t ends = in_field & (space >> 1 | space_after);
    if (stop != 0) {
        // Only the fields whose white space byte comes before the stop.
        const uint32_t first_stop = static_cast<uint32_t>(__builtin_ctzll(stop));
        ends &= first_stop <= 1 ? 0 : ~uint64_t{0} >> (65 - first_stop);
        stopped = true;
    }
    return ends;
}

// The second pass over one chunk: the values of the fields that end in it,
// appended at out. pair and gap point at the chunk's first byte in scratch.
inline void cut_chunk(const uint8_t* pair, const uint8_t* gap, uint32_t ends, uint32_t*& out) {
    auto at = [](const uint8_t* bytes, int offset) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + offset));
    };
    // An older pair counts when every byte between is a digit.
    const __m256i gap_2 = at(gap, -1);
    const __m256i gap_4 = _mm256_or_si256(gap_2, at(gap, -3));
    const __m256i gap_6 = _mm256_or_si256(gap_4, at(gap, -5));
    const __m256i byte0 = at(pair, 0);
    const __m256i byte1 = _mm256_andnot_si256(gap_2, at(pair, -2));
    const __m256i byte2 = _mm256_andnot_si256(gap_4, at(pair, -4));
    const __m256i byte3 = _mm256_andnot_si256(gap_6, at(pair, -6));

    // Low and high words of each byte's value. The in-lane unpacks leave
    // bytes 0-7 and 16-23 in the a vectors, 8-15 and 24-31 in the b ones:
    // a lane for each 8 bytes of the end mask.
    const __m256i low_a = _mm256_unpacklo_epi8(byte0, byte1);
    const __m256i low_b = _mm256_unpackhi_epi8(byte0, byte1);
    const __m256i high_a = _mm256_unpacklo_epi8(byte2, byte3);
    const __m256i high_b = _mm256_unpackhi_epi8(byte2, byte3);
    // The words at field ends gathered to the front of each lane, then the
    // low and high words of each value joined into dwords.
    auto control = [](uint32_t first, uint32_t second) {
        auto half = [](uint32_t mask) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(WORD_PACK[mask].index));
        };
        return _mm256_inserti128_si256(_mm256_castsi128_si256(half(first)), half(second), 1);
    };
    const uint32_t group[4] = {ends & 0xFF, ends >> 8 & 0xFF, ends >> 16 & 0xFF, ends >> 24};
    const __m256i order_a = control(group[0], group[2]);
    const __m256i order_b = control(group[1], group[3]);
    const __m256i values_a =
        _mm256_unpacklo_epi16(_mm256_shuffle_epi8(low_a, order_a), _mm256_shuffle_epi8(high_a, order_a));
    const __m256i values_b =
        _mm256_unpacklo_epi16(_mm256_shuffle_epi8(low_b, order_b), _mm256_shuffle_epi8(high_b, order_b));
    // Each group's values go after the fields that end before it: counted
    // from the whole mask, with no chain of additions.
    auto put = [&](__m128i values, uint32_t ends_before) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + __builtin_popcount(ends_before)), values);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(values_a));
    put(_mm256_castsi256_si128(values_b), ends & 0xFF);
    put(_mm256_extracti128_si256(values_a, 1), ends & 0xFFFF);
    put(_mm256_extracti128_si256(values_b, 1), ends & 0xFFFFFF);
    out += __builtin_popcount(ends);
}

// A bit for each line feed among the 32 bytes at p.
uint32_t newline_bits(const uint8_t* p) {
    return bits(_mm256_cmpeq_epi8(load_text(p), load(NEWLINE)));
}

// The line feeds before end, from those that the first pass counted up to
// blocks_end, and just past the last of them.
void count_newlines(const uint8_t* begin, const uint8_t* end, const uint8_t* blocks_end, __m256i counts,
                    field_batch& batch) {
    // Summed in 32 bits, for which the 32-bit build has instructions too: a
    // batch holds at most 64 * MAX_BLOCKS bytes.
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    uint32_t count = static_cast<uint32_t>(_mm_cvtsi128_si32(sum));
    // Less those from end on, 32 bytes at a time from the back: every
    // window lies inside the blocks. A field that ends a block takes the
    // next block's first byte, which is then the one more to count.
    const uint8_t* q = blocks_end;
    if (end > q)
        count += *q == '\n' ? 1 : 0;
    for (; q - end >= 32; q -= 32)
        count -= static_cast<uint32_t>(__builtin_popcount(newline_bits(q - 32)));
    if (q > end)
        count -= static_cast<uint32_t>(__builtin_popcount(newline_bits(q - 32) >> (32 - (q - end))));
    batch.newlines = count;
    batch.after_last_newline = nullptr;
    if (count == 0)
        return;
    q = end;
    for (; q - begin >= 32; q -= 32) {
        const uint32_t found = newline_bits(q - 32);
        if (found != 0) {
            batch.after_last_newline = q - __builtin_clz(found);
            return;
        }
    }
    while (q[-1] != '\n') // there is one
        --q;
    batch.after_last_newline = q;
}

} // namespace

uint32_t tokenize_fields_avx2(const uint8_t* begin, const uint8_t* limit, field_batch& batch) {
    scratch work;
    // Before the first chunk, a field boundary: the byte at index -1 is no digit.
    std::memset(work.pair, 0, LEAD);
    std::memset(work.gap, 0xFF, LEAD);
    bool stopped = false;
    block_carry carry;
    const uintptr_t size = static_cast<uintptr_t>(limit - begin);
    // Whole blocks while a byte follows them, then the rest.
    const uint32_t whole = size > 64 * MAX_BLOCKS ? MAX_BLOCKS : static_cast<uint32_t>((size - 1) / 64);
    const uint8_t* block = begin;
    uint8_t* pair = work.pair + LEAD;
    uint8_t* gap = work.gap + LEAD;
    uint32_t* ends = batch.ends; // a bit for each byte where a field ends
    auto keep = [&](uint64_t block_ends) {
        std::memcpy(ends, &block_ends, sizeof block_ends); // two chunks' masks
        block += 64;
        pair += 64;
        gap += 64;
        ends += 2;
    };
    for (const uint8_t* whole_end = begin + 64 * whole; block != whole_end && !stopped;)
        keep(classify_block<false>(block, block == begin, 64, carry, pair, gap, stopped));
    if (!stopped && whole < MAX_BLOCKS)
        keep(classify_block<true>(block, block == begin, static_cast<uint32_t>(limit - block), carry, pair, gap,
                                  stopped));
    // The batch ends with the last field and its white space byte, which
    // may be the next chunk's first.
    uint32_t last = static_cast<uint32_t>(ends - batch.ends);
    while (last != 0 && batch.ends[last - 1] == 0)
        --last;
    if (last == 0)
        return 0;
    batch.end = begin + 32 * (last - 1) + 33 - __builtin_clz(batch.ends[last - 1]);

    uint32_t* out = batch.values;
    pair = work.pair + LEAD;
    gap = work.gap + LEAD;
    // Two chunks a turn, as the first pass took them.
    const uint32_t* chunk_ends = batch.ends;
    for (const uint32_t* last_ends = batch.ends + last; chunk_ends + 2 <= last_ends; chunk_ends += 2) {
        cut_chunk(pair, gap, chunk_ends[0], out);
        cut_chunk(pair + 32, gap + 32, chunk_ends[1], out);
        pair += 64;
        gap += 64;
    }
    if (chunk_ends != batch.ends + last)
        cut_chunk(pair, gap, *chunk_ends, out);
    count_newlines(begin, batch.end, block, carry.newlines, batch);
    return static_cast<uint32_t>(out - batch.values);
}

} // namespace dumpcheck

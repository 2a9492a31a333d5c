// The priors the slip search weighs alignments with: how likely each slip is
// for a typist copying a printed listing, in bits (-log2 of its chance at a
// given place), so that the costs of several slips add up.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace dumpcheck::search::costs {

// A byte or an address typed wrong, by the shape of the change.
inline constexpr int32_t LOOK_ALIKE_DIGIT = 7; // one digit for one that prints alike (8 for B)
inline constexpr int32_t OTHER_DIGIT = 9;      // one digit for another
inline constexpr int32_t SWAPPED_DIGITS = 9;   // two neighbouring digits swapped
inline constexpr int32_t OTHER_VALUE = 13;     // any other change
// A field one digit longer or shorter than the print's that one digit
// fewer or more mends: its length shows the slip, and any other candidate
// leaves that length a slip of its own, so it comes before every change of
// a field of the right length.
inline constexpr int32_t DIGIT_TOO_MANY = 4;
inline constexpr int32_t DIGIT_LEFT_OUT = 4;
// Fields and lines left out or typed twice. A data byte left out may stand at
// any of eight places, the check byte or the address at one: the sums cannot
// tell the places apart, so the data byte is the likelier by 3 bits.
inline constexpr int32_t SKIPPED_DATA = 10;
inline constexpr int32_t SKIPPED_CHECK = 13;
inline constexpr int32_t SKIPPED_ADDRESS = 13;
inline constexpr int32_t DOUBLED_FIELD = 10; // typed twice, side by side
inline constexpr int32_t EXTRA_FIELD = 13;   // a field from nowhere
inline constexpr int32_t SPLIT_FIELD = 10;   // a blank typed inside a byte or an address: 7 E for 7E
inline constexpr int32_t SKIPPED_RECORD = 10;
inline constexpr int32_t MORE_RECORDS_SKIPPED = 3; // each further line of one skip
inline constexpr int32_t DOUBLED_RECORD = 9;       // a line typed twice
inline constexpr int32_t EXTRA_RECORD = 15;        // a record line from elsewhere
inline constexpr int32_t SWAPPED_RECORDS = 11;
inline constexpr int32_t SKIPPED_BLOCK_SUM = 10;
inline constexpr int32_t DOUBLED_BLOCK_SUM = 10;
// New users mistype the offset more often than any field.
inline constexpr int32_t WRONG_OFFSET = 6;
// A listing typed only in part.
inline constexpr int32_t ENDS_EARLY = 6;
// The print itself jumps: no slip, and so the last resort.
inline constexpr int32_t ADDRESS_BREAK = 24;
// Fields left over after the alignment closed the dump.
inline constexpr int32_t LEFT_OVER = 40;

// This many slips of fields out of step within this many fields (about 32
// records) is no typed listing: the search stops there.
inline constexpr size_t LOST_AFTER_SLIPS = 24;
inline constexpr uint64_t LOST_WITHIN_FIELDS = 330;

enum class shape : uint8_t { same, look_alike, one_digit, swapped, too_many, left_out, other };

// Hexadecimal digits that print alike, as a bit for each digit in a row for
// each digit.
constexpr std::array<uint16_t, 16> make_look_alike() {
    constexpr uint8_t PAIRS[][2] = {{0x0, 0xD}, {0x0, 0x8}, {0x8, 0xB}, {0x6, 0xB}, {0x3, 0x8},
                                    {0x1, 0x7}, {0xE, 0xF}, {0x5, 0x6}, {0x8, 0x9}, {0xC, 0x0}};
    std::array<uint16_t, 16> rows{};
    for (const auto& pair : PAIRS) {
        rows[pair[0]] = static_cast<uint16_t>(rows[pair[0]] | 1u << pair[1]);
        rows[pair[1]] = static_cast<uint16_t>(rows[pair[1]] | 1u << pair[0]);
    }
    return rows;
}
inline constexpr std::array<uint16_t, 16> LOOK_ALIKE = make_look_alike();

constexpr bool look_alike(uint32_t a, uint32_t b) {
    return (LOOK_ALIKE[a & 0xF] >> (b & 0xF) & 1) != 0;
}

// Whether one of the `digits` hexadecimal digits of `longer` left out
// gives `shorter`.
constexpr bool one_digit_fewer(uint32_t longer, int digits, uint32_t shorter) {
    if (digits < 2 || digits > 7 || (longer >> (4 * digits)) != 0)
        return false;
    for (int d = 0; d < digits; ++d) {
        const uint32_t below = longer & ((1u << (4 * d)) - 1);
        if (((longer >> (4 * (d + 1))) << (4 * d) | below) == shorter)
            return true;
    }
    return false;
}

// How `typed` differs from `wanted`, both of `digits` hexadecimal digits
// (typed may have one more).
constexpr shape shape_of(uint32_t typed, uint32_t wanted, int digits) {
    if (typed == wanted)
        return shape::same;
    if (digits < 8 && (typed >> (4 * digits)) != 0)
        return one_digit_fewer(typed, digits + 1, wanted) ? shape::too_many : shape::other;
    int differ = 0, at = 0;
    for (int d = 0; d < digits; ++d)
        if (((typed ^ wanted) >> (4 * d) & 0xF) != 0) {
            ++differ;
            at = d;
        }
    if (differ == 1)
        return look_alike(typed >> (4 * at) & 0xF, wanted >> (4 * at) & 0xF) ? shape::look_alike : shape::one_digit;
    for (int d = 0; d + 1 < digits; ++d) {
        const uint32_t lo = 0xFu << (4 * d), hi = lo << 4;
        const uint32_t swapped = (typed & ~(lo | hi)) | ((typed & lo) << 4) | ((typed & hi) >> 4);
        if (swapped == wanted)
            return shape::swapped;
    }
    return shape::other;
}

// The same for a field typed in `size` bytes, whose length may show a
// digit too many or one left out where its value cannot.
constexpr shape shape_as_typed(uint32_t typed, uint32_t size, uint32_t wanted, int digits) {
    if (typed != wanted && size == static_cast<uint32_t>(digits) + 1 && one_digit_fewer(typed, digits + 1, wanted))
        return shape::too_many;
    if (typed != wanted && size + 1 == static_cast<uint32_t>(digits) && one_digit_fewer(wanted, digits, typed))
        return shape::left_out;
    return shape_of(typed, wanted, digits);
}

constexpr int32_t cost_of(shape s) {
    switch (s) {
    case shape::same:
        return 0;
    case shape::look_alike:
        return LOOK_ALIKE_DIGIT;
    case shape::one_digit:
        return OTHER_DIGIT;
    case shape::swapped:
        return SWAPPED_DIGITS;
    case shape::too_many:
        return DIGIT_TOO_MANY;
    case shape::left_out:
        return DIGIT_LEFT_OUT;
    case shape::other:
        break;
    }
    return OTHER_VALUE;
}

// A byte field typed for the low 8 bits of `wanted`: shape_of() for two
// digits, in a few steps, since every faulty record asks it nine times.
constexpr int32_t retyped(uint32_t typed, uint32_t wanted) {
    wanted &= 0xFF;
    if (typed == wanted)
        return 0;
    if (typed > 0xFF)
        return one_digit_fewer(typed, 3, wanted) ? DIGIT_TOO_MANY : OTHER_VALUE;
    const uint32_t differ = typed ^ wanted;
    if ((differ & 0xF0) == 0 || (differ & 0x0F) == 0) {
        const uint32_t at = (differ & 0xF0) == 0 ? 0 : 4;
        return look_alike(typed >> at, wanted >> at) ? LOOK_ALIKE_DIGIT : OTHER_DIGIT;
    }
    return ((typed & 0xF) << 4 | typed >> 4) == wanted ? SWAPPED_DIGITS : OTHER_VALUE;
}

constexpr int32_t address_retyped(uint32_t typed, uint32_t wanted) {
    return cost_of(shape_of(typed, wanted, 4));
}

// The closing field typed as `typed` in `size` bytes, where the dump ends
// without it: a slip of a digit or of its length, or no closing field at
// all (UNLIKE_CLOSING).
inline constexpr int32_t UNLIKE_CLOSING = INT32_MAX;
constexpr int32_t closing_retyped(uint32_t typed, uint32_t size) {
    const shape s = shape_as_typed(typed, size, 0xFFFF, 4);
    return s == shape::same || s == shape::other || s == shape::swapped ? UNLIKE_CLOSING : cost_of(s);
}

// The likeliest data byte of eight to have been typed `delta` short.
constexpr int32_t data_retyped(const uint32_t (&data)[8], uint32_t delta) {
    int32_t best = OTHER_VALUE;
    for (uint32_t v : data) {
        best = std::min(best, retyped(v, v + delta));
        if (best == DIGIT_TOO_MANY && (delta & 0xFF) != 0)
            break; // no change of a byte costs less
    }
    return best;
}

} // namespace dumpcheck::search::costs

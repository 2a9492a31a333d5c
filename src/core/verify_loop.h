// The verifier's loop, for verify_dump() and for callers that observe it:
// one definition, so that the page and the tool check dumps the same way.
#pragma once

#include <algorithm>
#include <concepts>
#include <type_traits>

#include "field_cursor.h"
#include "record_check.h"
#include "verify.h"

namespace dumpcheck {

// The reader marks the end of a batch with the closing field's value, so that
// the verifier's own test of each field finds it at no cost.
static_assert(BATCH_SENTINEL == END_ADDRESS);

namespace detail {

// Out of the hot loop: a field of value FFFF in another role is rare, but a
// dump may hold one in every record. Its place is asked for only if the dump
// then ends short (see stopped()), so the reader only marks the field here.
[[gnu::noinline, gnu::cold]] inline misread_field misread_end_note(field_reader& reader, field_role role,
                                                                   int32_t data_number, uint32_t address) {
    reader.remember_field();
    return {true, {role, data_number, address}, {}};
}

// The offending byte, and as many after it as its UTF-8 lead byte says its
// character has, so that a non-ASCII character can be named. No more: on a
// pipe or a terminal the next bytes may be long in coming.
inline uint32_t look_at_offending_character(field_reader& reader, uint8_t (&found)[4]) {
    if (reader.look_ahead(found, 1) == 0)
        return 0;
    const uint8_t lead = found[0];
    const uint32_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    return length == 1 ? 1 : reader.look_ahead(found, length);
}

// Where one of the two loops (on the tokenizer's batches, and on the scalar
// path) leaves a dump to the other: always just after a block sum, so that
// only what a block does not reset carries over. An observer that stops the
// loop after a record (stops_at_records) leaves it there, the block's sum
// so far and the record's address kept.
struct loop_leg {
    uint32_t line_index;        // records in the first block before the leg starts
    uint32_t block_sum = 0;     // of those records' data
    uint32_t address = 0;       // the last record's
    bool at_start = true;       // a byte-order mark is still to be looked for
    uint32_t blocks = 0;        // scalar leg: blocks to check (0: all); batch leg: blocks checked
    bool handed_over = false;   // the leg ended after a block sum, not at the dump's end
    misread_field misread = {}; // the last field of value FFFF in another role
};

// An observer with a done() that says true ends the loop after the block
// sum where it first does (asked once a block, so that it costs the loop
// nothing to speak of): what it wanted to know is known, and the outcome
// then tells nothing.
template <class Observer>
concept ends_early = requires(Observer& observer) {
    { observer.done() } -> std::same_as<bool>;
};

// An observer that makes what it wants of each mismatch from sum_mismatch()
// alone (the explainer, which makes its report line again where it is
// wanted): no line is written for it.
template <class Observer>
concept takes_mismatches = Observer::TAKES_MISMATCHES;

// An observer with a record_done() that says true ends the loop after the
// record just checked, where no block sum follows it, the leg left there:
// for a caller that reads on from there a faster way, and hands the dump
// back at a record's end.
template <class Observer>
concept stops_at_records = requires(Observer& observer) {
    { observer.record_done() } -> std::same_as<bool>;
};

template <bool BATCHED, class Observer>
dump_outcome verify_loop(field_reader& fields, loop_leg& leg, report_writer& out, Observer& observer) {
    field_cursor<BATCHED> reader(fields);
    // Counted in unsigned arithmetic so that a start index far above 32 wraps
    // around 2^32 as a 32-bit counter does, instead of overflowing.
    uint32_t line_index = leg.line_index;
    uint32_t block_sum = leg.block_sum;
    uint32_t address = leg.address;
    uint32_t field;
    field_status status;
    misread_field& misread = leg.misread;
    leg.handed_over = false;

    auto stopped = [&](field_role role, int32_t data_number) {
        dump_outcome outcome;
        outcome.status = status;
        outcome.expected = {role, data_number, address};
        outcome.where = reader.synced().position();
        if (status == field_status::not_a_number)
            outcome.found_size = look_at_offending_character(reader.synced(), outcome.found);
        if (status == field_status::end_of_input) {
            outcome.misread_end = misread;
            if (misread.seen)
                outcome.misread_end.at = reader.synced().remembered_position();
        }
        return outcome;
    };

    // A field of value FFFF in another role: the closing field misread, if
    // the dump then ends short.
    auto note_if_closing = [&](field_role role, int32_t data_number) __attribute__((always_inline)) {
        if (field == END_ADDRESS) [[unlikely]]
            misread = detail::misread_end_note(reader.synced(), role, data_number, address);
    };
    // The check byte (role check) or the block sum just read, against the
    // sum of the fields it covers.
    auto compare_sum = [&](field_role role, uint32_t sum) __attribute__((always_inline)) {
        observer.sum_checked(reader, role, address, sum, field);
        if (!sums_agree(sum, field)) [[unlikely]] {
            if constexpr (!takes_mismatches<Observer>) {
                if (role == field_role::check)
                    out.record_mismatch(address, sum, field);
                else
                    out.block_mismatch(address, sum, field);
            }
            observer.sum_mismatch(reader, role, address, sum, field);
        }
    };

    if (leg.at_start) {
        leg.at_start = false;
        if ((status = reader.start_dump()) != field_status::ok)
            return stopped(field_role::address, 0);
    }
    // The records left before the next try at taking several at once, and
    // how many the last wait was (0: the last try took records).
    uint32_t records_to_wait = 0;
    uint32_t last_wait = 0;
    // The same for whole blocks.
    uint32_t blocks_to_wait = 0;
    uint32_t last_block_wait = 0;
    for (;;) {
        if constexpr (BATCHED && std::is_same_v<Observer, quiet_observer>) {
            // Records that check, taken whole from the batch: all but the
            // block's last, whose block sum this loop reads (the count
            // wraps as line_index does).
            if (records_to_wait != 0) {
                --records_to_wait;
            } else if (const uint32_t most = std::min(31u - line_index, reader.values_left() / RECORD_FIELDS);
                       most >= handover::RECORDS_AT_ONCE) {
                const uint32_t* first = reader.values();
                uint32_t data = 0;
                const record_checker steps = reader.checker();
                uint32_t taken = steps != nullptr ? steps(first, most, data) : 0;
                taken += check_records_plain(first + RECORD_FIELDS * taken, most - taken, data);
                block_sum += data;
                if (taken != 0) {
                    address = first[RECORD_FIELDS * (taken - 1)];
                    line_index += taken;
                    reader.skip_values(RECORD_FIELDS * taken);
                    last_wait = 0;
                } else {
                    records_to_wait = last_wait = handover::records_after_stop(last_wait);
                }
            }
        }
        if ((status = reader.read(field)) != field_status::ok)
            return stopped(field_role::address, 0);
        observer.field_read(reader, field);
        if (field == END_ADDRESS)
            return {};
        address = field;
        observer.record_started(reader, address);
        uint32_t data_sum = 0;
#pragma GCC unroll 8
        for (int32_t i = 1; i <= RECORD_DATA_COUNT; ++i) {
            if ((status = reader.read(field)) != field_status::ok)
                return stopped(field_role::data, i);
            observer.field_read(reader, field);
            data_sum += field;
            note_if_closing(field_role::data, i);
        }
        block_sum += data_sum;
        uint32_t line_sum = address_sum(address) + data_sum;
        if ((status = reader.read(field)) != field_status::ok)
            return stopped(field_role::check, 0);
        observer.field_read(reader, field);
        note_if_closing(field_role::check, 0);
        compare_sum(field_role::check, line_sum);

        if (++line_index != static_cast<uint32_t>(BLOCK_RECORDS)) {
            if constexpr (stops_at_records<Observer>) {
                if (observer.record_done()) [[unlikely]] {
                    leg.line_index = line_index;
                    leg.block_sum = block_sum;
                    leg.address = address;
                    return {};
                }
            }
            continue;
        }
        if ((status = reader.read(field)) != field_status::ok)
            return stopped(field_role::block_sum, 0);
        observer.field_read(reader, field);
        note_if_closing(field_role::block_sum, 0);
        compare_sum(field_role::block_sum, block_sum);
        if constexpr (ends_early<Observer>)
            if (observer.done())
                return {};
        line_index = 0;
        block_sum = 0;
        bool hand_over;
        if constexpr (BATCHED) {
            ++leg.blocks;
            hand_over = reader.synced().tokenizer_struggling();
        } else {
            hand_over = leg.blocks != 0 && --leg.blocks == 0;
        }
        if (hand_over) [[unlikely]] {
            leg.line_index = leg.block_sum = leg.address = 0;
            leg.handed_over = true;
            return {};
        }
        if constexpr (BATCHED && std::is_same_v<Observer, quiet_observer>) {
            // Whole plain blocks, read past at once, their faults reported.
            if (blocks_to_wait != 0) {
                --blocks_to_wait;
            } else if (reader.takes_blocks()) {
                bool not_plain;
                const uint32_t taken = reader.take_plain_blocks(UINT32_MAX, address, not_plain, out);
                leg.blocks += taken;
                if (taken != 0)
                    last_block_wait = 0;
                else if (not_plain)
                    blocks_to_wait = last_block_wait = handover::blocks_after_stop(last_block_wait);
            }
        }
    }
}

} // namespace detail

// The same from a leg's place, which it leaves where the run stopped: for
// a caller that reads on from there, after an observer's done().
template <class Observer>
dump_outcome verify_dump_observed(field_reader& reader, detail::loop_leg& leg, report_writer& out, Observer& observer) {
    if (!reader.batched())
        return detail::verify_loop<false>(reader, leg, out, observer);
    // Where the tokenizer keeps missing, the scalar loop takes over for a
    // stretch of blocks, by the rule in handover_policy.h.
    uint32_t scalar_blocks = 1;
    for (;;) {
        leg.blocks = 0;
        dump_outcome outcome = detail::verify_loop<true>(reader, leg, out, observer);
        if (!leg.handed_over)
            return outcome;
        scalar_blocks = handover::scalar_stretch(scalar_blocks, leg.blocks);
        leg.blocks = scalar_blocks;
        outcome = detail::verify_loop<false>(reader, leg, out, observer);
        if (!leg.handed_over)
            return outcome;
    }
}

template <class Observer>
dump_outcome verify_dump_observed(field_reader& reader, int32_t start_index, report_writer& out, Observer& observer) {
    detail::loop_leg leg{static_cast<uint32_t>(start_index)};
    return verify_dump_observed(reader, leg, out, observer);
}

} // namespace dumpcheck

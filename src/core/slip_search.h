// The search for the likeliest slips: the dump's fields aligned against the
// records a print would hold, with the addresses as anchors, in the manner
// of a Viterbi search over a narrow beam of alignments. It reads fields one
// at a time and hands on each slip once every alignment still alive agrees
// on it, so it holds only a window of a few blocks of fields.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "hex_field.h"
#include "ring_buffer.h"
#include "verify.h"

namespace dumpcheck::search {

struct typed_field {
    uint32_t value = 0;
    uint32_t size = 0; // bytes as typed
    text_position at{};
    bool first_on_line = false;
    bool last_on_line = true; // until a later field shares its line
    uint64_t index = 0;       // among the dump's fields
};

// The fields the search still needs, oldest first, looked up by index all
// the time.
using field_ring = ring_buffer<typed_field>;

enum class slip_kind : uint8_t {
    offset,            // the typed offset puts the block sums where none stand
    value,             // a data byte or the check byte typed wrong
    address,           // the address typed wrong
    block_sum,         // the block sum typed wrong
    skipped_data,      // a data byte left out
    skipped_check,     // the check byte left out
    skipped_address,   // the address left out
    extra_field,       // a field too many in a record
    split_field,       // a byte or an address typed in two, a blank inside it
    skipped_records,   // one or more record lines left out
    extra_record,      // a record too many: typed twice, or out of place
    swapped_records,   // two records in the wrong order
    skipped_block_sum, // the block sum left out
    extra_block_sum,   // the block sum typed twice
    address_break,     // the addresses jump, and no slip explains it
    ends_early,        // the dump stops short of its closing field
    closing,           // the closing field typed wrong (FFF for FFFF), the dump's last field
    many_faults,       // more records of one block do not check than slips explain
    lost,              // so many fields out of step that the search gives up
};

// What a slip's finding is made from: the fields involved, with the
// neighbours that an edit needs, and what the sums say.
struct slip_event {
    slip_kind kind = slip_kind::value;
    uint32_t address = 0;            // the record's address in the print
    std::vector<typed_field> fields; // the record (or block sum) as typed
    std::vector<typed_field> second; // swapped_records: the other record
    bool has_before = false, has_after = false;
    typed_field before, after;                   // the fields around them, for edits
    uint32_t delta = 0;                          // value: what the print's data sum exceeds the typed one by
    uint32_t computed = 0;                       // value: the line sum of the typed data; block_sum: the block's
    bool data_possible = true;                   // value: the sums allow a data byte
    bool check_possible = true;                  // value: the sums allow the check byte
    bool block_checked = false;                  // a block sum covers the record
    uint32_t wanted = 0;                         // the value to type (address, skipped field, block sum)
    std::vector<uint32_t> positions;             // extra_field: the fields whose removal fits, likeliest first;
                                                 // split_field: the first of the byte's two fields
    uint32_t count = 1;                          // skipped_records: how many
    bool identical = false;                      // extra_record: the same as the record before it
    uint32_t typed_offset = 0, right_offset = 0; // offset
    uint32_t previous_address = 0;               // address_break
};

class slip_listener {
  public:
    virtual ~slip_listener() = default;
    virtual void slip(const slip_event& event) = 0;
};

inline constexpr uint64_t NO_NODE = UINT64_MAX;
// Records in a block whose check fails that the block sum is weighed
// against, each way; past that each is taken as it comes.
inline constexpr uint32_t MAX_PENDING = 8;

struct pending_value {
    uint32_t delta;
    int32_t check_cost;
    int32_t data_cost;
    uint64_t node;
};

struct search_state {
    uint64_t i = 0; // the next typed field
    uint64_t r = 0; // the next print record
    uint32_t base = 0;
    int32_t cost = 0;
    uint64_t node = NO_NODE;
    uint32_t typed_sum = 0; // the block's data as this alignment reads them
    bool unknown = false;   // the block lacks data that no sum gives
    bool overflow = false;
    uint32_t pending_count = 0;
    pending_value pending[MAX_PENDING];
    uint64_t previous_address = 0; // of the last record, for an address break
    bool has_previous = false;
    bool stuck = false;    // at the end of the input, with no way on
    bool awaiting = false; // a slip in the block waits for its verdict
};

struct search_node {
    uint64_t parent = NO_NODE;
    slip_kind kind = slip_kind::value;
    bool slip = true;  // a verdict alone is no slip
    bool held = false; // a value slip waiting for its block's verdict
    bool verdict = false;
    uint64_t first = 0; // its typed fields
    uint32_t count = 0;
    uint64_t second = 0; // swapped_records: the other record's first field
    uint32_t address = 0;
    uint32_t delta = 0;
    uint32_t computed = 0;
    uint32_t wanted = 0;
    uint32_t previous_address = 0;
    uint32_t records = 1;
    bool identical = false;
    uint8_t positions[11]; // the first position_count of them, left unset otherwise
    uint8_t position_count = 0;
    // A value slip's verdict, once known.
    bool data_possible = true, check_possible = true, block_checked = false;
    // A block's verdict on its value slips: the nodes, and which were data.
    uint32_t verdict_count = 0;
    uint64_t verdict_nodes[MAX_PENDING]; // the first verdict_count of them, the same
    uint32_t verdict_data = 0;
    bool verdict_checked = false;
    bool many = false; // more faulty records than MAX_PENDING
};

// One alignment hypothesis: the print's first record has address `base`,
// and its first block holds 32 - start_index records.
class slip_search {
  public:
    slip_search(int32_t start_index, uint32_t base, slip_listener& out);
    slip_search& operator=(const slip_search&) = delete;
    // The same search at the same point, handing its slips to out.
    std::unique_ptr<slip_search> copy_for(slip_listener& out) const;

    // Inline, since it is called for every field of a dump that is not
    // clean, and mostly only keeps the field.
    void add(uint32_t value, uint32_t size, text_position at);
    // For an analysis that leaps over blocks known to check and stand in
    // step: whether the one alignment left, moved on over the fields up to
    // `to` (all it has), reaches there at a block's end as the tool counts
    // them, every record on the way checking and in step, and with nothing
    // left to settle. It is moved on so only where that holds, as it would
    // be once the fields after came, which the caller knows to begin a
    // record in step.
    // With faults_allowed, the records may fail to check, as long as their
    // block's verdict leaves nothing to settle.
    bool catch_up(uint64_t to, bool faults_allowed);
    // Then: the next `blocks` whole blocks were read past elsewhere, their
    // records in step, every one checking or more of them faulty than are
    // weighed one by one (their verdict, one finding for them all, made by
    // the caller). The fields to come begin the record after, at
    // next_index; tail: the last fields before it, for what the search
    // looks back at (none after a leap, which leaves a block to be read).
    void pass_blocks(uint64_t blocks, uint64_t next_index, const typed_field* tail, size_t count);
    // No more fields: closed is whether the last one was the closing field.
    void finish(bool closed);
    // The cost (in bits: -log2 of the prior) of the best alignment so far.
    int64_t cost() const;
    uint64_t blocks_seen() const { return blocks_seen_; }
    // Fields before this index are settled: no slip will be handed on
    // that stands before it.
    uint64_t settled_before() const { return settled_before_; } // asked at every field
    void update_settled();

    using state = search_state;
    using node = search_node;

    // Fields an alignment may look ahead before it is expanded: two
    // records swapped, a block sum and the next address.
    static constexpr uint64_t LOOK_AHEAD = 24;

  private:
    slip_search(const slip_search&) = default;

    bool have(uint64_t i) const { return finished_ || i < next_index_; }
    bool exists(uint64_t i) const { return i < next_index_; }
    const typed_field& field(uint64_t i) const { return ring_[static_cast<size_t>(i - ring_first_)]; }
    uint32_t value(uint64_t i) const { return field(i).value; }
    // Addresses count in 16 bits: after FFF8 a listing goes on at 0000, or
    // at 10000 where it is typed in five digits.
    bool is_address(uint64_t i, uint32_t address) const {
        return (value(i) & 0xFFFF) == address && value(i) != END_ADDRESS;
    }
    // A record is named by its address as typed, all its digits, where the
    // typed one agrees with the print's 16 bits: the report names it so.
    uint32_t named_address(uint64_t i, uint32_t address) const { return is_address(i, address) ? value(i) : address; }
    uint32_t address_of(const state& s, uint64_t r) const;
    bool closes_block(uint64_t r) const;
    bool fits_next(const state& s, uint64_t at, uint64_t r) const;
    bool closes_ever() const;
    bool same_as_before(uint64_t i) const;
    int32_t data_cost(uint64_t first, uint32_t delta) const;

    void run();
    bool in_step(const state& s) const;
    void advance_in_step(state& s);
    void expand(const state& s);
    void record_done(state next, uint64_t r);
    void block_sum_step(const state& s, uint64_t r);
    void add_state(const state& s);
    void prune();
    void settle();
    void emit_path(uint64_t upto);
    void emit(const node& n);
    void trim();
    uint64_t new_node(const node& n);
    node& node_at(uint64_t id) { return nodes_[static_cast<size_t>(id - nodes_first_)]; }
    void resolve(state& s, bool has_sum, uint64_t sum_at, int32_t extra_cost, slip_kind sum_kind, uint32_t sum_count);
    slip_event event_for(const node& n) const;
    void put_fields(slip_event& e, uint64_t first, uint64_t count) const;

    int32_t start_index_;
    uint32_t base_;
    slip_listener* out_;
    field_ring ring_;
    uint64_t ring_first_ = 0;
    uint64_t next_index_ = 0;
    bool finished_ = false;
    bool closed_ = false;
    std::vector<state> states_;
    std::vector<state> fresh_;
    ring_buffer<node> nodes_; // a node_at() reference lasts until the next new_node()
    uint64_t nodes_first_ = 0;
    uint64_t emitted_ = UINT64_MAX; // the last node handed on
    std::vector<uint64_t> held_;    // value slips waiting for their block's verdict
    uint64_t blocks_seen_ = 0;
    uint64_t beam_since_ = 0; // the record at which the beam last held one state
    int64_t final_cost_ = 0;
    int64_t cost_floor_ = 0;
    uint64_t settled_before_ = 0;
    uint64_t unsettled_first_ = UINT64_MAX;
    std::deque<uint64_t> recent_; // where the last slips out of step stood
    std::vector<uint64_t> path_;  // emit_path()'s, kept for the next
    bool lost_ = false;
};

inline void slip_search::add(uint32_t value, uint32_t size, text_position at) {
    if (lost_) {
        ++next_index_;
        settled_before_ = next_index_;
        return;
    }
    const bool same_line = !ring_.empty() && ring_.back().at.line == at.line;
    if (same_line)
        ring_.back().last_on_line = false;
    typed_field& copy = ring_.push_back();
    copy.value = value;
    copy.size = size;
    copy.at = at;
    copy.index = next_index_;
    copy.first_on_line = !same_line;
    copy.last_on_line = true;
    ++next_index_;
    // One alignment, short of the fields it looks ahead to before it moves:
    // nothing can change until more come (run() would only find that).
    if (states_.size() == 1 && !exists(states_[0].i + LOOK_AHEAD))
        return;
    run();
}

} // namespace dumpcheck::search

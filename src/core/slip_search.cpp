// The search for the likeliest slips. Each alignment (a state) says which
// print record the next typed field begins, and what its block holds so far.
// While the one alignment left is in step (the address it expects stands
// where it expects it, and so does the next one), it advances a record at a
// time with nothing to weigh; anywhere else every way the typist could have
// slipped there is tried, scored by its prior, and the beam keeps the
// cheapest few. A slip is handed on once the beam is down to one alignment.
#include "slip_search.h"

#include <algorithm>

#include "block_check.h"
#include "slip_cost.h"
#include "verify.h"

namespace dumpcheck::search {

namespace {

// A record's fields as the search counts them: the check byte stands last,
// and a record with a field left out or one too many is a field shorter or
// longer.
constexpr uint64_t RECORD = RECORD_FIELDS;
constexpr uint64_t CHECK_AT = RECORD - 1;
constexpr uint64_t SHORT = RECORD - 1;
constexpr uint64_t LONG = RECORD + 1;
constexpr uint64_t DATA = RECORD_DATA_COUNT;

// Alignments kept, and how far behind the best one they may fall.
constexpr size_t BEAM = 8;
constexpr int32_t MARGIN = 30;
// Records after which an undecided beam is cut down to its best alignment,
// so that memory stays bounded.
constexpr uint64_t MOST_UNDECIDED = 48;
// Records left out in one go that are looked for.
constexpr uint32_t MOST_SKIPPED = 3;
constexpr int32_t UNREACHABLE = INT32_MAX / 4;
// Costs grow with every slip; past this the least is taken off them all,
// so that they stay far from overflowing whatever the dump's size.
constexpr int32_t RENORMALIZE_AT = 1 << 24;

// A slip on a path: its kind, its typed fields, and the record it names.
search_node make_node(slip_kind kind, uint64_t first, uint64_t count, uint32_t address) {
    search_node n;
    n.kind = kind;
    n.first = first;
    n.count = static_cast<uint32_t>(count);
    n.address = address;
    return n;
}

} // namespace

slip_search::slip_search(int32_t start_index, uint32_t base, slip_listener& out)
    : start_index_(start_index), base_(base), out_(&out) {
    state s;
    s.base = base;
    states_.push_back(s);
}

std::unique_ptr<slip_search> slip_search::copy_for(slip_listener& out) const {
    std::unique_ptr<slip_search> copy(new slip_search(*this));
    copy->out_ = &out;
    return copy;
}

bool slip_search::catch_up(uint64_t to, bool faults_allowed) {
    if (lost_ || finished_ || states_.size() != 1 || to != next_index_)
        return false;
    const state& s = states_.front();
    if (s.i > to ||
        (!faults_allowed && (s.pending_count != 0 || s.awaiting || s.unknown || s.overflow || !held_.empty())))
        return false;
    // Looked at first, so that nothing changes where it does not hold.
    uint64_t i = s.i, r = s.r;
    uint32_t block_sum = s.typed_sum;
    bool at_block_end = i == to && r > 0 && closes_block(r - 1);
    while (i < to) {
        const uint32_t address = address_of(s, r);
        if (!exists(i + CHECK_AT) || !is_address(i, address))
            return false;
        uint32_t data = 0;
        for (uint64_t k = 1; k <= DATA; ++k)
            data += value(i + k);
        if (!faults_allowed && !sums_agree(address_sum(address) + data, value(i + CHECK_AT)))
            return false;
        block_sum += data;
        i += RECORD;
        at_block_end = closes_block(r++);
        if (at_block_end) {
            if (i + 1 != to || (!faults_allowed && !sums_agree(block_sum, value(i))))
                return false;
            ++i;
        }
    }
    if (!at_block_end)
        return false;
    state& t = states_.front();
    while (t.i < to)
        advance_in_step(t);
    beam_since_ = t.r;
    settle();
    return held_.empty() && t.pending_count == 0 && !t.awaiting && !t.unknown && !t.overflow;
}

void slip_search::pass_blocks(uint64_t blocks, uint64_t next_index, const typed_field* tail, size_t count) {
    // Such records leave no slip to weigh and nothing pending: only the
    // place moves on.
    state& s = states_.front();
    s.r += blocks * BLOCK_RECORDS;
    s.previous_address = address_of(s, s.r - 1);
    s.has_previous = true;
    s.i = next_index;
    next_index_ = next_index;
    ring_.pop_front(ring_.size());
    for (size_t k = 0; k < count; ++k)
        ring_.push_back() = tail[k];
    ring_first_ = next_index - count;
    blocks_seen_ += blocks;
    beam_since_ = s.r;
    settled_before_ = next_index_;
}

uint32_t slip_search::address_of(const state& s, uint64_t r) const {
    return static_cast<uint32_t>((s.base + 8 * r) & 0xFFFF);
}

// As the tool counts: its record counter starts at the start index and a
// block sum follows the record that brings it to exactly 32.
bool slip_search::closes_block(uint64_t r) const {
    if (start_index_ > 31)
        return false;
    const int64_t first = 31 - static_cast<int64_t>(start_index_);
    const auto record = static_cast<int64_t>(r);
    return record >= first && (record - first) % BLOCK_RECORDS == 0;
}

// The typed field at `at` begins print record r, or closes the dump.
bool slip_search::fits_next(const state& s, uint64_t at, uint64_t r) const {
    if (!exists(at))
        return finished_;
    return is_address(at, address_of(s, r)) || value(at) == END_ADDRESS;
}

void slip_search::finish(bool closed) {
    finished_ = true;
    if (lost_) {
        states_.clear();
        settled_before_ = next_index_;
        return;
    }
    closed_ = closed;
    run();
    // What is left ends here: at the closing field, or short of it.
    const state* best = nullptr;
    int32_t best_cost = UNREACHABLE;
    std::vector<state> ends;
    for (state s : states_) {
        const bool at_close = exists(s.i) && value(s.i) == END_ADDRESS && s.i + 1 == next_index_;
        if (at_close) {
            // The dump closes where this alignment expects a record.
        } else if (!closed_) {
            // The fields it leaves begin a record, or are slips too.
            int32_t early = costs::ENDS_EARLY;
            if (s.i + RECORD < next_index_)
                early += costs::LEFT_OVER;
            else if (exists(s.i) && value(s.i) != END_ADDRESS && !is_address(s.i, address_of(s, s.r)))
                early += costs::address_retyped(value(s.i), address_of(s, s.r));
            // Or the one field left, where a record would begin, is the
            // closing field typed wrong.
            const bool one_left = exists(s.i) && s.i + 1 == next_index_ && !is_address(s.i, address_of(s, s.r));
            const int32_t closing =
                one_left ? costs::closing_retyped(value(s.i), field(s.i).size) : costs::UNLIKE_CLOSING;
            node n;
            n.parent = s.node;
            if (closing < early) {
                n.kind = slip_kind::closing;
                n.first = s.i;
                n.count = 1;
                n.wanted = END_ADDRESS;
                s.cost += closing;
            } else {
                n.kind = slip_kind::ends_early;
                n.first = next_index_ == 0 ? 0 : next_index_ - 1;
                n.count = next_index_ == 0 ? 0 : 1;
                s.cost += early;
            }
            s.node = new_node(n);
        } else {
            s.cost += costs::LEFT_OVER +
                      static_cast<int32_t>(std::min<uint64_t>(next_index_ - std::min(s.i, next_index_), 1000));
        }
        ends.push_back(s);
    }
    for (const state& s : ends)
        if (best == nullptr || s.cost < best_cost) {
            best = &s;
            best_cost = s.cost;
        }
    if (best == nullptr)
        return;
    final_cost_ = cost_floor_ + best->cost;
    emit_path(best->node);
    // The last block has no sum to tell data from check bytes.
    for (uint64_t id : held_)
        emit(node_at(id));
    held_.clear();
    states_.clear();
    settled_before_ = next_index_;
}

int64_t slip_search::cost() const {
    if (states_.empty())
        return final_cost_;
    int32_t best = UNREACHABLE;
    for (const state& s : states_)
        best = std::min(best, s.cost);
    return cost_floor_ + best;
}

// Worked out once a round of run(): the least of where each alignment
// stands, of the slips made since the last were handed on (alive or not),
// and of the held ones.
void slip_search::update_settled() {
    uint64_t before = std::min(next_index_, unsettled_first_);
    for (const state& s : states_)
        before = std::min(before, s.i);
    // Held slips are in the order of the text.
    if (!held_.empty())
        before = std::min(before, nodes_[static_cast<size_t>(held_.front() - nodes_first_)].first);
    settled_before_ = before;
}

bool slip_search::in_step(const state& s) const {
    if (!exists(s.i + RECORD_FIELDS - 1) || !is_address(s.i, address_of(s, s.r)))
        return false;
    // The closing field read as the last record's check byte: a field left
    // out of the record, or one more slip, is weighed against the dump
    // ending early, not taken as typed.
    if (finished_ && s.i + RECORD_FIELDS == next_index_ && value(s.i + CHECK_AT) == END_ADDRESS)
        return false;
    // So too where the record closes its block and the closing field, last,
    // would be read as the block sum.
    if (finished_ && closes_block(s.r) && s.i + RECORD + 1 == next_index_ && value(s.i + RECORD) == END_ADDRESS)
        return false;
    const uint64_t next = s.i + RECORD + (closes_block(s.r) ? 1 : 0);
    if (closes_block(s.r) && !exists(s.i + RECORD))
        return false;
    return fits_next(s, next, s.r + 1);
}

// The pending value slip of a record whose check byte disagrees with its
// data: which byte it is, the block sum may tell later.
static void add_pending(search_state& s, uint32_t delta, int32_t check_cost, int32_t data_cost, uint64_t id) {
    s.cost += std::min(check_cost, data_cost);
    s.awaiting = true;
    if (s.pending_count < MAX_PENDING)
        s.pending[s.pending_count++] = {delta, check_cost, data_cost, id};
    else
        s.overflow = true;
}

void slip_search::advance_in_step(state& s) {
    const uint32_t address = address_of(s, s.r);
    uint32_t data = 0;
    for (uint64_t k = 1; k <= static_cast<uint64_t>(RECORD_DATA_COUNT); ++k)
        data += value(s.i + k);
    const uint32_t line_sum = address_sum(address) + data;
    const uint32_t check = value(s.i + CHECK_AT);
    s.typed_sum += data;
    const uint32_t delta = (check - line_sum) & 0xFF;
    if (delta != 0) {
        node n = make_node(slip_kind::value, s.i, RECORD, named_address(s.i, address));
        n.delta = delta;
        n.computed = line_sum & 0xFF;
        n.parent = s.node;
        n.held = closes_ever();
        s.node = new_node(n);
        add_pending(s, delta, costs::retyped(check, line_sum), data_cost(s.i + 1, delta), s.node);
    }
    s.previous_address = address;
    s.has_previous = true;
    s.i += RECORD;
    const uint64_t r = s.r++;
    if (closes_block(r))
        resolve(s, true, s.i, 0, slip_kind::block_sum, 0);
}

bool slip_search::closes_ever() const {
    return start_index_ <= 31;
}

int32_t slip_search::data_cost(uint64_t first, uint32_t delta) const {
    uint32_t data[8];
    for (uint64_t k = 0; k < 8; ++k)
        data[k] = value(first + k);
    return costs::data_retyped(data, delta);
}

void slip_search::run() {
    for (;;) {
        // The alignment furthest behind goes first, so that alignments meet
        // where they agree.
        size_t pick = states_.size();
        for (size_t k = 0; k < states_.size(); ++k) {
            const state& s = states_[k];
            if (s.stuck || (exists(s.i) && value(s.i) == END_ADDRESS && !exists(s.i + 1)))
                continue; // ends here, unless fields follow
            if (!finished_ && !exists(s.i + slip_search::LOOK_AHEAD))
                continue;
            if (finished_ && !exists(s.i))
                continue;
            if (pick == states_.size() || s.r < states_[pick].r || (s.r == states_[pick].r && s.i < states_[pick].i))
                pick = k;
        }
        if (pick == states_.size()) {
            update_settled();
            break;
        }
        if (states_.size() == 1) {
            state& s = states_[0];
            bool moved = false;
            while ((finished_ || exists(s.i + slip_search::LOOK_AHEAD)) && in_step(s)) {
                advance_in_step(s);
                moved = true;
            }
            if (moved) {
                beam_since_ = s.r;
                settle();
                continue;
            }
        }
        state s = states_[pick];
        states_.erase(states_.begin() + static_cast<std::ptrdiff_t>(pick));
        const size_t before = states_.size();
        const uint64_t nodes_before = nodes_.size();
        expand(s);
        // At the end of the input, a record cut short is the dump ending
        // early there, whatever else its fields could be.
        if (finished_ && (!exists(s.i + CHECK_AT) || (states_.size() == before && nodes_.size() == nodes_before))) {
            s.stuck = true;
            states_.push_back(s);
        }
        prune();
        if (states_.size() == 1) {
            beam_since_ = states_[0].r;
            settle();
        } else if (!states_.empty()) {
            uint64_t least = states_[0].r;
            for (const state& t : states_)
                least = std::min(least, t.r);
            if (least > beam_since_ + MOST_UNDECIDED) {
                // Undecided too long: the best alignment stands alone.
                auto best = std::min_element(states_.begin(), states_.end(),
                                             [](const state& a, const state& b) { return a.cost < b.cost; });
                state keep = *best;
                states_.assign(1, keep);
                beam_since_ = keep.r;
                settle();
            }
        }
    }
}

uint64_t slip_search::new_node(const node& n) {
    unsettled_first_ = std::min(unsettled_first_, n.first);
    nodes_.push_back() = n;
    return nodes_first_ + nodes_.size() - 1;
}

void slip_search::add_state(const state& s) {
    for (state& t : states_)
        if (t.i == s.i && t.r == s.r && t.base == s.base) {
            if (s.cost < t.cost)
                t = s;
            return;
        }
    states_.push_back(s);
}

void slip_search::prune() {
    if (states_.empty())
        return;
    int32_t best = UNREACHABLE;
    for (const state& s : states_)
        best = std::min(best, s.cost);
    if (best > RENORMALIZE_AT) {
        for (state& s : states_)
            s.cost -= best;
        cost_floor_ += best;
        best = 0;
    }
    std::erase_if(states_, [&](const state& s) { return s.cost > best + MARGIN; });
    if (states_.size() > BEAM) {
        std::nth_element(states_.begin(), states_.begin() + BEAM, states_.end(),
                         [](const state& a, const state& b) { return a.cost < b.cost; });
        states_.resize(BEAM);
    }
}

// Whether the ten fields from i repeat the record just before them (with or
// without a block sum between).
bool slip_search::same_as_before(uint64_t i) const {
    for (uint64_t gap : {RECORD, LONG}) {
        if (i < gap || i - gap < ring_first_ || !exists(i + CHECK_AT))
            continue;
        bool same = true;
        for (uint64_t k = 0; k < RECORD && same; ++k)
            same = value(i - gap + k) == value(i + k);
        if (same)
            return true;
    }
    return false;
}

// After print record r is complete: its block's sum comes next, if it
// closes one.
void slip_search::record_done(state next, uint64_t r) {
    if (!closes_block(r)) {
        add_state(next);
        return;
    }
    const uint64_t j = next.i;
    // As typed.
    if (exists(j)) {
        state s = next;
        resolve(s, true, j, 0, slip_kind::block_sum, 0);
        add_state(s);
    }
    // Left out.
    if (fits_next(next, j, r + 1)) {
        state s = next;
        resolve(s, false, j, costs::SKIPPED_BLOCK_SUM, slip_kind::skipped_block_sum, 0);
        add_state(s);
    }
    // The block's last record typed twice, or one too many, before its sum.
    if (exists(j + RECORD) && !is_address(j, address_of(next, r + 1)) && fits_next(next, j + RECORD + 1, r + 1)) {
        state s = next;
        node n = make_node(slip_kind::extra_record, j, RECORD, value(j));
        n.identical = same_as_before(j);
        n.parent = s.node;
        s.node = new_node(n);
        s.cost += n.identical ? costs::DOUBLED_RECORD : costs::EXTRA_RECORD;
        resolve(s, true, j + RECORD, 0, slip_kind::block_sum, 0);
        add_state(s);
    }
    // Typed twice.
    if (exists(j + 1) && value(j) == value(j + 1) && fits_next(next, j + 2, r + 1)) {
        state s = next;
        resolve(s, true, j, costs::DOUBLED_BLOCK_SUM, slip_kind::extra_block_sum, 2);
        add_state(s);
    }
}

// The block's verdict: which of its faulty records had a data byte wrong
// (the rest their check byte), and whether its sum was typed wrong, chosen
// for the least cost. has_sum: the block sum stands at sum_at.
void slip_search::resolve(state& s, bool has_sum, uint64_t sum_at, int32_t extra_cost, slip_kind sum_kind,
                          uint32_t sum_count) {
    node n;
    n.verdict = true;
    n.slip = false;
    n.kind = sum_kind;
    n.address = static_cast<uint32_t>(s.previous_address);
    n.first = sum_at;
    n.count = has_sum ? std::max<uint32_t>(sum_count, 1) : 0;
    n.verdict_count = s.pending_count;
    for (uint32_t k = 0; k < s.pending_count; ++k)
        n.verdict_nodes[k] = s.pending[k].node;
    const bool checked = has_sum && !s.unknown && !s.overflow;
    n.verdict_checked = checked;
    n.many = s.overflow;
    int32_t provisional = 0;
    for (uint32_t k = 0; k < s.pending_count; ++k)
        provisional += std::min(s.pending[k].check_cost, s.pending[k].data_cost);
    int32_t cost = provisional;
    if (checked) {
        const uint32_t typed = value(sum_at);
        int32_t best = UNREACHABLE;
        uint32_t best_mask = 0;
        bool best_sum_wrong = false;
        uint32_t best_wanted = 0;
        for (uint32_t mask = 0; mask < (1u << s.pending_count); ++mask) {
            int32_t c = 0;
            uint32_t sum = s.typed_sum;
            for (uint32_t k = 0; k < s.pending_count; ++k) {
                if ((mask >> k & 1) != 0) {
                    c += s.pending[k].data_cost;
                    sum += s.pending[k].delta;
                } else {
                    c += s.pending[k].check_cost;
                }
            }
            const bool wrong = !sums_agree(sum, typed);
            if (wrong)
                c += costs::retyped(typed, sum);
            if (c < best) {
                best = c;
                best_mask = mask;
                best_sum_wrong = wrong;
                best_wanted = sum & 0xFF;
            }
        }
        cost = best;
        n.verdict_data = best_mask;
        n.computed = s.typed_sum & 0xFF;
        n.wanted = best_wanted;
        if (sum_kind == slip_kind::block_sum && best_sum_wrong)
            n.slip = true;
    } else if (sum_kind == slip_kind::skipped_block_sum) {
        n.wanted = s.typed_sum & 0xFF;
        n.block_checked = s.pending_count == 0 && !s.unknown && !s.overflow; // the value is known
    }
    if (sum_kind != slip_kind::block_sum)
        n.slip = true;
    s.cost += cost - provisional + extra_cost;
    if (n.slip || n.verdict_count > 0 || s.awaiting) {
        n.parent = s.node;
        s.node = new_node(n);
    }
    s.i = sum_at + (has_sum ? std::max<uint32_t>(sum_count, 1) : 0);
    s.typed_sum = 0;
    s.unknown = false;
    s.overflow = false;
    s.pending_count = 0;
    s.awaiting = false;
    ++blocks_seen_;
}

void slip_search::expand(const state& from) {
    // An alignment in step goes on as typed: a slip here would have to be
    // undone before the next address, which stands where it should.
    if (in_step(from)) {
        state s = from;
        advance_in_step(s);
        add_state(s);
        return;
    }
    const uint64_t i = from.i;
    const uint64_t r = from.r;
    const uint32_t expected = address_of(from, r);
    auto data_sum = [&](uint64_t first, uint64_t count) {
        uint32_t sum = 0;
        for (uint64_t k = 0; k < count; ++k)
            sum += value(first + k);
        return sum;
    };
    auto with_node = [&](state& s, node n) {
        n.parent = s.node;
        s.node = new_node(n);
    };
    auto finish_record = [&](state s, uint32_t address, uint64_t fields) {
        s.previous_address = address;
        s.has_previous = true;
        s.i = i + fields;
        s.r = r + 1;
        record_done(s, r);
    };
    // A record's check: a value slip when its check byte disagrees.
    auto check_record = [&](state& s, uint64_t first, uint32_t address, uint64_t data_first, uint64_t check_at) {
        const uint32_t data = data_sum(data_first, RECORD_DATA_COUNT);
        const uint32_t line_sum = address_sum(address) + data;
        s.typed_sum += data;
        const uint32_t delta = (value(check_at) - line_sum) & 0xFF;
        if (delta == 0)
            return;
        node n = make_node(slip_kind::value, first, RECORD, named_address(first, address));
        n.delta = delta;
        n.computed = line_sum & 0xFF;
        n.held = closes_ever();
        with_node(s, n);
        add_pending(s, delta, costs::retyped(value(check_at), line_sum), data_cost(data_first, delta), s.node);
    };

    // The record as typed, its address right or wrong.
    if (exists(i + CHECK_AT)) {
        const uint32_t typed = value(i);
        state s = from;
        if (!is_address(i, expected)) {
            node n = make_node(slip_kind::address, i, 1, expected);
            n.wanted = expected;
            with_node(s, n);
            s.cost += costs::address_retyped(typed, expected);
        }
        check_record(s, i, expected, i + 1, i + CHECK_AT);
        finish_record(s, expected, RECORD);
        // The addresses jump: the print goes on from the typed one.
        if (!is_address(i, expected) && typed != END_ADDRESS) {
            state t = from;
            node n = make_node(slip_kind::address_break, i, 1, typed);
            n.previous_address = static_cast<uint32_t>(from.previous_address);
            with_node(t, n);
            t.cost += costs::ADDRESS_BREAK;
            t.base = static_cast<uint32_t>((typed - 8 * r) & 0xFFFF);
            check_record(t, i, typed & 0xFFFF, i + 1, i + CHECK_AT);
            finish_record(t, typed & 0xFFFF, RECORD);
        }
    }
    // A field left out: a data byte (its value from the check byte), the
    // check byte, or the address.
    if (exists(i + SHORT - 1) && is_address(i, expected)) {
        state s = from;
        const uint32_t data = data_sum(i + 1, RECORD_DATA_COUNT - 1);
        const uint32_t missing = (value(i + SHORT - 1) - address_sum(expected) - data) & 0xFF;
        s.typed_sum += data + missing;
        node n = make_node(slip_kind::skipped_data, i, SHORT, expected);
        n.held = closes_ever();
        n.wanted = missing;
        with_node(s, n);
        s.awaiting = true;
        s.cost += costs::SKIPPED_DATA;
        finish_record(s, expected, SHORT);

        state t = from;
        const uint32_t all = data_sum(i + 1, RECORD_DATA_COUNT);
        t.typed_sum += all;
        node m = make_node(slip_kind::skipped_check, i, SHORT, expected);
        m.wanted = (address_sum(expected) + all) & 0xFF;
        with_node(t, m);
        t.cost += costs::SKIPPED_CHECK;
        finish_record(t, expected, SHORT);
    }
    if (exists(i + SHORT - 1) && !is_address(i, expected) &&
        sums_agree(address_sum(expected) + data_sum(i, RECORD_DATA_COUNT), value(i + SHORT - 1))) {
        state s = from;
        s.typed_sum += data_sum(i, RECORD_DATA_COUNT);
        node n = make_node(slip_kind::skipped_address, i, SHORT, expected);
        n.wanted = expected;
        with_node(s, n);
        s.cost += costs::SKIPPED_ADDRESS;
        finish_record(s, expected, SHORT);
    }
    // A blank typed inside a byte ("7 E" for 7E): two fields of one digit
    // each that, read as one, leave a record that checks. Before a field
    // too many, which wins a tie only if it comes first ("0 0" is 00 split
    // rather than a 0 typed twice, since a print has no one-digit byte).
    if (exists(i + LONG - 1) && is_address(i, expected)) {
        for (uint64_t p = 1; p + 1 < LONG; ++p) {
            const typed_field &a = field(i + p), &b = field(i + p + 1);
            if (a.size != 1 || b.size != 1 || a.value > 0xF || b.value > 0xF)
                continue;
            // Summed only here: out of step, every record is expanded.
            const uint32_t all = data_sum(i + 1, RECORD_DATA_COUNT + 1);
            const uint32_t joined = a.value << 4 | b.value;
            // The byte is a data byte, or the check byte (the last two).
            const bool check = p + 1 == LONG - 1;
            const uint32_t data = check ? all - a.value : all - a.value - b.value + joined;
            if (!sums_agree(address_sum(expected) + data, check ? joined : value(i + LONG - 1)))
                continue;
            node n = make_node(slip_kind::split_field, i, LONG, expected);
            n.positions[n.position_count++] = static_cast<uint8_t>(p);
            state s = from;
            s.typed_sum += data;
            with_node(s, n);
            s.cost += costs::SPLIT_FIELD;
            finish_record(s, expected, LONG);
        }
    }
    // The address typed in two ("10 E8" for 10E8): its digits, read as one,
    // are the address expected, and the record after them checks. Neither
    // part alone may be the address, unless the first is 00 (of 0008 or
    // 0000): else a field too many stands before or after the address.
    if (exists(i + LONG - 1)) {
        const typed_field &a = field(i), &b = field(i + 1);
        const uint32_t digits = a.size + b.size;
        const uint32_t joined = digits <= 8 ? a.value << (4 * b.size) | b.value : 0;
        const bool apart = (a.value == 0 && digits == 4) || (!is_address(i, expected) && !is_address(i + 1, expected));
        const bool address =
            apart && digits >= 4 && digits <= 8 && (joined & 0xFFFF) == expected && joined != END_ADDRESS;
        const uint32_t data = address ? data_sum(i + 2, RECORD_DATA_COUNT) : 0;
        if (address && sums_agree(address_sum(expected) + data, value(i + LONG - 1))) {
            node n = make_node(slip_kind::split_field, i, LONG, joined);
            n.positions[n.position_count++] = 0;
            state s = from;
            s.typed_sum += data;
            with_node(s, n);
            s.cost += costs::SPLIT_FIELD;
            finish_record(s, expected, LONG);
        }
    }
    // A field too many: each removal that leaves a record that checks,
    // grouped by what the block then holds.
    if (exists(i + LONG - 1)) {
        struct removal {
            uint32_t data;
            int32_t cost;
            uint8_t position;
        };
        removal fits[LONG];
        uint32_t fit_count = 0;
        for (uint32_t p = 0; p < LONG; ++p) {
            uint64_t kept[RECORD];
            for (uint64_t k = 0, n = 0; k < LONG; ++k)
                if (k != p)
                    kept[n++] = i + k;
            if (!is_address(kept[0], expected))
                continue;
            uint32_t data = 0;
            for (int k = 1; k <= RECORD_DATA_COUNT; ++k)
                data += value(kept[k]);
            if (!sums_agree(address_sum(expected) + data, value(kept[CHECK_AT])))
                continue;
            const uint32_t gone = value(i + p);
            const bool doubled = (p > 0 && value(i + p - 1) == gone) || (p + 1 < LONG && value(i + p + 1) == gone);
            fits[fit_count++] = {data, doubled ? costs::DOUBLED_FIELD : costs::EXTRA_FIELD, static_cast<uint8_t>(p)};
        }
        std::stable_sort(fits, fits + fit_count, [](const removal& a, const removal& b) {
            return a.data != b.data ? a.data < b.data : a.cost < b.cost;
        });
        for (uint32_t k = 0; k < fit_count;) {
            uint32_t end = k;
            node n = make_node(slip_kind::extra_field, i, LONG, expected);
            while (end < fit_count && fits[end].data == fits[k].data)
                n.positions[n.position_count++] = fits[end++].position;
            // A field typed twice: its second copy first.
            std::stable_sort(n.positions, n.positions + n.position_count, [&](uint8_t a, uint8_t b) {
                auto twice = [&](uint8_t p) { return p > 0 && value(i + p - 1) == value(i + p); };
                return twice(a) && !twice(b);
            });
            state s = from;
            s.typed_sum += fits[k].data;
            with_node(s, n);
            s.cost += fits[k].cost;
            finish_record(s, expected, LONG);
            k = end;
        }
    }
    // Records left out: the next ones stand here.
    for (uint32_t k = 1; k <= MOST_SKIPPED; ++k) {
        const bool here = exists(i) && is_address(i, address_of(from, r + k));
        const bool after_sum = closes_block(r + k - 1) && exists(i + 1) && is_address(i + 1, address_of(from, r + k));
        if (!here && !after_sum)
            continue;
        state s = from;
        node n = make_node(slip_kind::skipped_records, i, 0, expected);
        n.records = k;
        with_node(s, n);
        s.cost += costs::SKIPPED_RECORD + costs::MORE_RECORDS_SKIPPED * static_cast<int32_t>(k - 1);
        s.unknown = true;
        for (uint32_t m = 0; m + 1 < k; ++m) {
            // A block closed among the lines left out went with them.
            if (closes_block(r + m)) {
                s.unknown = true;
                resolve(s, false, i, 0, slip_kind::block_sum, 0);
                s.unknown = true;
            }
        }
        s.previous_address = address_of(from, r + k - 1);
        s.has_previous = true;
        s.i = i;
        s.r = r + k;
        record_done(s, r + k - 1);
        break;
    }
    // A record too many: the one expected stands after it, or after
    // another copy of it (a line typed three times; no more, so that a run
    // of the same line is no chain of copies, each an alignment kept).
    auto closes_at = [&](uint64_t at) { return value(at) == END_ADDRESS && at + 1 == next_index_ && finished_; };
    const bool copy_again = exists(i + 2 * RECORD) && value(i + RECORD) == value(i) && same_as_before(i + RECORD) &&
                            (is_address(i + 2 * RECORD, expected) || closes_at(i + 2 * RECORD));
    if (exists(i + RECORD) && !is_address(i, expected) &&
        (is_address(i + RECORD, expected) || copy_again || closes_at(i + RECORD))) {
        state s = from;
        node n = make_node(slip_kind::extra_record, i, RECORD, value(i));
        const bool identical = same_as_before(i);
        n.identical = identical;
        with_node(s, n);
        s.cost += identical ? costs::DOUBLED_RECORD
                  : from.has_previous && is_address(i, static_cast<uint32_t>(from.previous_address))
                      ? costs::DOUBLED_RECORD + costs::OTHER_DIGIT
                      : costs::EXTRA_RECORD;
        s.i = i + RECORD;
        add_state(s);
    }
    // Two records swapped.
    if (exists(i + RECORD + CHECK_AT) && !closes_block(r) && is_address(i, address_of(from, r + 1)) &&
        is_address(i + RECORD, expected)) {
        const uint32_t second = address_of(from, r + 1);
        const uint32_t data_a = data_sum(i + 1, DATA), data_b = data_sum(i + RECORD + 1, DATA);
        if (sums_agree(address_sum(second) + data_a, value(i + CHECK_AT)) &&
            sums_agree(address_sum(expected) + data_b, value(i + RECORD + CHECK_AT))) {
            state s = from;
            s.typed_sum += data_a + data_b;
            node n;
            n.kind = slip_kind::swapped_records;
            n.first = i;
            n.count = RECORD;
            n.second = i + RECORD;
            n.address = expected;
            n.previous_address = second;
            with_node(s, n);
            s.cost += costs::SWAPPED_RECORDS;
            s.previous_address = second;
            s.has_previous = true;
            s.i = i + 2 * RECORD;
            s.r = r + 2;
            record_done(s, r + 1);
        }
    }
}

// With one alignment left, everything on its path is settled: handed on,
// but for value slips, which wait for their block's verdict.
void slip_search::settle() {
    if (states_.size() != 1)
        return;
    emit_path(states_[0].node);
    trim();
}

void slip_search::emit_path(uint64_t upto) {
    // With one alignment left, the nodes made since it was last settled are
    // on its path, or dead.
    unsettled_first_ = UINT64_MAX;
    if (upto == NO_NODE || upto == emitted_)
        return;
    std::vector<uint64_t>& path = path_;
    path.clear();
    for (uint64_t id = upto; id != NO_NODE && id != emitted_; id = node_at(id).parent)
        path.push_back(id);
    emitted_ = upto;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        node& n = node_at(*it);
        if (n.verdict) {
            // A block sum typed wrong itself tells nothing of the others.
            const bool told = n.verdict_checked && !(n.kind == slip_kind::block_sum && n.slip);
            for (uint32_t k = 0; k < n.verdict_count; ++k) {
                node& v = node_at(n.verdict_nodes[k]);
                v.block_checked = told;
                if (told) {
                    v.data_possible = (n.verdict_data >> k & 1) != 0;
                    v.check_possible = !v.data_possible;
                }
            }
            // A block with more faulty records than slips explain gets one
            // finding for them all, and the report's lines.
            uint32_t faulty = 0;
            node many;
            for (uint64_t id : held_) {
                node& h = node_at(id);
                if (h.kind == slip_kind::skipped_data)
                    h.block_checked = told;
                if (n.many && h.kind == slip_kind::value) {
                    if (faulty++ == 0)
                        many = h;
                    many.previous_address = h.address;
                    many.records = faulty;
                    continue;
                }
                emit(h);
            }
            if (faulty > 0) {
                many.kind = slip_kind::many_faults;
                many.count = 1;
                emit(many);
            }
            held_.clear();
            if (n.slip)
                emit(n);
            continue;
        }
        if (n.held || !held_.empty())
            held_.push_back(*it);
        else
            emit(n);
    }
}

void slip_search::emit(const node& n) {
    if (!n.slip || lost_)
        return;
    out_->slip(event_for(n));
    if (n.kind == slip_kind::value || n.kind == slip_kind::many_faults || n.kind == slip_kind::block_sum)
        return;
    // Fields out of step slip after slip: past a point this is no typed
    // listing, and the search gives up rather than name a slip a record.
    recent_.push_back(n.first);
    if (recent_.size() > costs::LOST_AFTER_SLIPS)
        recent_.pop_front();
    if (recent_.size() == costs::LOST_AFTER_SLIPS && n.first - recent_.front() < costs::LOST_WITHIN_FIELDS) {
        lost_ = true;
        slip_event e = event_for(n);
        e.kind = slip_kind::lost;
        out_->slip(e);
    }
}

void slip_search::put_fields(slip_event& e, uint64_t first, uint64_t count) const {
    for (uint64_t k = 0; k < count; ++k)
        if (exists(first + k) && first + k >= ring_first_)
            e.fields.push_back(field(first + k));
}

slip_event slip_search::event_for(const node& n) const {
    slip_event e;
    e.kind = n.kind;
    e.address = n.address;
    e.delta = n.delta;
    e.computed = n.computed;
    e.wanted = n.wanted;
    e.count = n.records;
    e.identical = n.identical;
    e.previous_address = n.previous_address;
    e.data_possible = n.data_possible;
    e.check_possible = n.check_possible;
    e.block_checked = n.block_checked;
    for (uint32_t k = 0; k < n.position_count; ++k)
        e.positions.push_back(n.positions[k]);
    put_fields(e, n.first, n.count);
    if (n.kind == slip_kind::swapped_records)
        for (uint64_t k = 0; k < RECORD; ++k)
            e.second.push_back(field(n.second + k));
    const uint64_t last = n.kind == slip_kind::swapped_records ? n.second + CHECK_AT : n.first + n.count - 1;
    if (n.first > ring_first_ && n.first > 0 && exists(n.first - 1)) {
        e.has_before = true;
        e.before = field(n.first - 1);
    }
    const uint64_t after = n.count == 0 ? n.first : last + 1;
    if (exists(after)) {
        e.has_after = true;
        e.after = field(after);
    }
    return e;
}

// Fields and nodes that no alignment and no held slip can reach again.
void slip_search::trim() {
    update_settled();
    uint64_t keep = settled_before_;
    keep = keep > 2 ? keep - 2 : 0;
    // Two blocks back, for a record typed twice to be told from its copy.
    if (keep > ring_first_ + 4096) {
        const auto gone = static_cast<size_t>(std::min<uint64_t>(keep - 24 - ring_first_, ring_.size()));
        ring_.pop_front(gone);
        ring_first_ += gone;
    }
    uint64_t oldest = emitted_ == NO_NODE ? 0 : emitted_;
    // Held slips come from the settled path, whose nodes each came after
    // the one before: the first is the oldest.
    if (!held_.empty())
        oldest = std::min(oldest, held_.front());
    for (const state& s : states_)
        if (s.node != NO_NODE)
            oldest = std::min(oldest, s.node);
    while (nodes_first_ < oldest && !nodes_.empty()) {
        nodes_.pop_front();
        ++nodes_first_;
    }
}

} // namespace dumpcheck::search

// The slip analysis. The tool's own run gives the report lines and how the
// dump ended; when anything is amiss, the dump's fields are read again with
// their places, and at each point where the checks, the addresses or the
// layout first go wrong, the analysis searches for the one edit (a byte
// retyped, a field or a line put in or taken out, two lines swapped) that
// makes what follows check clean, over a window of fixed size.
#include "explain.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "string_sink.h"
#include "verify_loop.h"

namespace dumpcheck {

namespace {

// Fields read with their places for the analysis, at most this many: a
// typist's listing is far smaller, and past this the tool's report stands
// alone.
constexpr size_t MAX_FIELDS = size_t{1} << 21;
// Points where things go wrong that are looked into, explained or not.
constexpr uint32_t MAX_ANOMALIES = 64;
// The fields after a slip's record that an edit must make check clean: two
// blocks and a little more.
constexpr size_t WINDOW_AFTER = 2 * (10 * BLOCK_RECORDS + 1) + 40;
// How far before and after the first faulty field a field slip is sought.
constexpr size_t SEARCH_BEFORE = 11;
constexpr size_t SEARCH_AFTER = 22;
// A dump that ends short of its closing field weighs more than a mismatch.
constexpr uint32_t ENDING_COST = 3;

// A field's flags: where it stands on its line; whether the analysis put it
// in (it has no place in the text), and whether its value is unknown.
enum : uint8_t { FIRST_ON_LINE = 1, LAST_ON_LINE = 2, PUT_IN = 4, UNKNOWN = 8 };

struct field {
    uint32_t value;
    uint32_t length; // bytes, as typed
    text_position at;
    uint8_t flags;
};

bool put_in(const field& f) {
    return (f.flags & PUT_IN) != 0;
}

bool unknown(const field& f) {
    return (f.flags & UNKNOWN) != 0;
}

// The verifier's state at a record boundary, with what the analysis adds:
// whether the block holds a value it does not know, and the last address.
struct replay_state {
    uint32_t line_index = 0;
    uint32_t block_sum = 0;
    bool block_unknown = false;
    bool has_previous = false;
    uint32_t previous_address = 0;
};

struct record_seen {
    size_t index; // of its address field
    uint32_t address;
    uint32_t line_sum; // of the fields as typed; a field put in counts 0
    uint32_t check;
    uint32_t solved; // the value of a data field put in, from the check byte
    bool ok;
    bool address_break; // not 8 more than the address before
    bool layout_break;  // not alone on a line of its own
};

struct block_seen {
    size_t index;     // of the block sum
    uint32_t address; // of the block's last record
    uint32_t block_sum;
    uint32_t field;
    bool ok;
    bool layout_break;
};

enum class replay_end : uint8_t { closed, ran_out, stopped };

// Addresses are typed in four digits: after FFF8 a listing goes on at 0000.
bool follows_on(uint32_t address, uint32_t previous) {
    return ((address - previous) & 0xFFFF) == 8;
}

// Only the point where a field stands on its line is compared: a record
// should fill a line, and a block sum stand alone on one.
bool off_layout(const field* begin, const field* end) {
    const field* first = nullptr;
    const field* last = nullptr;
    for (const field* f = begin; f != end; ++f) {
        if (put_in(*f))
            continue;
        if (first == nullptr)
            first = f;
        else if (f->at.line != first->at.line)
            return true;
        last = f;
    }
    return first != nullptr && ((first->flags & FIRST_ON_LINE) == 0 || (last->flags & LAST_ON_LINE) == 0);
}

// The verifier's loop again over fields already read, where some may be put
// in by an edit with no known value. A sink hears of every record and block
// sum and may stop the replay.
template <class Sink>
replay_end replay(const field* fields, size_t count, size_t index, replay_state& state, bool usual, Sink& sink) {
    for (;;) {
        if (index >= count)
            return replay_end::ran_out;
        const field& head = fields[index];
        if (!unknown(head) && head.value == END_ADDRESS)
            return replay_end::closed;
        if (index + 10 > count)
            return replay_end::ran_out;
        record_seen record{};
        record.index = index;
        record.address = unknown(head) ? (state.has_previous ? state.previous_address + 8 : 0) : fields[index].value;
        uint32_t line_sum = ((record.address >> 8) & 0xFF) + (record.address & 0xFF);
        uint32_t data_sum = 0;
        int unknowns = 0;
        for (size_t k = 1; k <= 8; ++k) {
            if (unknown(fields[index + k]))
                ++unknowns;
            else
                data_sum += fields[index + k].value;
        }
        const field& check = fields[index + 9];
        record.line_sum = line_sum + data_sum;
        record.check = check.value;
        record.ok = true;
        if (unknown(check) || unknowns > 1) {
            if (unknowns > 0)
                state.block_unknown = true;
            else
                state.block_sum += data_sum;
        } else if (unknowns == 1) {
            record.solved = (check.value - record.line_sum) & 0xFF;
            state.block_sum += data_sum + record.solved;
        } else {
            record.ok = ((record.line_sum ^ check.value) & 0xFF) == 0;
            state.block_sum += data_sum;
        }
        record.address_break =
            state.has_previous && !unknown(head) && !follows_on(record.address, state.previous_address);
        record.layout_break = usual && off_layout(fields + index, fields + index + 10);
        // An address put in before any other stands for whatever comes next.
        state.has_previous = state.has_previous || !unknown(head);
        state.previous_address = record.address;
        index += 10;
        if (!sink.record(record))
            return replay_end::stopped;
        if (++state.line_index != static_cast<uint32_t>(BLOCK_RECORDS)) {
            if (!sink.between(index, state))
                return replay_end::stopped;
            continue;
        }
        if (index >= count)
            return replay_end::ran_out;
        const field& sum = fields[index];
        block_seen block{
            index, state.previous_address, state.block_sum, sum.value, true, usual && off_layout(&sum, &sum + 1)};
        block.ok = unknown(sum) || state.block_unknown || ((state.block_sum ^ sum.value) & 0xFF) == 0;
        ++index;
        state.line_index = 0;
        state.block_sum = 0;
        state.block_unknown = false;
        if (!sink.block(block) || !sink.between(index, state))
            return replay_end::stopped;
    }
}

// The fewest value slips (a byte retyped) that explain a block's faulty
// records and its sum: each faulty record is one, and the sum one more
// unless some of the records' amounts add up to its own.
uint32_t value_slips(const std::vector<uint32_t>& amounts, uint32_t block_amount) {
    auto count = static_cast<uint32_t>(amounts.size());
    if (count == 0)
        return block_amount != 0 ? 1 : 0;
    if (block_amount == 0)
        return count;
    if (count > 10)
        return count + 1;
    for (uint32_t subset = 1; subset < (1u << count); ++subset) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < count; ++i)
            if ((subset >> i & 1) != 0)
                sum += amounts[i];
        if ((sum & 0xFF) == block_amount)
            return count;
    }
    return count + 1;
}

// How much is wrong in a window: value slips, addresses that do not follow
// on, fields off the layout, and a missing end.
class cost_sink {
  public:
    bool record(const record_seen& r) {
        if (!r.ok)
            amounts_.push_back((r.line_sum - r.check) & 0xFF);
        cost_ += (r.address_break ? 1u : 0u) + (r.layout_break ? 1u : 0u);
        return true;
    }
    bool block(const block_seen& b) {
        cost_ += (b.layout_break ? 1u : 0u) + value_slips(amounts_, b.ok ? 0 : (b.block_sum - b.field) & 0xFF);
        amounts_.clear();
        return true;
    }
    bool between(size_t, const replay_state&) { return true; }
    uint32_t total(replay_end end, bool reaches_end) const {
        uint32_t open_block = static_cast<uint32_t>(amounts_.size());
        return cost_ + open_block + (end != replay_end::closed && reaches_end ? ENDING_COST : 0);
    }

  private:
    uint32_t cost_ = 0;
    std::vector<uint32_t> amounts_;
};

uint32_t window_cost(const std::vector<field>& window, const replay_state& start, bool usual, bool reaches_end) {
    cost_sink sink;
    replay_state state = start;
    replay_end end = replay(window.data(), window.size(), 0, state, usual, sink);
    return sink.total(end, reaches_end);
}

// The first point past ignore_after where something is wrong, and the
// record boundary before it to replay from.
class anomaly_sink {
  public:
    anomaly_sink(size_t start, const replay_state& state, size_t ignore_after)
        : from(start), from_state(state), before(start), before_state(state), ignore_after_(ignore_after) {}
    bool record(const record_seen& r) {
        last_record = r.index;
        if ((!r.ok || r.address_break || r.layout_break) && fresh(r.index)) {
            found = true;
            at = r.index;
            record_at = r.index;
            return false;
        }
        return true;
    }
    bool block(const block_seen& b) {
        if ((!b.ok || b.layout_break) && fresh(b.index)) {
            found = true;
            at = b.index;
            record_at = b.index;
            return false;
        }
        return true;
    }
    // Replays start at a block's first record, so that its sum is known,
    // unless the block runs far past 32 records (a start index past 32).
    bool between(size_t index, const replay_state& state) {
        if (state.line_index == 0 || index - from > 40 * 10) {
            before = from;
            before_state = from_state;
            from = index;
            from_state = state;
        }
        return true;
    }

    size_t from;
    replay_state from_state;
    // The boundary before from: where the input runs out right after a
    // block sum, the slip lies in the block before.
    size_t before = 0;
    replay_state before_state;
    bool found = false;
    size_t at = 0;
    size_t record_at = 0;
    size_t last_record = SIZE_MAX;

  private:
    bool fresh(size_t index) const { return ignore_after_ == SIZE_MAX || index > ignore_after_; }

    size_t ignore_after_;
};

// What the replay says of one field of a window: its role and its record.
class role_sink {
  public:
    explicit role_sink(size_t index) : index_(index) {}
    bool record(const record_seen& r) {
        if (index_ >= r.index && index_ < r.index + 10) {
            found = true;
            seen_record = r;
            offset = index_ - r.index;
        } else if (found && !block_known) {
            after = true;
        }
        return true;
    }
    bool block(const block_seen& b) {
        if (b.index == index_) {
            found = true;
            is_block = true;
            seen_block = b;
        }
        if (found && !block_known) {
            block_known = true;
            block_of_record = b;
        }
        return !block_known || !found;
    }
    bool between(size_t, const replay_state&) { return true; }

    bool found = false;
    bool is_block = false;
    bool block_known = false; // the found record's block is checked in the window
    bool after = false;
    size_t offset = 0; // 0 the address, 1 to 8 data, 9 the check byte
    record_seen seen_record{};
    block_seen seen_block{};
    block_seen block_of_record{};

  private:
    size_t index_;
};

enum class edit_kind : uint8_t { unknown_value, set_value, remove, put_in, put_in_record, remove_record, swap_records };

struct edit {
    edit_kind kind;
    size_t at; // in the whole list of fields
    uint32_t value = 0;
    uint32_t prior = 0; // among edits that explain as much, the lower is likelier
};

// Applies e to the window that begins at field from.
void apply(std::vector<field>& fields, size_t from, const edit& e) {
    size_t at = e.at - from;
    const field missing{0, 0, {0, 0}, PUT_IN | UNKNOWN};
    switch (e.kind) {
    case edit_kind::unknown_value:
        fields[at].flags |= UNKNOWN;
        break;
    case edit_kind::set_value:
        fields[at].value = e.value;
        break;
    case edit_kind::remove: {
        // The fields beside it take over its place at an end of the line.
        const field gone = fields[at];
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at));
        if ((gone.flags & LAST_ON_LINE) != 0 && at > 0 && fields[at - 1].at.line == gone.at.line)
            fields[at - 1].flags |= LAST_ON_LINE;
        if ((gone.flags & FIRST_ON_LINE) != 0 && at < fields.size() && fields[at].at.line == gone.at.line)
            fields[at].flags |= FIRST_ON_LINE;
        break;
    }
    case edit_kind::put_in:
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), missing);
        break;
    case edit_kind::put_in_record:
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(at), 10, missing);
        break;
    case edit_kind::remove_record:
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(at),
                     fields.begin() + static_cast<std::ptrdiff_t>(at + 10));
        break;
    case edit_kind::swap_records:
        std::swap_ranges(fields.begin() + static_cast<std::ptrdiff_t>(at),
                         fields.begin() + static_cast<std::ptrdiff_t>(at + 10),
                         fields.begin() + static_cast<std::ptrdiff_t>(at + 10));
        break;
    }
}

std::string hex2(uint32_t value) {
    return format_hex(value & 0xFF, 2);
}

std::string hex4(uint32_t value) {
    return format_hex(value, 4);
}

// Hexadecimal digits that print alike, for ranking retyped digits.
bool look_alike_digits(uint32_t a, uint32_t b) {
    static constexpr uint8_t PAIRS[][2] = {{0x0, 0xD}, {0x0, 0x8}, {0x8, 0xB}, {0x6, 0xB}, {0x3, 0x8},
                                           {0x1, 0x7}, {0xE, 0xF}, {0x5, 0x6}, {0x8, 0x9}, {0xC, 0x0}};
    for (const auto& pair : PAIRS)
        if ((pair[0] == a && pair[1] == b) || (pair[0] == b && pair[1] == a))
            return true;
    return false;
}

// How typed could be a slip for wanted: 3 a look-alike digit, 2 two digits
// swapped, 1 another digit, 0 none of these.
int slip_rank(uint32_t typed, uint32_t wanted) {
    typed &= 0xFF;
    wanted &= 0xFF;
    if (typed == wanted)
        return 0;
    uint32_t high = typed >> 4, low = typed & 0xF;
    if (wanted == (low << 4 | high))
        return 2;
    if ((typed & 0xF0) == (wanted & 0xF0))
        return look_alike_digits(low, wanted & 0xF) ? 3 : 1;
    if ((typed & 0x0F) == (wanted & 0x0F))
        return look_alike_digits(high, wanted >> 4) ? 3 : 1;
    return 0;
}

const char* slip_name(int rank) {
    return rank == 2 ? " (two digits swapped)" : rank > 0 ? " (one digit)" : "";
}

// "1 too low": how far typed is from wanted, in the typist's direction.
std::string amount_text(int32_t wanted_minus_typed) {
    return format_hex(static_cast<uint32_t>(wanted_minus_typed < 0 ? -wanted_minus_typed : wanted_minus_typed), 1) +
           (wanted_minus_typed > 0 ? " too low" : " too high");
}

// Letters that a typist takes for digits.
char look_alike_digit(uint8_t c) {
    switch (c) {
    case 'O':
    case 'o':
    case 'Q':
        return '0';
    case 'l':
    case 'I':
    case 'i':
    case '|':
        return '1';
    case 'S':
    case 's':
        return '5';
    case 'Z':
    case 'z':
        return '2';
    case 'G':
        return '6';
    case 'g':
    case 'q':
        return '9';
    case 'T':
        return '7';
    default:
        return 0;
    }
}

// Watches the tool's own run: the report's events, and whether the
// addresses follow on, which costs no position.
class run_observer {
  public:
    run_observer(explanation& result, bool record_places) : result_(result), record_places_(record_places) {}

    template <class Reader> void record_started(Reader& reader, uint32_t address) {
        if (record_places_)
            record_at_ = reader.field_position();
        if (result_.records == 0) {
            result_.has_first_address = true;
            result_.first_address = address;
        } else if (!follows_on(address, previous_)) {
            ++address_breaks;
        }
        previous_ = address;
    }
    template <class Reader> void sum_checked(Reader&, field_role role, uint32_t, uint32_t, uint32_t) {
        if (role == field_role::check) {
            ++result_.records;
            ++records_in_block_;
        } else {
            ++result_.blocks;
            records_in_block_ = 0;
        }
    }
    template <class Reader>
    void sum_mismatch(Reader& reader, field_role role, uint32_t address, uint32_t sum, uint32_t field) {
        add(reader, role == field_role::block_sum, address, sum, field);
    }

    void finish() {
        if (records_in_block_ > 0)
            ++result_.blocks;
    }

    uint64_t address_breaks = 0;

  private:
    template <class Reader> void add(Reader& reader, bool block, uint32_t address, uint32_t computed, uint32_t typed) {
        mismatch_event event;
        event.block = block;
        event.address = address;
        event.computed = computed & 0xFF;
        event.typed = typed & 0xFF;
        event.at = reader.field_position();
        event.record_at = block || !record_places_ ? event.at : record_at_;
        result_.mismatches.push_back(event);
    }

    explanation& result_;
    bool record_places_;
    text_position record_at_{};
    uint32_t previous_ = 0;
    uint64_t records_in_block_ = 0;
};

// The search itself, over the fields read again with their places.
class analysis {
  public:
    analysis(std::string_view dump, explanation& result) : dump_(dump), result_(result) {}

    void run(int32_t start_index, const offset_choice& offset) {
        read_fields();
        if (fields_.empty())
            return;
        // A byte that is not hex inside a field cuts it short: the part
        // before it is not what was meant.
        const dump_outcome& stop = result_.outcome;
        const field& last = fields_.back();
        if (stop.status == field_status::not_a_number && stop.where.line == last.at.line &&
            stop.where.column > last.at.column && stop.where.column < last.at.column + last.length)
            fields_.back().flags |= UNKNOWN;
        usual_ = usual_layout();
        result_.usual_layout = usual_;
        start_index = check_offset(start_index, offset);
        search(start_index);
    }

  private:
    void read_fields() {
        memory_source source(dump_.data(), dump_.size());
        auto reader = std::make_unique<field_reader>(source, reader_path::scalar);
        if (reader->start_dump() != field_status::ok)
            return;
        uint32_t value;
        while (reader->read(value) == field_status::ok) {
            fields_.push_back({value, 0, reader->field_position(), 0});
            if (fields_.size() == MAX_FIELDS) {
                result_.notes.push_back({{},
                                         "only the first " + std::to_string(MAX_FIELDS) +
                                             " fields are looked at for slips; the report covers them all"});
                break;
            }
        }
        // Line starts, for the length of each field as typed.
        std::vector<size_t> line_starts{dump_.size() >= 3 && std::memcmp(dump_.data(), "\xEF\xBB\xBF", 3) == 0 ? 3u
                                                                                                               : 0u};
        uint64_t last_line = fields_.empty() ? 0 : fields_.back().at.line;
        for (size_t i = 0; i < dump_.size() && line_starts.size() < last_line; ++i)
            if (dump_[i] == '\n')
                line_starts.push_back(i + 1);
        for (size_t i = 0; i < fields_.size(); ++i) {
            field& f = fields_[i];
            if (i == 0 || fields_[i - 1].at.line != f.at.line)
                f.flags |= FIRST_ON_LINE;
            if (i + 1 == fields_.size() || fields_[i + 1].at.line != f.at.line)
                f.flags |= LAST_ON_LINE;
            // In memory, so every place fits a size_t.
            size_t begin = line_starts[static_cast<size_t>(f.at.line - 1)] + static_cast<size_t>(f.at.column - 1);
            size_t end = begin;
            while (end < dump_.size() && !is_white_space(static_cast<uint8_t>(dump_[end])))
                ++end;
            f.length = static_cast<uint32_t>(std::min<size_t>(end - begin, UINT32_MAX));
        }
    }

    // One record to a line, a block sum on a line of its own: most lines
    // hold ten fields, a few one, and hardly any other count.
    bool usual_layout() const {
        uint64_t tens = 0, ones = 0, others = 0;
        for (size_t i = 0; i < fields_.size();) {
            size_t j = i + 1;
            while (j < fields_.size() && fields_[j].at.line == fields_[i].at.line)
                ++j;
            size_t n = j - i;
            (n == 10 ? tens : n == 1 ? ones : others) += 1;
            i = j;
        }
        return tens >= 2 && tens * 5 >= (tens + others) * 4 && ones <= tens / 16 + 3;
    }

    std::vector<field> window(size_t from, size_t to) const {
        return {fields_.begin() + static_cast<std::ptrdiff_t>(from), fields_.begin() + static_cast<std::ptrdiff_t>(to)};
    }

    // A typed offset that puts the block sums where none stand, when the
    // first address's offset makes the dump check clean, and no one slip
    // explains as much with the offset as typed.
    int32_t check_offset(int32_t start_index, const offset_choice& offset) {
        if (!offset.given || fields_[0].value == END_ADDRESS)
            return start_index;
        uint32_t implied = fields_[0].value & 0xFF;
        const int32_t implied_index = start_index_of(implied);
        if (implied_index == start_index)
            return start_index;
        replay_state typed, wanted;
        typed.line_index = static_cast<uint32_t>(start_index);
        wanted.line_index = static_cast<uint32_t>(implied_index);
        anomaly_sink scan(0, typed, SIZE_MAX);
        replay_state state = typed;
        replay(fields_.data(), fields_.size(), 0, state, usual_, scan);
        size_t record_at = scan.found ? scan.record_at : scan.last_record == SIZE_MAX ? 0 : scan.last_record;
        size_t to = std::min(fields_.size(),
                             std::max(4 * (10 * static_cast<size_t>(BLOCK_RECORDS) + 1), record_at + WINDOW_AFTER));
        bool reaches_end = to == fields_.size();
        uint32_t wanted_score = window_cost(window(0, to), wanted, usual_, reaches_end) * 16 + 1;
        choice typed_best = best_edit(0, typed, record_at, to);
        if (wanted_score / 16 != 0 || wanted_score >= std::min(typed_best.score, typed_best.base_cost * 16))
            return start_index;
        std::string text = "offset " + hex2(implied) + ", not " + offset.text +
                           ": the offset is the last two digits of the first address, " + hex4(fields_[0].value);
        result_.slips.push_back({fields_[0].at, text});
        return implied_index;
    }

    void search(int32_t start_index) {
        replay_state start;
        start.line_index = static_cast<uint32_t>(start_index);
        size_t from = 0;
        size_t ignore_after = SIZE_MAX;
        for (uint32_t looked = 0; looked < MAX_ANOMALIES; ++looked) {
            anomaly_sink scan(from, start, ignore_after);
            replay_state state = start;
            replay_end end = replay(fields_.data(), fields_.size(), from, state, usual_, scan);
            from = scan.from;
            start = scan.from_state;
            size_t at;
            size_t record_at;
            if (scan.found) {
                at = scan.at;
                record_at = scan.record_at;
            } else if (end == replay_end::ran_out && (ignore_after == SIZE_MAX || fields_.size() > ignore_after + 1)) {
                at = fields_.size() - 1;
                record_at = scan.last_record == SIZE_MAX ? from : std::max(from, scan.last_record);
                if (record_at == from && from == fields_.size()) {
                    from = scan.before;
                    start = scan.before_state;
                    record_at = scan.last_record == SIZE_MAX ? from : std::max(from, scan.last_record);
                }
            } else {
                break;
            }
            if (!explain_at(from, start, record_at))
                ignore_after = at;
            if (looked + 1 == MAX_ANOMALIES)
                result_.notes.push_back({{},
                                         "the search for slips stops after " + std::to_string(MAX_ANOMALIES) +
                                             " places; fix these and run it again"});
        }
        // Still no end, with every edit found: the dump stops short.
        cost_sink sink;
        replay_state state = start;
        if (replay(fields_.data(), fields_.size(), from, state, usual_, sink) == replay_end::ran_out &&
            result_.outcome.status == field_status::end_of_input) {
            const field& last = fields_.back();
            finding slip{result_.outcome.where, "the dump ends before its closing field FFFF (the last field read is " +
                                                    hex4(last.value) + " at " + position_text(last.at) +
                                                    "): type the rest, then FFFF"};
            slip.ends_early = true;
            result_.slips.push_back(slip);
        }
    }

    struct choice {
        edit change{edit_kind::remove, 0};
        uint32_t score = UINT32_MAX; // 16 for each thing left wrong, and the edit's prior
        uint32_t base_cost = 0;      // of the window as typed
    };

    // Tries every edit near the record at record_at, in the window that
    // begins at the record boundary from and ends at to.
    choice best_edit(size_t from, const replay_state& start, size_t record_at, size_t to) const {
        record_at = std::min(std::max(record_at, from), to);
        bool reaches_end = to == fields_.size();
        std::vector<field> base = window(from, to);
        choice best;
        best.base_cost = window_cost(base, start, usual_, reaches_end);

        std::vector<edit> edits;
        size_t lowest = record_at > from + SEARCH_BEFORE ? record_at - SEARCH_BEFORE : from;
        size_t highest = std::min(to, record_at + SEARCH_AFTER);
        for (size_t j = lowest; j <= highest; ++j) {
            if (j < to) {
                bool repeated = j > 0 && fields_[j].value == fields_[j - 1].value;
                edits.push_back({edit_kind::remove, j, 0, repeated ? 2u : 4u});
            }
            edits.push_back({edit_kind::put_in, j, 0, 4});
        }
        for (size_t j = record_at; j < std::min(to, record_at + 10); ++j)
            edits.push_back({edit_kind::unknown_value, j, 0, j == record_at + 9 ? 1u : 3u});
        // A record's address, from the record before it or after it.
        bool previous_known = false;
        uint32_t previous_address = 0;
        if (start.has_previous || record_at > from) {
            replay_state state = start;
            cost_sink ignore;
            std::vector<field> head = window(from, record_at);
            replay(head.data(), head.size(), 0, state, usual_, ignore);
            previous_known = state.has_previous;
            previous_address = state.previous_address;
            if (state.has_previous && record_at < to)
                edits.push_back({edit_kind::set_value, record_at, state.previous_address + 8, 1});
        } else {
            // The next record's address, after this record or after a block
            // sum that follows it.
            for (size_t next = record_at + 10; next < std::min(to, record_at + 12); ++next)
                edits.push_back({edit_kind::set_value, record_at, fields_[next].value - 8, 1});
        }
        // Record lines: the addresses tell which of these fits best.
        if (record_at < to) {
            const uint32_t address = fields_[record_at].value;
            const bool twice = record_at >= from + 10 && fields_[record_at - 10].value == address;
            const bool skipped = previous_known && address == previous_address + 16;
            if (record_at + 10 <= to)
                edits.push_back({edit_kind::remove_record, record_at, 0, twice ? 2u : 5u});
            if (record_at + 20 <= to)
                edits.push_back({edit_kind::swap_records, record_at, 0, 4});
            // The first record has no address before it to break with.
            if (record_at >= from + 10 && record_at + 10 <= to)
                edits.push_back({edit_kind::swap_records, record_at - 10, 0, 5});
            edits.push_back({edit_kind::put_in_record, record_at, 0, skipped ? 2u : 5u});
        }
        // A record line missing earlier in the block shows only at its end.
        for (size_t j = from; j + 10 <= record_at; j += 10)
            edits.push_back({edit_kind::put_in_record, j, 0, 6});

        for (const edit& e : edits) {
            std::vector<field> w = base;
            apply(w, from, e);
            uint32_t score = window_cost(w, start, usual_, reaches_end) * 16 + e.prior;
            if (score < best.score) {
                best.score = score;
                best.change = e;
            }
        }
        return best;
    }

    // Keeps the best edit near the record at record_at if it explains more
    // than leaving the dump as it is.
    bool explain_at(size_t from, const replay_state& start, size_t record_at) {
        size_t to = std::min(fields_.size(), record_at + WINDOW_AFTER);
        choice best = best_edit(from, start, record_at, to);
        if (best.score / 16 >= best.base_cost)
            return false;
        describe(best.change, from, start, window(from, to));
        // The edit stands for the rest of the search.
        apply(fields_, 0, best.change);
        return true;
    }

    // Where a field put in at index belongs: before the field there, or
    // after the one before it when that one ends its line.
    text_position put_in_place(size_t index, bool at_line_end) const {
        if (index > 0 && (index == fields_.size() || at_line_end)) {
            const field& before = fields_[index - 1];
            return {before.at.line, before.at.column + before.length + 1};
        }
        return index < fields_.size() ? fields_[index].at : text_position{1, 1};
    }

    std::string line_words(const text_position& at) const {
        return usual_ ? " on line " + std::to_string(at.line) : "";
    }

    void describe(const edit& e, size_t from, const replay_state& start, const std::vector<field>& base) {
        std::vector<field> w = base;
        apply(w, from, e);
        size_t local = e.at - from;
        role_sink role(local);
        replay_state state = start;
        replay(w.data(), w.size(), 0, state, usual_, role);
        const record_seen& r = role.seen_record;
        const std::string record = "record " + hex4(r.address);
        auto add = [&](text_position at, std::string text) { result_.slips.push_back({at, std::move(text), {}}); };

        switch (e.kind) {
        case edit_kind::unknown_value:
            if (role.is_block) {
                add(fields_[e.at].at, "the block sum after record " + hex4(role.seen_block.address) +
                                          " is wrong: typed " + hex2(fields_[e.at].value) + ", computed " +
                                          hex2(role.seen_block.block_sum) +
                                          slip_name(slip_rank(fields_[e.at].value, role.seen_block.block_sum)));
            } else if (role.offset == 9 || (role.offset >= 1 && role.offset <= 8)) {
                describe_value_slip(e.at - role.offset, role.offset == 9, role.block_known);
            }
            break;
        case edit_kind::set_value:
            add(fields_[e.at].at, record_words(fields_[e.at].value) + ": the address is typed " +
                                      hex4(fields_[e.at].value) + "; the records around it want " + hex4(e.value) +
                                      slip_name(slip_rank(fields_[e.at].value, e.value)));
            break;
        case edit_kind::remove: {
            const field& f = fields_[e.at];
            bool twice = e.at > 0 && fields_[e.at - 1].value == f.value;
            std::string what = usual_ && (f.flags & FIRST_ON_LINE) != 0 && (f.flags & LAST_ON_LINE) != 0
                                   ? "line " + std::to_string(f.at.line) + " (" + hex2(f.value) + ") is one too many"
                                   : "the field " + format_hex(f.value, 2) + line_words(f.at) + " is one too many";
            add(f.at, what + (twice ? ": typed twice" : "") + line_count_words(e.at));
            break;
        }
        case edit_kind::put_in:
            describe_put_in(e.at, role);
            break;
        case edit_kind::put_in_record:
            add(usual_ ? text_position{fields_[e.at].at.line, 1} : fields_[e.at].at,
                std::string(usual_ ? "a record line is missing before line " + std::to_string(fields_[e.at].at.line)
                                   : "a record is missing before record " + hex4(fields_[e.at].value)) +
                    ": record " + hex4(e.at == 0 ? fields_[0].value - 8 : r.address));
            break;
        case edit_kind::remove_record:
            add(usual_ ? text_position{fields_[e.at].at.line, 1} : fields_[e.at].at,
                std::string(usual_ ? "line " + std::to_string(fields_[e.at].at.line) + ", record " +
                                         hex4(fields_[e.at].value) + ", is typed twice"
                                   : "record " + hex4(fields_[e.at].value) + " is typed twice") +
                    (e.at >= 10 && same_record(e.at - 10, e.at) ? "" : " (or is one too many)"));
            break;
        case edit_kind::swap_records:
            add(usual_ ? text_position{fields_[e.at].at.line, 1} : fields_[e.at].at,
                std::string(usual_ ? "lines " + std::to_string(fields_[e.at].at.line) + " and " +
                                         std::to_string(fields_[e.at + 10].at.line) + " are swapped"
                                   : "two records are swapped") +
                    ": record " + hex4(fields_[e.at + 10].value) + " belongs before record " +
                    hex4(fields_[e.at].value));
            break;
        }
    }

    std::string record_words(uint32_t address) const { return "record " + hex4(address); }

    bool same_record(size_t a, size_t b) const {
        for (size_t k = 0; k < 10; ++k)
            if (fields_[a + k].value != fields_[b + k].value)
                return false;
        return true;
    }

    // " (line 17 has 11 fields)", in the usual layout, for the line of the
    // field at index, when it does not hold a record's ten.
    std::string line_count_words(size_t index) const {
        if (!usual_ || index >= fields_.size())
            return "";
        const uint64_t line = fields_[index].at.line;
        size_t count = 0;
        for (size_t i = index; i > 0 && fields_[i - 1].at.line == line; --i)
            ++count;
        for (size_t i = index; i < fields_.size() && fields_[i].at.line == line; ++i)
            ++count;
        return count > 1 && count != 10
                   ? " (line " + std::to_string(line) + " has " + std::to_string(count) + " fields)"
                   : "";
    }

    void describe_put_in(size_t index, const role_sink& role) {
        const record_seen& r = role.seen_record;
        auto add = [&](text_position at, std::string text) { result_.slips.push_back({at, std::move(text), {}}); };
        const std::string in_line =
            line_count_words(!role.is_block && role.offset == 9 && index > 0 ? index - 1 : index);
        if (role.is_block) {
            text_position at = usual_ && index < fields_.size() ? text_position{fields_[index].at.line, 1}
                                                                : put_in_place(index, false);
            add(at, std::string(usual_ ? "the block-sum line" : "the block sum") + " after record " +
                        hex4(role.seen_block.address) + " is missing: it should be " + hex2(role.seen_block.block_sum));
        } else if (role.offset == 0) {
            add(put_in_place(index, false),
                "the address of a record is missing: it should be " + hex4(r.address) + in_line);
        } else if (role.offset == 9) {
            add(put_in_place(index, true), "the check byte of record " + hex4(r.address) +
                                               " is missing: it should be " + hex2(r.line_sum) + in_line);
        } else {
            size_t first_data = index - role.offset + 1;
            add(fields_[std::min(first_data, fields_.size() - 1)].at,
                "a data byte of record " + hex4(r.address) + " is missing" + in_line + "; its check byte says it was " +
                    hex2(r.solved));
        }
    }

    // A record whose check fails, and whose block sum agrees that a data
    // byte is off, or that the check byte alone is.
    void describe_value_slip(size_t record_at, bool check_first, bool block_checked) {
        const uint32_t address = fields_[record_at].value;
        uint32_t line_sum = ((address >> 8) & 0xFF) + (address & 0xFF);
        for (size_t k = 1; k <= 8; ++k)
            line_sum += fields_[record_at + k].value;
        const field& check = fields_[record_at + 9];
        const uint32_t wanted_change = (check.value - line_sum) & 0xFF; // to be added to one data byte
        struct candidate {
            size_t k;
            int rank;
        };
        std::vector<candidate> candidates;
        for (size_t k = 1; k <= 8; ++k) {
            uint32_t typed = fields_[record_at + k].value & 0xFF;
            int rank = slip_rank(typed, typed + wanted_change);
            if (rank > 0)
                candidates.push_back({k, rank});
        }
        // Swapped digits first: a changed digit fits many bytes, a swap few.
        auto order = [](int rank) { return rank == 2 ? 4 : rank; };
        std::stable_sort(candidates.begin(), candidates.end(),
                         [&](const candidate& a, const candidate& b) { return order(a.rank) > order(b.rank); });
        const std::string record = "record " + hex4(address);
        int check_rank = slip_rank(check.value, line_sum);
        std::string check_text = record + ": the check byte is typed " + hex2(check.value) + ", computed " +
                                 hex2(line_sum) + slip_name(check_rank);
        if (!block_checked) {
            // No block sum to tell: the check byte if it looks like a slip
            // of the computed one, unless two digits of a data byte are
            // swapped, which a changed digit of the check byte cannot mimic.
            bool data_swapped = !candidates.empty() && candidates[0].rank == 2 && check_rank != 2;
            if ((check_rank > 0 && !data_swapped) || candidates.empty()) {
                result_.slips.push_back(
                    {check.at, check_text + "; or a data byte is wrong (no block sum follows to tell which)", {}});
                return;
            }
        } else if (check_first) {
            result_.slips.push_back({check.at, check_text + (record_at == 0 ? "; or else the address" : "")});
            return;
        }
        std::string text = record + " and its block sum are off alike: a data byte is ";
        if (candidates.empty()) {
            // Which byte it is, and so which way it went past 00 or FF, is
            // not known: both ways are said.
            uint32_t up = wanted_change & 0xFF;
            text += amount_text(static_cast<int32_t>(up)) + " or " + amount_text(static_cast<int32_t>(up) - 0x100) +
                    "; no one digit or pair of digits explains it";
            result_.slips.push_back({fields_[record_at + 1].at, text});
            return;
        }
        auto wanted = [&](size_t k) { return (fields_[record_at + k].value + wanted_change) & 0xFF; };
        auto typed = [&](size_t k) { return fields_[record_at + k].value & 0xFF; };
        const size_t k0 = candidates[0].k;
        text += amount_text(static_cast<int32_t>(wanted(k0)) - static_cast<int32_t>(typed(k0))) + ": most likely ";
        for (size_t i = 0; i < candidates.size() && i < 3; ++i) {
            size_t k = candidates[i].k;
            text += (i == 0 ? "" : "; or ") + std::string("data byte ") + std::to_string(k) + ", " + hex2(typed(k)) +
                    " typed for " + hex2(wanted(k)) + slip_name(candidates[i].rank);
        }
        if (!block_checked)
            text += "; or the check byte (no block sum follows to tell)";
        finding slip{fields_[record_at + k0].at, text, {}};
        for (size_t i = 1; i < candidates.size() && i < 3; ++i)
            slip.also.push_back(fields_[record_at + candidates[i].k].at);
        result_.slips.push_back(slip);
    }

    std::string_view dump_;
    explanation& result_;
    std::vector<field> fields_;
    bool usual_ = false;
};

} // namespace

std::vector<int32_t> mismatch_causes(const explanation& result) {
    auto before = [](const text_position& a, const text_position& b) {
        return a.line < b.line || (a.line == b.line && a.column <= b.column);
    };
    std::vector<int32_t> causes;
    for (const mismatch_event& event : result.mismatches) {
        int32_t cause = -1;
        for (size_t i = 0; i < result.slips.size(); ++i) {
            const text_position& at = result.slips[i].at;
            if (result.slips[i].ends_early || !before(at, event.at))
                continue;
            if (cause < 0 || before(result.slips[static_cast<size_t>(cause)].at, at))
                cause = static_cast<int32_t>(i);
        }
        causes.push_back(cause);
    }
    return causes;
}

std::string_view explanation::report_line(const mismatch_event& event) const {
    size_t end = report.find('\n', event.report_at);
    return std::string_view(report).substr(event.report_at, end - event.report_at);
}

std::string mismatch_words(const mismatch_event& event) {
    if (event.block)
        return "block sum after record " + hex4(event.address) + ": typed " + hex2(event.typed) + ", computed " +
               hex2(event.computed);
    return "record " + hex4(event.address) + ": check byte typed " + hex2(event.typed) + ", computed " +
           hex2(event.computed);
}

first_field read_first_field(input_source& input) {
    first_field first;
    auto reader = std::make_unique<field_reader>(input, reader_path::scalar);
    uint32_t value = 0;
    if (reader->start_dump() == field_status::ok && reader->read(value) == field_status::ok && value != END_ADDRESS) {
        first.is_address = true;
        first.address = value;
    }
    return first;
}

bool explain_run(input_source& input, const offset_choice& offset, const first_field& first,
                 const explain_options& options, explanation& result) {
    result = explanation{};
    uint32_t offset_value = offset.value;
    if (!offset.given && first.is_address) {
        offset_value = first.address & 0xFF;
        result.offset_from_address = true;
        result.notes.push_back(
            {{}, "offset " + hex2(offset_value) + ", from the first address " + hex4(first.address)});
    }
    result.offset = offset_value;

    string_sink sink;
    auto reader = std::make_unique<field_reader>(input);
    auto out = std::make_unique<report_writer>(sink);
    run_observer observer(result, options.record_places);
    result.outcome = verify_dump_observed(*reader, start_index_of(offset_value), *out, observer);
    out->flush();
    observer.finish();
    result.report = std::move(sink.text);
    size_t line = 0;
    for (mismatch_event& event : result.mismatches) {
        event.report_at = line;
        line = result.report.find('\n', line) + 1;
    }
    bool offset_right = !offset.given || !result.has_first_address ||
                        start_index_of(offset.value) == start_index_of(result.first_address & 0xFF);
    return result.mismatches.empty() && observer.address_breaks == 0 && offset_right &&
           result.outcome.status == field_status::ok;
}

explanation explain_dump(std::string_view dump, const offset_choice& offset, const explain_options& options) {
    first_field first;
    if (!offset.given) {
        memory_source first_source(dump.data(), dump.size());
        first = read_first_field(first_source);
    }
    explanation result;
    memory_source source(dump.data(), dump.size());
    if (explain_run(source, offset, first, options, result))
        return result;
    analysis(dump, result).run(start_index_of(result.offset), offset);

    if (result.outcome.status == field_status::not_a_number && result.outcome.found_size > 0) {
        char digit = look_alike_digit(result.outcome.found[0]);
        if (digit != 0)
            result.slips.push_back({result.outcome.where, std::string("'") +
                                                              static_cast<char>(result.outcome.found[0]) +
                                                              "' is no hexadecimal digit: the digit " + digit + "?"});
    }
    return result;
}

} // namespace dumpcheck

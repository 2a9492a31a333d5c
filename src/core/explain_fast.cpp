// The explainer's first look and fast runs (explain_fast.h). Kept apart from
// the whole analysis, so that each is compiled with its loops inlined.
#include "explain_fast.h"

#include <memory>

#include "block_check.h"
#include "explain_words.h"
#include "laid_out_block.h"
#include "slip_search.h"
#include "verify_loop.h"

namespace dumpcheck::fast {

namespace {

// The fields at the head of a dump, as the reader would read them: up to
// `most` bytes and `count` fields, or to the closing field or a word that is
// no number; each field's line (counted from the head's first) with its
// value and size, which is all that a search weighs.
struct head_fields {
    std::vector<search::typed_field> fields;
    bool closed = false;
    uint32_t looked = 0; // bytes looked at
};

head_fields read_head(field_reader& reader, uint32_t most, size_t count) {
    std::vector<uint8_t> head(most);
    head_fields got;
    // A little more at a time, so that a dump on a pipe or a terminal that
    // has ended at its closing field is not kept waiting for more: each
    // round waits for one byte more than the last had, and takes what has
    // come with it.
    for (uint32_t want = 1;;) {
        uint32_t size = reader.look_ahead(head.data(), want);
        const bool at_end = size < want;
        if (!at_end)
            size = reader.look_ahead(head.data(), std::min(most, std::max(size, reader.buffered())));
        std::string_view text(reinterpret_cast<const char*>(head.data()), size);
        const bool marked = text.substr(0, 3) == "\xEF\xBB\xBF";
        if (marked)
            text.remove_prefix(3);
        got.fields.clear();
        got.closed = false;
        bool stopped = false;
        size_t at = 0;
        size_t seen = 0; // the bytes that what was found depends on
        uint64_t line = 1;
        while (at < text.size() && got.fields.size() < count && !got.closed) {
            for (; at < text.size() && is_white_space(static_cast<uint8_t>(text[at])); ++at)
                line += text[at] == '\n' ? 1u : 0u;
            size_t end = at;
            while (end < text.size() && !is_white_space(static_cast<uint8_t>(text[end])))
                ++end;
            seen = std::min(text.size(), end + 1); // the byte that ends the word too
            // The last word may be cut short by the end of what was read.
            if (end == text.size() && !at_end)
                break; // a word cut short: read on
            uint32_t value;
            if (end == at || !parse_hex_field(text.substr(at, end - at), value)) {
                stopped = end != at;
                break;
            }
            search::typed_field& f = got.fields.emplace_back();
            f.value = value;
            f.size = static_cast<uint32_t>(end - at);
            f.at = {line, 1};
            got.closed = value == END_ADDRESS;
            at = end;
        }
        if (at_end || size >= most || got.fields.size() >= count || got.closed || stopped) {
            got.looked = at_end || at >= text.size() ? size : static_cast<uint32_t>(seen + (marked ? 3 : 0));
            return got;
        }
        want = size + 1;
    }
}

class no_listener final : public search::slip_listener {
  public:
    void slip(const search::slip_event&) override {}
};

// The cost of the alignment whose first record is `first` over the head's
// fields, as the analysis weighs it.
int64_t alignment_cost(const head_fields& head, uint32_t first) {
    no_listener nowhere;
    search::slip_search alignment(start_index_of(first & 0xFF), first, nowhere);
    for (const search::typed_field& f : head.fields)
        alignment.add(f.value, f.size, f.at);
    if (head.fields.size() < WEIGHED_FIELDS)
        alignment.finish(head.closed);
    return alignment.cost();
}

} // namespace

bool peek_first_address(field_reader& reader, uint32_t& first, uint32_t& base, bool weigh, uint64_t* looked_to) {
    // The look begins at the first field, however many blank lines or
    // blanks come before it.
    reader.skip_white_space();
    uint64_t from = 0, line = 0, line_start = 0;
    reader.place(from, line, line_start);
    constexpr size_t FIELDS = 82; // the first 8 records and a little
    const head_fields head = read_head(reader, PEEK_BYTES, FIELDS);
    if (looked_to != nullptr)
        *looked_to = from + head.looked;
    const std::vector<search::typed_field>& fields = head.fields;
    auto value = [&](size_t k) { return fields[k].value; };
    if (fields.empty() || value(0) == END_ADDRESS)
        return false;
    first = base = value(0);
    // Each later record's address, where it stands in step or a field off,
    // votes for the first address it implies; the first field votes too.
    auto votes_for = [&](uint32_t candidate) {
        uint32_t votes = candidate == value(0) ? 1 : 0;
        for (size_t j = 1; j < 9; ++j) {
            bool vote = false;
            for (size_t k : {10 * j - 1, 10 * j, 10 * j + 1})
                vote = vote || (k < fields.size() && ((value(k) - 8 * static_cast<uint32_t>(j)) & 0xFFFF) == candidate);
            votes += vote ? 1 : 0;
        }
        return votes;
    };
    uint32_t best_votes = votes_for(value(0));
    for (size_t k = 9; k < fields.size(); ++k) {
        const uint32_t j = static_cast<uint32_t>((k + 1) / 10);
        const uint32_t candidate = (value(k) - 8 * j) & 0xFFFF;
        const uint32_t votes = votes_for(candidate);
        if (votes > best_votes + 1) {
            best_votes = votes;
            base = candidate;
        }
    }
    // The votes cannot tell a first address typed wrong from a record line
    // typed twice or left out among the first few, after which the records
    // imply another first address. Where the two begin the first block at
    // different records, the offset taken decides every report line, so
    // they are weighed here as the analysis would, on its first blocks: the
    // first field unless the other explains them at less cost.
    if (weigh && base != first && start_index_of(base & 0xFF) != start_index_of(first & 0xFF)) {
        const head_fields more = read_head(reader, WEIGHED_BYTES, WEIGHED_FIELDS);
        if (looked_to != nullptr)
            *looked_to = from + std::max(head.looked, more.looked);
        if (alignment_cost(more, first) <= alignment_cost(more, base))
            base = first;
    }
    return true;
}

std::vector<finding> end_findings(const dump_outcome& outcome, std::string_view read_error_text) {
    std::vector<finding> found;
    finding look_alike;
    if (words::look_alike_finding(outcome, look_alike))
        found.push_back(std::move(look_alike));
    if (outcome.status != field_status::ok)
        found.push_back(words::stop_finding(outcome, read_error_text));
    return found;
}

std::string read_error_words(const dump_outcome& outcome, const explain_options& options) {
    return outcome.status == field_status::read_error && options.read_error_text != nullptr
               ? options.read_error_text(options.read_error_context)
               : std::string();
}

namespace {

// Blocks between the places a run keeps for the analysis to leap to, at
// least: the analysis reads about this many blocks more than it must. A
// place is kept at a block's end near the start of a tokenizer's batch,
// where the walk that finds it is short.
constexpr uint64_t BLOCKS_BETWEEN_PLACES = 64;
constexpr uint32_t MOST_FIELDS_INTO_BATCH = BLOCK_FIELDS;

// Where the analysis may leap to, as a fast run finds it: the stretches of
// clean blocks, each with the last two places kept in it, since the last
// may be the end of the block that does not check. Apart from the run's
// counts, so that they stay in registers.
struct leap_map {
    leaps_found* found;
    const detail::loop_leg* leg; // watched for fields of the closing field's value
    leap_place places[2];
    uint64_t stretch_first = 0; // blocks before the stretch
    uint64_t faults_seen = 0;
    uint64_t next_place = BLOCKS_BETWEEN_PLACES;
    // The stretch of blocks of many faults, where one is being read.
    bool in_faulty = false;
    uint64_t faulty_first = 0, checks_seen = 0, breaks_seen = 0;
    // Whether the run stops at the second block of such a stretch (see
    // OPEN_END), and whether it has stopped (once a stretch: going on, it
    // is past that block).
    bool may_pause = false, paused = false;

    [[gnu::noinline]] void keep_place(const field_reader& reader, uint64_t blocks, uint32_t last_address) {
        if (leg->misread.seen || reader.batch_fields_taken() > MOST_FIELDS_INTO_BATCH)
            return;
        next_place = blocks + BLOCKS_BETWEEN_PLACES;
        places[0] = places[1];
        leap_place& p = places[1];
        reader.place_after_field(p.offset, p.line, p.line_start);
        p.blocks = blocks;
        p.last_address = last_address;
    }
    // After each block: the records that did not check and the address
    // breaks so far, and the faults in all (those and the block sums).
    [[gnu::noinline]] void block_done(uint64_t blocks, uint64_t faults, uint64_t checks, uint64_t breaks) {
        const bool many = of_many_faults(checks - checks_seen, breaks == breaks_seen);
        checks_seen = checks;
        breaks_seen = breaks;
        if (many && !in_faulty)
            faulty_first = blocks - 1;
        else if (!many && in_faulty)
            end_faulty(blocks - 1);
        if (many && in_faulty && blocks - 1 == faulty_first + 1 && may_pause && found->faulty.size() < MOST_LEAPS) {
            found->faulty.push_back({faulty_first, OPEN_END});
            paused = true;
        }
        in_faulty = many;
        if (faults == faults_seen)
            return;
        end_stretch(blocks - 1);
        faults_seen = faults;
        stretch_first = blocks;
    }
    // The stretch of many faults ends before block `end`: all but its last
    // block, whose last record the block after may not follow.
    [[gnu::noinline]] void end_faulty(uint64_t end) {
        if (end > faulty_first + 1 && found->faulty.size() < MOST_LEAPS)
            found->faulty.push_back({faulty_first, end - 1});
    }
    // At the end of the run.
    void finish(uint64_t blocks, bool clean) {
        if (!clean)
            end_stretch(blocks); // a fault after the last whole block leaves them clean
        if (in_faulty)
            end_faulty(blocks);
    }
    // The stretch ends before block `end` (0-based): its last place with a
    // whole block of it after, and two before, one that the analysis reads
    // to leap from.
    [[gnu::noinline]] void end_stretch(uint64_t end) {
        for (int k = 1; k >= 0; --k) {
            const leap_place& p = places[k];
            if (p.blocks >= stretch_first + 2 && p.blocks < end) {
                if (found->places.size() < MOST_LEAPS) {
                    found->places.push_back(p);
                    found->places.back().first_block = stretch_first;
                }
                return;
            }
        }
    }
};

// The tool's own run with nothing but what tells a clean dump; it ends at
// the block of the first mismatch or address that does not follow on, since
// the whole analysis reads the dump then anyway, unless it maps where the
// analysis may leap to. COUNT_CLOSING: count the fields that have the
// closing field's value as well.
template <bool COUNT_CLOSING = false> struct clean_watch {
    uint64_t records = 0, blocks = 0, mismatches = 0, breaks = 0, in_block = 0;
    uint64_t check_mismatches = 0; // of the mismatches, records'
    uint64_t closing_values = 0;
    uint32_t previous = 0;
    leap_map* map = nullptr;                       // where given, the run reads the whole dump
    static constexpr bool TAKES_MISMATCHES = true; // counts them, and wants no line
    // Where not 0, the blocks the loop reads before it stops (and sets
    // stopped), for a run that takes the blocks after whole.
    uint64_t blocks_left = 0;
    bool stopped = false;
    bool done() {
        if (map == nullptr) {
            if (answered())
                return true;
        } else {
            map->block_done(blocks, mismatches + breaks, check_mismatches, breaks);
        }
        stopped = (blocks_left != 0 && --blocks_left == 0) || (map != nullptr && map->paused);
        return stopped;
    }
    // A run that maps nothing knows all it wants at the first fault.
    bool answered() const { return map == nullptr && (mismatches != 0 || breaks != 0); }
    // A whole block laid out alike, taken at once: what the calls above
    // count of its fields, and the place kept after it where one is due;
    // reader stands after the block.
    void take(const laid_out_block& b, field_reader& reader) {
        uint32_t block_sum = 0;
        for (uint32_t r = 0; r < static_cast<uint32_t>(BLOCK_RECORDS); ++r) {
            const uint32_t address = b.address(r);
            if (records > 0 && !follows_on(address, previous))
                ++breaks;
            previous = address;
            ++records;
            block_sum += b.data_sums[r];
            if (!sums_agree(b.line_sum(r), b.check(r))) {
                ++mismatches;
                ++check_mismatches;
            }
        }
        ++blocks;
        in_block = 0;
        mismatches += sums_agree(block_sum, b.block_sum) ? 0u : 1u;
        if (map != nullptr && blocks >= map->next_place)
            map->keep_place(reader, blocks, previous);
    }
    template <class Reader> void field_read(Reader&, uint32_t value) {
        if constexpr (COUNT_CLOSING)
            closing_values += value == END_ADDRESS ? 1 : 0;
    }
    template <class Reader> void record_started(Reader&, uint32_t address) {
        if (records > 0 && !follows_on(address, previous))
            ++breaks;
        previous = address;
    }
    template <class Reader> void sum_checked(Reader& reader, field_role role, uint32_t, uint32_t, uint32_t) {
        if (role == field_role::check) {
            ++records;
            ++in_block;
        } else {
            ++blocks;
            in_block = 0;
            if (map != nullptr && blocks >= map->next_place) [[unlikely]]
                map->keep_place(reader.synced(), blocks, previous);
        }
    }
    template <class Reader> void sum_mismatch(Reader&, field_role role, uint32_t, uint32_t, uint32_t) {
        ++mismatches;
        check_mismatches += role == field_role::check ? 1 : 0;
    }
};

template <bool COUNT_CLOSING> bool checks_clean(const dump_outcome& outcome, const clean_watch<COUNT_CLOSING>& watch) {
    return outcome.status == field_status::ok && watch.mismatches == 0 && watch.breaks == 0;
}

// The block at the reader's place, where it is laid out alike, counted by
// watch and the reader moved past it.
template <bool COUNT_CLOSING>
bool take_laid_out(field_reader& reader, laid_out_reader read, laid_out_block& block,
                   clean_watch<COUNT_CLOSING>& watch) {
    keep_blocks_ahead(reader);
    laid_out_start at;
    if (!read_laid_out_at(reader, read, block, at))
        return false;
    skip_laid_out(reader, block, at);
    watch.take(block, reader);
    watch.done();
    return true;
}

// The clean run, which maps where the analysis may leap to where asked. On
// a path that reads blocks laid out alike whole (by_layout), it takes each
// such block at once, and reads the others (and the first, which may be
// short) on the tokenizer, a stretch of them after each that it cannot
// take, twice as long each time in a row. Kept whole where it maps, so
// that it can stop at a stretch of many faults and go on later.
template <bool COUNT_CLOSING> struct clean_runner {
    clean_runner(field_reader& fields, int32_t start_index, clean_watch<COUNT_CLOSING>& counts, leaps_found* leaps,
                 laid_out_reader layout)
        : reader(fields), watch(counts), by_layout(layout),
          report(std::make_unique<report_writer>(nothing)), leg{static_cast<uint32_t>(start_index)}, map{leaps,
                                                                                                         &leg,
                                                                                                         {}} {
        if (leaps != nullptr) {
            *leaps = {};
            leaps->start_index = start_index;
            watch.map = &map;
            map.may_pause = by_layout != nullptr;
        }
        if (by_layout != nullptr)
            block = std::make_unique<laid_out_block>();
    }
    // To the dump's end, or to where the map stops (map.paused).
    dump_outcome go() {
        dump_outcome outcome;
        if (by_layout == nullptr) {
            outcome = verify_dump_observed(reader, leg, *report, watch);
        } else {
            // Twice as many each time: a dump laid out otherwise is read on
            // the tokenizer with a few tries in all, and its handover policy
            // (verify_dump_observed()) starts again only as often.
            for (;;) {
                watch.blocks_left = apart;
                outcome = verify_dump_observed(reader, leg, *report, watch);
                if (!watch.stopped)
                    break;
                watch.stopped = false;
                leg.line_index = 0; // after a block sum
                // Once answered, the loop above ends at the next block sum.
                bool taken = false;
                while (!watch.answered() && !map.paused && take_laid_out(reader, by_layout, *block, watch))
                    taken = true;
                watch.stopped = false;
                apart = taken ? 1 : 2 * apart;
                if (map.paused)
                    return outcome;
            }
            watch.blocks_left = 0;
        }
        if (watch.map != nullptr) {
            map.finish(watch.blocks, checks_clean(outcome, watch));
            watch.map = nullptr;
        }
        return outcome;
    }
    // On from the analysis' place, past the run's own (map_rest::resume()):
    // the counts as they would stand there, a stretch of clean blocks
    // begun after it.
    void move_to(uint64_t offset, uint64_t line, uint64_t line_start, uint64_t blocks, uint32_t last_address) {
        reader.skip_to(offset, line, line_start);
        watch.blocks = blocks;
        watch.records = blocks * BLOCK_RECORDS; // whether any, for the breaks
        watch.in_block = 0;
        watch.previous = last_address;
        map.places[0] = map.places[1] = {};
        map.stretch_first = blocks;
        map.faults_seen = watch.mismatches + watch.breaks;
        map.next_place = blocks + BLOCKS_BETWEEN_PLACES;
        map.in_faulty = false;
        map.checks_seen = watch.check_mismatches;
        map.breaks_seen = watch.breaks;
        leg = detail::loop_leg{0};
        leg.at_start = false;
        apart = 1;
    }

    field_reader& reader;
    clean_watch<COUNT_CLOSING>& watch;
    laid_out_reader by_layout;
    null_sink nothing;
    std::unique_ptr<report_writer> report;
    detail::loop_leg leg;
    leap_map map;
    std::unique_ptr<laid_out_block> block;
    uint64_t apart = 1;
};

// The clean run alone, mapping nothing.
template <bool COUNT_CLOSING>
dump_outcome clean_run(field_reader& reader, int32_t start_index, clean_watch<COUNT_CLOSING>& watch,
                       laid_out_reader by_layout) {
    clean_runner<COUNT_CLOSING> run(reader, start_index, watch, nullptr, by_layout);
    return run.go();
}

// The mapping run, kept where it stopped at a stretch of many faults.
class paused_run final : public map_rest {
  public:
    paused_run(std::unique_ptr<field_reader> fields, int32_t start_index, leaps_found& leaps, laid_out_reader layout)
        : reader_(std::move(fields)), leaps_(leaps), run_(*reader_, start_index, watch_, &leaps, layout) {}
    dump_outcome go() { return run_.go(); }
    bool paused() const { return run_.map.paused; }
    const clean_watch<>& counts() const { return watch_; }
    void resume(uint64_t offset, uint64_t line, uint64_t line_start, uint64_t blocks, uint32_t last_address) override {
        if (!leaps_.open())
            return;
        leaps_.faulty.pop_back();
        run_.map.paused = false;
        uint64_t own = 0, own_line = 0, own_line_start = 0;
        reader_->place_after_field(own, own_line, own_line_start);
        if (offset > own)
            run_.move_to(offset, line, line_start, blocks, last_address);
        run_.go();
    }

  private:
    std::unique_ptr<field_reader> reader_;
    leaps_found& leaps_;
    clean_watch<> watch_;
    clean_runner<false> run_;
};

// The tool's own run with the typed offset, over a dump that checks clean
// with its first address's offset: the whole analysis would find the offset
// wrong and nothing else, so its findings are made here from the report
// lines alone, in the same order: the offset's first, each report line as
// it comes, then how the run stopped.
struct typed_offset_run {
    typed_offset_run(finding_sink& sink, const offset_choice& typed, uint32_t first, bool places)
        : out(sink), offset(typed), first_address(first), record_places(places) {}
    static constexpr bool TAKES_MISMATCHES = true; // each becomes a finding, its line made again
    finding_sink& out;
    const offset_choice& offset;
    uint32_t first_address;
    bool record_places;
    clean_watch<> counts;
    bool offset_named = false;
    text_position first_at{1, 1};
    text_position record_at{};
    // Where the verifier's loop stops for the blocks after to be taken
    // whole (typed_blocks): at the first record's end after a block's end
    // (as the first address lays the dump out), which is kept. The fields
    // left before the next such end are counted down, from the first
    // block's (UINT64_MAX: no end is kept); the first field is counted
    // apart, for its place. Where no block could be taken, as many ends are
    // passed as the last time, and twice as many again.
    uint64_t first_block_fields = UINT64_MAX;
    uint64_t to_block_end = 1;
    bool first_read = false;
    uint64_t ends_to_pass = 0, ends_apart = 0;
    laid_out_start block_end{};
    bool end_kept = false;
    bool stopped = false;

    void name_offset() {
        if (offset_named)
            return;
        offset_named = true;
        out.add(words::offset_finding(offset, first_address & 0xFF, first_address, first_at));
    }
    template <class Reader> void field_read(Reader& reader, uint32_t) {
        if (--to_block_end == 0) [[unlikely]]
            first_or_block_end(reader);
    }
    template <class Reader> [[gnu::noinline]] void first_or_block_end(Reader& reader) {
        if (!first_read) {
            first_read = true;
            first_at = reader.field_position();
            to_block_end = first_block_fields - 1;
            return;
        }
        to_block_end = BLOCK_FIELDS;
        if (ends_to_pass != 0) {
            --ends_to_pass;
            return;
        }
        reader.synced().place_after_field(block_end.offset, block_end.line, block_end.line_start);
        end_kept = true;
    }
    // The fields read since the end kept, of the block after it.
    uint32_t fields_past_end() const { return static_cast<uint32_t>(BLOCK_FIELDS - to_block_end); }
    // After blocks taken from the kept end, or none, the loop going on at
    // field `at` of the last (BLOCK_FIELDS: at the next one's start).
    void blocks_taken(bool any, uint32_t at) {
        ends_apart = any ? 0 : std::max<uint64_t>(1, 2 * ends_apart);
        ends_to_pass = ends_apart;
        end_kept = false;
        to_block_end = at == BLOCK_FIELDS ? BLOCK_FIELDS : BLOCK_FIELDS - at;
    }
    template <class Reader> void record_started(Reader& reader, uint32_t address) {
        if (record_places)
            record_at = reader.field_position();
        counts.record_started(reader, address);
    }
    template <class Reader>
    void sum_checked(Reader& reader, field_role role, uint32_t address, uint32_t sum, uint32_t field) {
        counts.sum_checked(reader, role, address, sum, field);
    }
    template <class Reader>
    void sum_mismatch(Reader& reader, field_role role, uint32_t address, uint32_t sum, uint32_t field) {
        ++counts.mismatches;
        name_offset();
        const mismatch_parts parts = mismatch_of(role, address, sum, field);
        const text_position at = reader.field_position();
        out.add_mismatch(parts, at, parts.block || !record_places ? at : record_at, 0);
    }
    bool record_done() {
        stopped = end_kept;
        return stopped;
    }
};

// Where the typed run stands among a record's fields: how many it has of
// the record, or that a block sum comes next.
struct typed_phase {
    uint32_t in_record = 0;
    uint32_t line_index = 0;
    bool at_block_sum = false;
    bool at_record_end() const { return in_record == 0 && !at_block_sum; }
    void step() {
        if (at_block_sum) {
            at_block_sum = false;
            line_index = 0;
        } else if (++in_record == static_cast<uint32_t>(RECORD_FIELDS)) {
            in_record = 0;
            at_block_sum = ++line_index == static_cast<uint32_t>(BLOCK_RECORDS);
        }
    }
};

// The typed run over blocks laid out alike, each taken whole: their
// fields' values and places come from the block's layout, with no field
// cut and no line feed counted. It goes on from a record's end (the leg),
// the reader's place, a few fields into a block whose start the run kept
// and whose bytes the reader's buffer still holds, and hands the dump back
// to the verifier's loop at the last record's end before a block that it
// cannot take (one laid out otherwise, one past the bytes the buffer
// holds, or the dump's end), the reader moved there. It meets no field of
// the closing field's value: a block laid out alike holds none.
class typed_blocks {
  public:
    typed_blocks(typed_offset_run& run, laid_out_reader read) : run_(run), read_(read) {}
    uint64_t taken() const { return taken_; }

    // From field `from` of the block that begins at start, the bytes of
    // which the reader's buffer still holds: whether it took any field,
    // and in from the field of the last block that the loop goes on at.
    [[gnu::noinline]] bool go(field_reader& reader, detail::loop_leg& leg, const laid_out_start& start,
                              uint32_t& from) {
        laid_out_start at[2] = {start, {}};
        uint32_t current = 0;
        if (!read_laid_out_from(reader, read_, at[0], blocks_[0]))
            return false;
        const uint64_t taken_before = taken_;
        phase_ = {0, leg.line_index, false};
        block_sum_ = leg.block_sum;
        address_ = leg.address;
        for (;;) {
            const laid_out_block& block = blocks_[current];
            keep_blocks_ahead(reader);
            const bool next =
                read_laid_out_after(reader, read_, block, at[current], blocks_[current ^ 1], at[current ^ 1]);
            const uint32_t count = next ? BLOCK_FIELDS : last_record_end(from);
            take(reader, block, at[current], from, count);
            from = next ? 0 : count;
            if (!next) {
                if (count == BLOCK_FIELDS) {
                    skip_laid_out(reader, block, at[current]);
                } else {
                    laid_out_places places(block, at[current]);
                    places.at(count / FIELDS, count % FIELDS);
                    uint64_t offset, line, line_start;
                    places.field_start(offset, line, line_start);
                    reader.skip_to(offset, line, line_start);
                }
                leg.line_index = phase_.line_index;
                leg.block_sum = block_sum_;
                leg.address = address_;
                return taken_ != taken_before;
            }
            skip_laid_out(reader, block, at[current]);
            current ^= 1;
        }
    }

  private:
    static constexpr uint32_t FIELDS = RECORD_FIELDS;

    // The place of a block's field, for the run's calls, which ask it of
    // the field just taken.
    struct field_place {
        laid_out_places& places;
        field_reader& reader;
        text_position field_position() const { return places.field_position(); }
        field_reader& synced() const { return reader; }
    };

    // Of the block's fields, how many lead up to its last record's end,
    // from field `from` on, which begins a record.
    uint32_t last_record_end(uint32_t from) const {
        typed_phase phase = phase_;
        uint32_t end = from;
        for (uint32_t k = from + 1; k <= BLOCK_FIELDS; ++k) {
            phase.step();
            if (phase.at_record_end())
                end = k;
        }
        return end;
    }

    // The block's fields from `from` up to count, through the same calls of
    // the run as the verifier's loop makes: field by field where a record
    // straddles a block's end or a block sum comes, a record at once
    // elsewhere.
    void take(field_reader& reader, const laid_out_block& block, const laid_out_start& at, uint32_t from,
              uint32_t count) {
        uint32_t values[BLOCK_FIELDS];
        for (uint32_t r = 0; r < static_cast<uint32_t>(BLOCK_RECORDS); ++r) {
            uint32_t* v = values + FIELDS * r;
            v[0] = block.address(r);
            for (uint32_t i = 1; i < FIELDS - 1; ++i)
                v[i] = block.records[r][i - 1];
            v[FIELDS - 1] = block.check(r);
        }
        values[BLOCK_FIELDS - 1] = block.block_sum;
        laid_out_places places(block, at);
        const field_place place{places, reader};
        uint32_t q = from;
        for (; q < count && !phase_.at_record_end(); ++q) {
            places.at(q / FIELDS, q % FIELDS);
            take_field(values[q], place);
        }
        // Whole records from a record's end, the run's state in registers
        // (the run's calls may write anything as far as the compiler knows).
        uint32_t line_index = phase_.line_index, block_sum = block_sum_, address = address_;
        bool sum_next = false;
        while (count - q >= FIELDS) {
            const uint32_t* v = values + q;
            address = v[0];
            places.at(q / FIELDS, q % FIELDS);
            run_.record_started(place, address);
            uint32_t data_sum = 0;
            for (uint32_t i = 1; i < FIELDS - 1; ++i)
                data_sum += v[i];
            block_sum += data_sum;
            places.at((q + FIELDS - 1) / FIELDS, (q + FIELDS - 1) % FIELDS);
            check(field_role::check, address, address_sum(address) + data_sum, v[FIELDS - 1], place);
            q += FIELDS;
            if (++line_index == static_cast<uint32_t>(BLOCK_RECORDS)) {
                if (q == count) {
                    sum_next = true;
                    break;
                }
                places.at(q / FIELDS, q % FIELDS);
                check(field_role::block_sum, address, block_sum, values[q], place);
                line_index = block_sum = 0;
                ++q;
            }
        }
        phase_ = {0, line_index, sum_next};
        block_sum_ = block_sum;
        address_ = address;
        for (; q < count; ++q) {
            places.at(q / FIELDS, q % FIELDS);
            take_field(values[q], place);
        }
        if (count != from)
            ++taken_;
    }

    void take_field(uint32_t value, const field_place& place) {
        if (phase_.at_block_sum) {
            check(field_role::block_sum, address_, block_sum_, value, place);
            block_sum_ = 0;
        } else if (phase_.in_record == 0) {
            address_ = value;
            data_sum_ = 0;
            run_.record_started(place, address_);
        } else if (phase_.in_record < FIELDS - 1) {
            data_sum_ += value;
        } else {
            block_sum_ += data_sum_;
            check(field_role::check, address_, address_sum(address_) + data_sum_, value, place);
        }
        phase_.step();
    }

    void check(field_role role, uint32_t address, uint32_t sum, uint32_t field, const field_place& place) {
        run_.sum_checked(place, role, address, sum, field);
        if (!sums_agree(sum, field))
            run_.sum_mismatch(place, role, address, sum, field);
    }

    typed_offset_run& run_;
    laid_out_reader read_;
    laid_out_block blocks_[2];
    typed_phase phase_;
    uint32_t block_sum_ = 0, address_ = 0, data_sum_ = 0;
    uint64_t taken_ = 0;
};

// What the tool's fast run found before the dump is read again, or
// instead: the first field, and the offset the run was made with.
struct first_look {
    bool has_first = false;
    uint32_t first_address = 0;
    uint32_t base = 0; // the first address as the records after it tell
    uint32_t used = 0; // the offset, typed or taken from the address
};

// A fast run's summary, and, for a dump it found clean, the note on the
// offset.
void settle_fast_run(const first_look& look, const offset_choice& offset, const dump_outcome& outcome,
                     const clean_watch<>& watch, finding_sink& out, explain_summary& summary) {
    summary.outcome = outcome;
    summary.offset = look.used;
    summary.offset_from_address = !offset.given && look.has_first;
    summary.has_first_address = look.has_first;
    summary.first_address = look.first_address;
    summary.records = watch.records;
    summary.blocks = watch.blocks + (watch.in_block > 0 ? 1 : 0);
    summary.mismatches = watch.mismatches;
    summary.clean = checks_clean(outcome, watch);
    if (!summary.clean)
        return;
    if (summary.offset_from_address)
        out.add(words::offset_taken_note(look.used, look.base));
    else if (look.has_first && start_index_of(look.used) != start_index_of(look.base & 0xFF))
        out.add(words::offset_kept_note(offset.text, look.base, true));
}

// An offset typed that disagrees with a first address that the records
// after it bear out (a new user's commonest slip): a dump that checks clean
// with the address's offset is settled by the tool's fast runs alone, on a
// dump of any size, since the whole analysis would find the offset wrong
// and nothing else. Returns false, with reader's input read, when the dump
// must be read again. Out of line, so that the clean run's loop beside it
// is still inlined (with it, it cost a tenth more).
[[gnu::noinline]] bool explain_wrong_offset(field_reader& reader, input_source& again, const first_look& look,
                                            const offset_choice& offset, const explain_options& options,
                                            finding_sink& out, explain_summary& summary) {
    null_sink nothing;
    auto report = std::make_unique<report_writer>(nothing);
    // The typed run then reads the same fields as this one: none but the
    // closing one has its value, so it stops there (closed, or short of a
    // field), and none follows it. It maps no leaps: the analysis reports
    // the typed offset's report lines, which the leaps would leave out.
    clean_watch<true> watch;
    uint32_t after = 0;
    if (!checks_clean(clean_run(reader, start_index_of(look.base & 0xFF), watch, laid_out_reader_for(options.path)),
                      watch) ||
        watch.closing_values != 1 || reader.read(after) != field_status::end_of_input)
        return false;
    auto typed_reader = std::make_unique<field_reader>(again, options.path);
    typed_offset_run run(out, offset, look.first_address, options.record_places);
    // On a path that takes blocks laid out alike whole, the loop stops at
    // the first record's end after a block's end (as the first address lays
    // the dump out), for the blocks from there to be taken whole.
    const laid_out_reader by_layout = laid_out_reader_for(options.path);
    std::unique_ptr<typed_blocks> blocks;
    if (by_layout != nullptr) {
        blocks = std::make_unique<typed_blocks>(run, by_layout);
        run.first_block_fields =
            static_cast<uint64_t>(RECORD_FIELDS * (BLOCK_RECORDS - start_index_of(look.base & 0xFF)) + 1);
    }
    detail::loop_leg leg{static_cast<uint32_t>(start_index_of(look.used))};
    dump_outcome typed;
    for (;;) {
        typed = verify_dump_observed(*typed_reader, leg, *report, run);
        if (!run.stopped)
            break;
        run.stopped = false;
        uint32_t at = run.fields_past_end();
        const bool any = blocks->go(*typed_reader, leg, run.block_end, at);
        run.blocks_taken(any, at);
    }
    settle_fast_run(look, offset, typed, run.counts, out, summary);
    if (blocks != nullptr)
        summary.blocks_by_layout = blocks->taken();
    if (summary.clean)
        return true;
    run.name_offset();
    summary.slips = 1;
    for (const finding& f : end_findings(typed, read_error_words(typed, options)))
        out.add(f);
    return true;
}

} // namespace

bool settled_by_fast_runs(input_source& input, input_source& again, const offset_choice& offset,
                          const explain_options& options, finding_sink& out, explain_summary& summary,
                          leaps_found* leaps) {
    // A clean dump is settled by the tool's own fast run.
    auto reader = std::make_unique<field_reader>(input, options.path);
    first_look look;
    look.has_first = peek_first_address(*reader, look.first_address, look.base, !offset.given);
    look.used = offset.given ? offset.value : look.has_first ? look.base & 0xFF : 0;
    if (offset.given && look.has_first && look.base == look.first_address &&
        start_index_of(look.used) != start_index_of(look.base & 0xFF))
        return explain_wrong_offset(*reader, again, look, offset, options, out, summary);
    if (leaps != nullptr) {
        // The mapping run, which may stop at a stretch of many faults (the
        // dump is then not clean) for the analysis to go on with.
        auto run = std::make_shared<paused_run>(std::move(reader), start_index_of(look.used), *leaps,
                                                laid_out_reader_for(options.path));
        const dump_outcome outcome = run->go();
        if (run->paused()) {
            leaps->rest = run;
            return false;
        }
        if (!checks_clean(outcome, run->counts()))
            return false;
        settle_fast_run(look, offset, outcome, run->counts(), out, summary);
        return true;
    }
    clean_watch<> watch;
    const dump_outcome outcome =
        clean_run(*reader, start_index_of(look.used), watch, laid_out_reader_for(options.path));
    if (!checks_clean(outcome, watch))
        return false;
    settle_fast_run(look, offset, outcome, watch, out, summary);
    return true;
}

} // namespace dumpcheck::fast

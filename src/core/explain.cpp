// The analysis' driver: the tool's own run over the dump, whose fields
// feed the slip search (but for stretches of clean blocks that a fast run
// found, which it leaps over), whose report lines become mismatch findings,
// and whose end becomes a stop. Two searches run side by side while the
// typed offset disagrees with the first address, one for each, until the
// block sums have said which is right. Findings leave in the order of the
// text.
#include "explain.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <memory>

#include "block_check.h"
#include "explain_fast.h"
#include "explain_words.h"
#include "laid_out_block.h"
#include "ring_buffer.h"
#include "slip_cost.h"
#include "slip_search.h"
#include "verify_loop.h"

namespace dumpcheck {

using fast::end_findings;
using fast::follows_on;
using fast::peek_first_address;
using fast::read_error_words;

namespace {

using search::slip_event;
using search::slip_search;

// Fields that the searches all read before one of them is chosen, unless
// the dump ends first: about two blocks.
constexpr uint64_t FIELDS_TO_CHOOSE = fast::WEIGHED_FIELDS;

// Slips from one search, kept until that search is chosen.
struct queued_listener final : search::slip_listener {
    std::deque<slip_event> queued;
    search::slip_listener* forward = nullptr;
    void slip(const slip_event& event) override {
        if (forward != nullptr)
            forward->slip(event);
        else
            queued.push_back(event);
    }
};

// A report line waiting for the slips before it, as data: the finding is
// made only as it leaves.
struct queued_mismatch {
    uint64_t index;
    mismatch_parts parts;
    text_position at, record_at;
};

// What the driver has read and holds, in plain values, copied whole where
// the analysis keeps its place.
struct driver_progress {
    uint32_t base_ = 0;
    bool kept_typed_offset_ = false;
    uint64_t fields_ = 0;
    text_position first_at_{1, 1};
    ring_buffer<queued_mismatch> mismatches_;
    uint64_t first_waiting_ = UINT64_MAX; // the index of the first of them, UINT64_MAX for none
    text_position record_at_{};
    text_position last_at_{}; // the field just read, which the other calls are about
    uint32_t previous_ = 0;
    uint64_t records_in_block_ = 0;
    int32_t slips_put_ = 0;
    uint64_t address_breaks_ = 0;
};

class driver final : public search::slip_listener, private driver_progress {
  public:
    driver(const offset_choice& offset, const explain_options& options, finding_sink& out, explain_summary& summary)
        : offset_(&offset), options_(&options), out_(&out), summary_(&summary) {}

    // first_address: the first field; base: the first record's address as
    // the records after it tell, which differs when the first is mistyped.
    void start(bool has_first, uint32_t first_address, uint32_t base) {
        summary_->has_first_address = has_first;
        summary_->first_address = first_address;
        base_ = base;
        summary_->offset = offset_->given ? offset_->value : has_first ? base & 0xFF : 0;
        summary_->offset_from_address = !offset_->given && has_first;
        const int32_t typed_index = start_index_of(summary_->offset);
        // The alignments weighed side by side, the first that explains as
        // much winning: the first address's offset before the typed one, so
        // that a wrong offset is named whatever else is wrong; the first
        // field before the address the records after it imply.
        auto consider = [&](int32_t index, uint32_t first, bool typed) {
            for (const auto& h : hypotheses_)
                if (h->start_index == index && h->base == first)
                    return;
            auto h = std::make_unique<hypothesis>();
            h->start_index = index;
            h->base = first;
            h->typed = typed;
            h->search = std::make_unique<slip_search>(index, first, h->listener);
            hypotheses_.push_back(std::move(h));
        };
        for (uint32_t first : {first_address, base}) {
            if (has_first && offset_->given)
                consider(start_index_of(first & 0xFF), first, start_index_of(first & 0xFF) == typed_index);
            consider(typed_index, first, true);
        }
        if (hypotheses_.size() == 1)
            choose(*hypotheses_.front());
    }

    // The places the fast run found that the analysis may leap to.
    // reader: the analysis' own, whose place the fast run goes on from
    // where it stopped at a stretch of many faults.
    void leap_to(const fast::leaps_found& leaps, field_reader& reader) {
        leaps_ = &leaps;
        reader_ = &reader;
    }
    // Asked after each block sum: whether the run leaves the loop here, to
    // leap or to read blocks of many faults (see next_step()).
    bool done() { return leaps_ != nullptr && next_step(); }
    bool leaping() const { return leaping_; }
    bool reading_fast() const { return fast_.on; }
    void leap(field_reader& reader, detail::loop_leg& leg) {
        const fast::leap_place& to = leaps_->places[next_leap_++];
        const uint64_t blocks = to.blocks - summary_->blocks;
        fields_ += blocks * BLOCK_FIELDS;
        chosen_->pass_blocks(blocks, fields_, nullptr, 0);
        summary_->records += blocks * BLOCK_RECORDS;
        summary_->blocks += blocks;
        previous_ = to.last_address;
        reader.skip_to(to.offset, to.line, to.line_start);
        leg.line_index = 0;
        leg.blocks = 0;
        leaping_ = false;
    }

    // The blocks of many faults that next_step() found next: each taken
    // whole where its records are laid out alike and the path has a reader
    // for that (not the scalar path, the reference), else read with an
    // observer of their own; false when the dump ends inside one (it has
    // changed since the fast run read it), with outcome its end.
    bool read_fast_blocks(field_reader& reader, detail::loop_leg& leg, report_writer& report, dump_outcome& outcome) {
        const laid_out_reader by_layout = laid_out_reader_for(options_->path);
        leg.line_index = 0; // at a block's start, where the loop after goes on too
        for (;;) {
            while (by_layout != nullptr &&
                   (in_open_stretch() ? take_open(reader, by_layout) : take_laid_out(reader, by_layout)))
                if (fast_block_done(false))
                    return true;
            if (in_open_stretch()) {
                // Not a block of the stretch as read ahead: the fast run maps
                // on from here, and the block is read without the search only
                // where that map says so.
                next_ready_ = false;
                resume_map();
                if (stretch_at(summary_->blocks) == nullptr) {
                    fast_.on = false;
                    return true;
                }
                continue;
            }
            leg.blocks = by_layout != nullptr ? 1 : 0;
            fast_observer observer(*this);
            outcome = detail::verify_loop<false>(reader, leg, report, observer);
            observer.sync();
            leg.blocks = 0; // the loop after reads on to the end
            if (observer.left() || !leg.handed_over)
                return observer.left();
        }
    }

  private:
    // After a block sum: whether the analysis may leap now to the next
    // place, the block just read checking and in step with all before it
    // settled, as the fast run found the blocks up to the place; if not,
    // whether the next block is one of many faults to read without the
    // search.
    bool next_step() {
        // The leaps are for the run's own blocks, and for the search that
        // counts them alike.
        if (chosen_ == nullptr || chosen_start_index_ != leaps_->start_index ||
            start_index_of(summary_->offset) != leaps_->start_index)
            return false;
        const uint64_t blocks = summary_->blocks;
        const std::vector<fast::leap_place>& places = leaps_->places;
        while (next_leap_ < places.size() && places[next_leap_].blocks <= blocks)
            ++next_leap_;
        if (next_leap_ < places.size() && places[next_leap_].first_block < blocks) {
            leaping_ = chosen_->catch_up(fields_, false);
            flush_mismatches(false);
            leaping_ = leaping_ && mismatches_.empty();
            if (leaping_)
                return true;
        }
        const fast::fault_stretch* stretch = stretch_at(blocks);
        if (stretch != nullptr && chosen_->catch_up(fields_, true)) {
            flush_mismatches(false);
            if (mismatches_.empty()) {
                start_fast_block();
                return true;
            }
        }
        next_ready_ = false;
        // The block is read with the search: where the fast run stopped
        // before it, it maps on from here.
        if (stretch != nullptr && in_open_stretch())
            resume_map();
        return false;
    }
    // The stretch of many faults that block `blocks` (0-based) is in, if
    // any, the ones before it passed.
    const fast::fault_stretch* stretch_at(uint64_t blocks) {
        const std::vector<fast::fault_stretch>& faulty = leaps_->faulty;
        while (next_faulty_ < faulty.size() && faulty[next_faulty_].end <= blocks)
            ++next_faulty_;
        return next_faulty_ < faulty.size() && faulty[next_faulty_].first <= blocks ? &faulty[next_faulty_] : nullptr;
    }
    // In the stretch where the fast run stopped, which it has not read
    // through.
    bool in_open_stretch() const { return leaps_->open() && next_faulty_ + 1 == leaps_->faulty.size(); }
    void resume_map() {
        uint64_t offset, line, line_start;
        reader_->place(offset, line, line_start);
        leaps_->rest->resume(offset, line, line_start, summary_->blocks, previous_);
    }

    // A block of many faults, read without the search: its last few
    // fields, for the search to look back at after it, and the first
    // faulty record's address, for the one finding the search would give
    // for them all. Of the other fields only the count is kept, and the
    // places of the check bytes that do not check.
    static constexpr uint64_t FAST_TAIL = 32;
    struct fast_block {
        bool on = false;
        // Field tail_first + k - 1 at k: the tail, after the field before it.
        search::typed_field tail[FAST_TAIL + 1];
        uint64_t tail_first = 0; // the first field the tail is to hold
        uint32_t faulty = 0;
        search::typed_field address;
        uint32_t delta = 0, computed = 0, last_address = 0;
    };
    search::typed_field& tail_field(uint64_t k) { return fast_.tail[k + 1 - fast_.tail_first]; }

    void start_fast_block() {
        fast_.on = true;
        fast_.faulty = 0;
        fast_.tail_first = fields_ + BLOCK_FIELDS - FAST_TAIL;
    }
    // The field just read, written member by member into its slot: a
    // whole copy of one made on the stack would wait on the stores just
    // made.
    template <class Reader>
    [[gnu::always_inline]] void put_typed(search::typed_field& f, Reader& reader, uint32_t value) {
        uint64_t bytes;
        f.value = value;
        f.at = reader.field_position(bytes);
        f.size = size_as_typed(bytes);
        f.index = fields_ - 1;
    }
    static uint32_t size_as_typed(uint64_t bytes) {
        return static_cast<uint32_t>(std::min<uint64_t>(bytes, UINT32_MAX));
    }
    // Field fields_ - 1 into the tail, its line against the one before
    // (the field before the tail is written too, for that).
    template <class Reader> [[gnu::noinline]] void tail_field_read(Reader& reader, uint32_t value) {
        const uint64_t k = fields_ - 1;
        search::typed_field& f = tail_field(k);
        put_typed(f, reader, value);
        const bool same_line = k > fast_.tail_first - 1 && tail_field(k - 1).at.line == f.at.line;
        if (same_line)
            tail_field(k - 1).last_on_line = false;
        f.first_on_line = !same_line;
        f.last_on_line = true;
    }

    // The observer for a block of many faults. It counts the fields in a
    // register of its own, and hands the count to the driver before each
    // call that asks for it (sync()).
    class fast_observer {
      public:
        explicit fast_observer(driver& run) : run_(run), fields_(run.fields_), tail_first_(run.fast_.tail_first) {}
        static constexpr bool TAKES_MISMATCHES = true;
        void sync() { run_.fields_ = fields_; }
        // After each block sum: the block's finding made, whether the next
        // one is read so too, else the run leaves this loop (left()).
        bool done() {
            sync();
            left_ = run_.fast_block_done();
            tail_first_ = run_.fast_.tail_first;
            return left_;
        }
        bool left() const { return left_; }
        template <class Reader> [[gnu::always_inline]] void field_read(Reader& reader, uint32_t value) {
            if (++fields_ >= tail_first_) [[unlikely]] {
                sync();
                run_.tail_field_read(reader, value);
            }
        }
        template <class Reader> void record_started(Reader& reader, uint32_t address) {
            sync();
            if (run_.fast_.faulty == 0)
                run_.put_typed(run_.fast_.address, reader, address);
            if (run_.options_->record_places)
                run_.record_at_ = reader.field_position();
            run_.note_address(address);
        }
        template <class Reader> void sum_checked(Reader&, field_role role, uint32_t, uint32_t, uint32_t) {
            run_.count_sum(role);
        }
        template <class Reader>
        void sum_mismatch(Reader& reader, field_role role, uint32_t address, uint32_t sum, uint32_t field) {
            sync();
            uint64_t bytes;
            run_.queue_mismatch(role, address, sum, field, reader.field_position(bytes));
            if (role == field_role::check)
                run_.fast_fault(address, sum, field);
        }

      private:
        driver& run_;
        uint64_t fields_;
        uint64_t tail_first_;
        bool left_ = false;
    };

    // The block at the reader's place, where it is laid out alike, taken
    // whole and the reader moved past it: what fast_observer makes of its
    // fields one by one, made from its values and the places its layout
    // gives.
    bool take_laid_out(field_reader& reader, laid_out_reader read) {
        laid_out_start at;
        if (!read_laid_out_at(reader, read, laid_out(), at))
            return false;
        take_read_block(reader, at);
        return true;
    }
    // In a stretch that the fast run has not read through: the block at
    // the reader's place is of the stretch where it and the one after it
    // are both of many faults, every address following on, as the fast
    // run finds them; that one is read ahead here, and taken next.
    bool take_open(field_reader& reader, laid_out_reader read) {
        keep_blocks_ahead(reader);
        laid_out_start at;
        if (next_ready_) {
            current_ ^= 1;
            at = next_at_;
            next_ready_ = false;
        } else if (!read_laid_out_at(reader, read, laid_out(), at)) {
            return false;
        }
        laid_out_block& after = blocks_[current_ ^ 1];
        if (!read_laid_out_after(reader, read, laid_out(), at, after, next_at_))
            return false;
        uint32_t last = previous_;
        if (!many_faults_in_step(laid_out(), last) || !many_faults_in_step(after, last))
            return false;
        next_ready_ = true;
        take_read_block(reader, at);
        return true;
    }
    // Whether b is of many faults (fast::of_many_faults()), its first
    // address following on from last (then b's last).
    bool many_faults_in_step(const laid_out_block& b, uint32_t& last) const {
        uint32_t faulty = 0;
        bool in_step = true;
        for (uint32_t r = 0; r < static_cast<uint32_t>(BLOCK_RECORDS); ++r) {
            const uint32_t address = b.address(r);
            in_step = in_step && fast::follows_on(address, last);
            last = address;
            faulty += sums_agree(b.line_sum(r), b.check(r)) ? 0u : 1u;
        }
        return fast::of_many_faults(faulty, in_step);
    }
    // The block at, read into laid_out(), taken.
    void take_read_block(field_reader& reader, const laid_out_start& at) {
        laid_out_faulty_ = 0;
        laid_out_places places(laid_out(), at);
        const laid_out_block& b = laid_out();
        const uint64_t first = fields_;
        uint32_t block_sum = 0;
        for (uint32_t r = 0; r < static_cast<uint32_t>(BLOCK_RECORDS); ++r) {
            const uint32_t address = b.address(r);
            places.at(r, 0);
            fields_ = first + r * RECORD_FIELDS + 1;
            if (fast_.faulty == 0)
                put_typed(fast_.address, places, address);
            if (options_->record_places)
                record_at_ = places.field_position();
            note_address(address);
            const uint32_t data = b.data_sums[r];
            block_sum += data;
            const uint32_t line_sum = b.line_sum(r);
            const uint32_t check = b.check(r);
            count_sum(field_role::check);
            if (!sums_agree(line_sum, check)) {
                laid_out_faulty_ |= uint32_t{1} << r;
                fast_fault(address, line_sum, check);
            }
        }
        fields_ = first + BLOCK_FIELDS;
        count_sum(field_role::block_sum);
        laid_out_sum_ = block_sum;
        laid_out_at_ = at;
        laid_out_first_ = first;
        laid_out_waiting_ = true;
        skip_laid_out(reader, laid_out(), at);
        ++summary_->blocks_by_layout;
    }
    // After a block of many faults: its finding made, whether the next one
    // is read so too. The search looks back only at the tail of the last
    // block it passes: that of a block taken whole is written only where
    // the search reads on after it (see write_laid_out_tail()).
    bool fast_block_done(bool tail_written = true) {
        end_fast_block(true, tail_written);
        next_step();
        if (!tail_written && !fast_.on && !leaping_)
            write_laid_out_tail();
        return !fast_.on;
    }
    // The mismatches of the block taken whole last, after its finding,
    // straight to the sink: none waits before them (a block is read so
    // only then), and the search has passed the block.
    void put_laid_out_mismatches() {
        laid_out_waiting_ = false;
        const laid_out_block& b = laid_out();
        laid_out_places places(b, laid_out_at_);
        text_position record_at{};
        const auto put_one = [&](field_role role, uint32_t address, uint32_t sum, uint32_t field) {
            const text_position at = places.field_position();
            const mismatch_parts parts = fast::mismatch_of(role, address, sum, field);
            ++summary_->mismatches;
            out_->add_mismatch(parts, at, parts.block || !options_->record_places ? at : record_at, slips_put_ - 1);
        };
        for (uint32_t faulty = laid_out_faulty_; faulty != 0; faulty &= faulty - 1) {
            const auto r = static_cast<uint32_t>(std::countr_zero(faulty));
            const uint32_t address = b.address(r);
            if (options_->record_places) {
                places.at(r, 0);
                record_at = places.field_position();
            }
            places.at(r, RECORD_FIELDS - 1);
            put_one(field_role::check, address, b.line_sum(r), b.check(r));
        }
        if (!sums_agree(laid_out_sum_, b.block_sum)) {
            places.at(BLOCK_RECORDS, 0);
            put_one(field_role::block_sum, b.address(BLOCK_RECORDS - 1), laid_out_sum_, b.block_sum);
        }
    }
    // The tail of the block taken whole last, and the field before it, as
    // fast_observer writes them, handed to the search in its place.
    void write_laid_out_tail() {
        laid_out_places places(laid_out(), laid_out_at_);
        const uint64_t fields = fields_;
        for (uint64_t k = fast_.tail_first - 1; k < laid_out_first_ + BLOCK_FIELDS; ++k) {
            const auto in_block = static_cast<uint32_t>(k - laid_out_first_);
            places.at(in_block / RECORD_FIELDS, in_block % RECORD_FIELDS);
            fields_ = k + 1;
            tail_field_read(places, laid_out().value(in_block / RECORD_FIELDS, in_block % RECORD_FIELDS));
        }
        fields_ = fields;
        chosen_->pass_blocks(0, fields_, fast_.tail + 1, static_cast<size_t>(fields_ - fast_.tail_first));
    }

    void fast_fault(uint32_t address, uint32_t sum, uint32_t field) {
        if (fast_.faulty++ == 0) {
            fast_.delta = (field - sum) & 0xFF;
            fast_.computed = sum & 0xFF;
        }
        fast_.last_address = address;
    }
    // The search's verdict on the block: one finding for its faulty records,
    // made as the search makes it (where the block is whole); its place
    // moved on past the block, with the fields the tail holds.
    void end_fast_block(bool whole, bool tail_written = true) {
        if (whole && fast_.faulty > search::MAX_PENDING) {
            slip_event& e = many_faults_event_;
            e.fields.clear();
            e.kind = search::slip_kind::many_faults;
            e.address = fast_.address.value;
            e.delta = fast_.delta;
            e.computed = fast_.computed;
            e.count = fast_.faulty;
            e.previous_address = fast_.last_address;
            e.block_checked = false;
            e.fields.push_back(fast_.address);
            slip(e);
        }
        const auto count =
            static_cast<size_t>(tail_written && fields_ > fast_.tail_first ? fields_ - fast_.tail_first : 0);
        chosen_->pass_blocks(1, fields_, fast_.tail + 1, count);
        fast_.on = false;
        if (laid_out_waiting_)
            put_laid_out_mismatches();
        flush_mismatches(false);
    }

  public:
    // The verifier's observer calls.
    template <class Reader> [[gnu::always_inline]] void field_read(Reader& reader, uint32_t value) {
        uint64_t bytes;
        const text_position at = reader.field_position(bytes);
        const uint32_t size = size_as_typed(bytes);
        last_at_ = at;
        if (fields_ == 0)
            first_at_ = at;
        ++fields_;
        if (chosen_ != nullptr) {
            chosen_->add(value, size, at); // the others are gone
        } else {
            for (const auto& h : hypotheses_)
                h->search->add(value, size, at);
            if (fields_ >= FIELDS_TO_CHOOSE)
                decide();
        }
        flush_mismatches(false);
    }
    template <class Reader> void record_started(Reader&, uint32_t address) {
        if (options_->record_places)
            record_at_ = last_at_;
        note_address(address);
    }
    template <class Reader> void sum_checked(Reader&, field_role role, uint32_t, uint32_t, uint32_t) {
        count_sum(role);
    }
    template <class Reader>
    [[gnu::always_inline]] void sum_mismatch(Reader&, field_role role, uint32_t address, uint32_t sum, uint32_t field) {
        queue_mismatch(role, address, sum, field, last_at_);
    }

    void end(const dump_outcome& outcome, std::string_view read_error_text) {
        // A dump that ends inside a block of many faults (it has changed
        // since the fast run read it) ends with the search where it is.
        if (fast_.on)
            end_fast_block(false);
        summary_->outcome = outcome;
        if (records_in_block_ > 0)
            ++summary_->blocks;
        // Only a dump that runs out of input ends early; a byte that is no
        // number, or a read error, is a stop of its own.
        const bool closed = outcome.status != field_status::end_of_input;
        for (const auto& h : hypotheses_)
            h->search->finish(closed);
        if (chosen_ == nullptr)
            decide();
        flush_mismatches(true);
        for (finding& f : end_findings(outcome, read_error_text))
            put(f);
        summary_->clean = outcome.status == field_status::ok && summary_->mismatches == 0 && address_breaks_ == 0 &&
                          summary_->slips == 0;
        if (summary_->offset_from_address)
            put(words::offset_taken_note(summary_->offset, base_));
        if (kept_typed_offset_)
            put(words::offset_kept_note(offset_->text, base_, summary_->clean));
    }

    // A settled slip of the chosen search.
    void slip(const slip_event& event) override {
        // A faulty dump has one of these a block: made in one finding kept.
        const bool many = event.kind == search::slip_kind::many_faults;
        finding made;
        finding& f = many ? many_faults_ : made;
        if (many)
            words::many_faults_finding(f, event);
        else
            f = words::slip_finding(event);
        if (first_block_sum_wrong(event, chosen_start_index_))
            words::add_record_left_out_before(f, base_, first_at_);
        if (event.kind == search::slip_kind::ends_early)
            f.at = summary_->outcome.where;
        const uint64_t index =
            event.fields.empty() ? (event.has_after ? event.after.index : fields_) : event.fields.front().index;
        flush_before(index);
        ++summary_->slips;
        put(f);
    }

    static constexpr bool TAKES_MISMATCHES = true; // each becomes a finding, its line made again

    bool decided() const { return chosen_ != nullptr; }
    // The same run at the same point, its findings going to out and its
    // summary kept in summary: the analysis keeps its place so.
    std::unique_ptr<driver> copy_for(const offset_choice& offset, const explain_options& options, finding_sink& out,
                                     explain_summary& summary) const {
        auto copy = std::make_unique<driver>(offset, options, out, summary);
        static_cast<driver_progress&>(*copy) = *this;
        for (const auto& h : hypotheses_) {
            auto twin = std::make_unique<hypothesis>();
            twin->start_index = h->start_index;
            twin->base = h->base;
            twin->typed = h->typed;
            twin->listener.queued = h->listener.queued;
            twin->listener.forward = h->listener.forward != nullptr ? copy.get() : nullptr;
            twin->search = h->search->copy_for(twin->listener);
            if (h->search.get() == chosen_) {
                copy->chosen_ = twin->search.get();
                copy->chosen_start_index_ = chosen_start_index_;
            }
            copy->hypotheses_.push_back(std::move(twin));
        }
        return copy;
    }

  private:
    void note_address(uint32_t address) {
        if (summary_->records > 0 && !follows_on(address, previous_))
            ++address_breaks_;
        previous_ = address;
    }
    void count_sum(field_role role) {
        if (role == field_role::check) {
            ++summary_->records;
            ++records_in_block_;
        } else {
            ++summary_->blocks;
            records_in_block_ = 0;
        }
    }
    // The report line of the field just read, at, waiting for the slips
    // before it.
    [[gnu::always_inline]] void queue_mismatch(field_role role, uint32_t address, uint32_t sum, uint32_t field,
                                               text_position at) {
        if (mismatches_.empty())
            first_waiting_ = fields_ - 1;
        queued_mismatch& m = mismatches_.push_back();
        m.index = fields_ - 1;
        m.parts = fast::mismatch_of(role, address, sum, field);
        // Member by member: the place was just made in two halves, which a
        // copy in one piece would wait on.
        const text_position record_at = m.parts.block || !options_->record_places ? at : record_at_;
        m.at.line = at.line;
        m.at.column = at.column;
        m.record_at.line = record_at.line;
        m.record_at.column = record_at.column;
        ++summary_->mismatches;
    }

    struct hypothesis {
        int32_t start_index = 0;
        uint32_t base = 0;
        bool typed = false; // the start index the offset as typed gives
        queued_listener listener;
        std::unique_ptr<slip_search> search;
    };

    void choose(hypothesis& h) {
        chosen_ = h.search.get();
        chosen_start_index_ = h.start_index;
        while (!h.listener.queued.empty()) {
            slip_event e = std::move(h.listener.queued.front());
            h.listener.queued.pop_front();
            slip(e);
        }
        h.listener.forward = this;
    }

    void decide() {
        if (chosen_ != nullptr)
            return;
        // Clean as typed: the offset is right for this dump, whatever the
        // first address says. Else the cheapest, the first of equals.
        hypothesis* pick = nullptr;
        for (const auto& h : hypotheses_)
            if (h->typed && h->base == summary_->first_address && h->search->cost() == 0)
                pick = h.get();
        for (const auto& h : hypotheses_)
            if (pick == nullptr || h->search->cost() < pick->search->cost())
                pick = h.get();
        const int32_t typed_index = start_index_of(summary_->offset);
        if (offset_->given && pick->start_index != typed_index) {
            ++summary_->slips;
            const text_position at = fields_ > 0 ? first_at_ : text_position{1, 1};
            finding f = words::offset_finding(*offset_, pick->base & 0xFF, pick->base, at);
            // The first slip after it the first block's block sum: the print
            // may begin a record earlier, which the offset then follows.
            // (Unless the offset itself says how many records the print
            // may have before the first line.)
            const std::deque<slip_event>& after = pick->listener.queued;
            const bool lines_offered =
                std::any_of(f.candidates.begin(), f.candidates.end(), [](const candidate& c) { return c.from_print; });
            if (!lines_offered && !after.empty() && first_block_sum_wrong(after.front(), pick->start_index))
                words::add_record_left_out_before(f, pick->base, at);
            put(f);
        } else if (offset_->given && summary_->has_first_address && start_index_of(pick->base & 0xFF) != typed_index) {
            kept_typed_offset_ = true;
        }
        base_ = pick->base;
        choose(*pick);
        // The others are read no further.
        for (auto& h : hypotheses_)
            if (h.get() != pick)
                h->search.reset();
        std::erase_if(hypotheses_, [](const auto& h) { return !h->search; });
    }

    // The first block's block sum wrong, all its records checking, and the
    // block begun after its first place (start_index): a record before the
    // first line may be the one missing.
    bool first_block_sum_wrong(const slip_event& event, int32_t start_index) const {
        return event.kind == search::slip_kind::block_sum && start_index > 0 && summary_->has_first_address &&
               !event.fields.empty() &&
               event.fields.front().index == static_cast<uint64_t>(BLOCK_RECORDS - start_index) * RECORD_FIELDS;
    }

    void flush_before(uint64_t index) {
        while (!mismatches_.empty() && mismatches_.front().index < index) {
            const queued_mismatch& m = mismatches_.front();
            out_->add_mismatch(m.parts, m.at, m.record_at, slips_put_ - 1);
            mismatches_.pop_front();
        }
        first_waiting_ = mismatches_.empty() ? UINT64_MAX : mismatches_.front().index;
    }
    // Asked at every field: the common answer, nothing settled yet, inline.
    void flush_mismatches(bool all) {
        if (chosen_ == nullptr)
            return;
        const uint64_t before = all ? UINT64_MAX : chosen_->settled_before();
        if (first_waiting_ < before)
            flush_before(before);
    }

    void put(finding&& f) { put(f); }
    // Every finding but a mismatch, which flush_before() hands on with the
    // index of the slip before it.
    void put(finding& f) {
        if (f.kind == finding_kind::slip)
            ++slips_put_;
        out_->add(f);
    }

    const offset_choice* offset_;
    const explain_options* options_;
    finding_sink* out_;
    explain_summary* summary_;
    slip_event many_faults_event_; // kept from block to block, as is
    finding many_faults_;          // its finding
    std::vector<std::unique_ptr<hypothesis>> hypotheses_;
    slip_search* chosen_ = nullptr;
    int32_t chosen_start_index_ = 0;
    const fast::leaps_found* leaps_ = nullptr;
    size_t next_leap_ = 0;
    bool leaping_ = false;
    size_t next_faulty_ = 0;
    fast_block fast_;
    // The block taken whole last (laid_out()), and in the other the one
    // after it, read ahead in a stretch of many faults the fast run has
    // not read through (next_ready_, where it begins at next_at_).
    laid_out_block blocks_[2];
    uint32_t current_ = 0;
    bool next_ready_ = false;
    laid_out_start next_at_;
    laid_out_block& laid_out() { return blocks_[current_]; }
    field_reader* reader_ = nullptr; // the analysis' own, for its place
    // Where the block taken whole last began, and its first field's index.
    laid_out_start laid_out_at_;
    uint64_t laid_out_first_ = 0;
    // Its records that do not check (a bit each) and its data's sum, for
    // its mismatches, which wait (laid_out_waiting_) for its finding.
    uint32_t laid_out_faulty_ = 0, laid_out_sum_ = 0;
    bool laid_out_waiting_ = false;
};

} // namespace

std::string escape_controls(std::string_view text) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

explain_summary explain_stream(input_source& input, input_source* again, const offset_choice& offset,
                               const explain_options& options, finding_sink& out) {
    explain_summary summary;
    uint32_t first_address = 0;
    input_source* full = &input;
    fast::leaps_found leaps;
    if (again != nullptr) {
        if (fast::settled_by_fast_runs(input, *again, offset, options, out, summary, &leaps))
            return summary;
        full = again;
    }
    // Every field's place is asked for: the byte-at-a-time reader knows it
    // at once, where the tokenizer's batches must work it out.
    auto reader = std::make_unique<field_reader>(*full, reader_path::scalar);
    uint32_t base = 0;
    const bool has_first = peek_first_address(*reader, first_address, base, !offset.given);
    driver run(offset, options, out, summary);
    fast::null_sink nothing;
    auto report = std::make_unique<report_writer>(nothing);
    run.start(has_first, has_first ? first_address : 0, has_first ? base : 0);
    run.leap_to(leaps, *reader);
    detail::loop_leg leg{static_cast<uint32_t>(start_index_of(summary.offset))};
    dump_outcome outcome;
    // The stretches that the fast run found clean are leapt over (their
    // bytes read and dropped), and its blocks of many faults read apart;
    // the loop stops only for these, or at the dump's end.
    for (;;) {
        outcome = detail::verify_loop<false>(*reader, leg, *report, run);
        const bool read_apart = run.reading_fast();
        if (read_apart && !run.read_fast_blocks(*reader, leg, *report, outcome))
            break;
        if (run.leaping())
            run.leap(*reader, leg);
        else if (!read_apart)
            break;
    }
    run.end(outcome, read_error_words(outcome, options));
    return summary;
}

namespace {

// The first byte at which two texts differ (the shorter one's size where
// one begins the other), eight bytes at a time.
size_t common_prefix(std::string_view a, std::string_view b) {
    const size_t size = std::min(a.size(), b.size());
    size_t k = 0;
    for (; k + 8 <= size; k += 8) {
        uint64_t x, y;
        std::memcpy(&x, a.data() + k, 8);
        std::memcpy(&y, b.data() + k, 8);
        if (x != y)
            break;
    }
    while (k < size && a[k] == b[k])
        ++k;
    return k;
}

// Hands findings on to a sink that still holds the last run's, emptying it
// first: the fast runs give findings only when they settle the dump.
struct emptying_first final : finding_sink {
    explicit emptying_first(rewindable_sink& into) : out(into) {}
    void add(const finding& f) override {
        empty();
        out.add(f);
    }
    void add_mismatch(const mismatch_parts& parts, text_position at, text_position record_at, int32_t cause) override {
        empty();
        out.add_mismatch(parts, at, record_at, cause);
    }
    void empty() {
        if (!emptied)
            out.rewind({});
        emptied = true;
    }
    rewindable_sink& out;
    bool emptied = false;
};

} // namespace

// About the most places a text is given: each holds a copy of the search's
// window, a few hundred KiB.
constexpr uint64_t MOST_PLACES = 32;

// A place the analysis kept: the reader just after a block sum, with
// everything the run held there.
struct resumable_analysis::places_kept {
    struct place {
        uint64_t offset, line, line_start;
        detail::loop_leg leg;
        explain_summary summary;
        std::unique_ptr<driver> run;
        findings_mark mark;
    };
    uint64_t spacing;
    // The text, offset and options of the run that kept them; valid:
    // the sink holds that run's findings.
    bool valid = false;
    std::string text;
    offset_choice offset;
    bool record_places = false;
    std::vector<place> places;
    uint64_t resumed_from = 0;
    uint64_t first_look_end = 0; // the bytes the places' first look read
};

resumable_analysis::resumable_analysis(uint64_t spacing) : kept_(std::make_unique<places_kept>()) {
    kept_->spacing = std::max<uint64_t>(spacing, 1);
}

resumable_analysis::~resumable_analysis() = default;

void resumable_analysis::forget() {
    kept_->valid = false;
    kept_->places.clear();
}

uint64_t resumable_analysis::resumed_from() const {
    return kept_->resumed_from;
}

size_t resumable_analysis::places() const {
    return kept_->places.size();
}

explain_summary resumable_analysis::run(std::string_view dump, const offset_choice& offset,
                                        const explain_options& options, rewindable_sink& out) {
    places_kept& kept = *kept_;
    kept.resumed_from = 0;
    const bool same_question = kept.valid && kept.offset.given == offset.given && kept.offset.text == offset.text &&
                               kept.offset.value == offset.value && kept.record_places == options.record_places;
    // The bytes up to the first one changed are as the places saw them.
    // What the first look at the dump read decides the run, so a change
    // there changes everything.
    // (A look that read to the text's end reads on where more is typed.)
    size_t same = same_question ? common_prefix(kept.text, dump) : 0;
    const bool looked_to_end = kept.first_look_end >= kept.text.size();
    if (same < kept.first_look_end || (looked_to_end && same != dump.size()))
        same = 0;
    kept.text.resize(dump.size());
    std::memcpy(kept.text.data() + same, dump.data() + same, dump.size() - same);
    kept.offset = offset;
    kept.record_places = options.record_places;
    kept.valid = false;

    explain_summary summary;
    {
        memory_source input(dump.data(), dump.size());
        memory_source again(dump.data(), dump.size());
        emptying_first fast_out(out);
        if (fast::settled_by_fast_runs(input, again, offset, options, fast_out, summary, nullptr)) {
            // The sink now holds no run's findings that the places knew.
            kept.places.clear();
            fast_out.empty();
            return summary;
        }
    }
    while (!kept.places.empty() && kept.places.back().offset >= same)
        kept.places.pop_back();

    std::unique_ptr<driver> run;
    std::unique_ptr<memory_source> source;
    std::unique_ptr<field_reader> reader;
    detail::loop_leg leg{0};
    if (kept.places.empty()) {
        out.rewind({});
        source = std::make_unique<memory_source>(dump.data(), dump.size());
        reader = std::make_unique<field_reader>(*source, reader_path::scalar);
        uint32_t first_address = 0, base = 0;
        const bool has_first = peek_first_address(*reader, first_address, base, !offset.given, &kept.first_look_end);
        run = std::make_unique<driver>(offset, options, out, summary);
        run->start(has_first, has_first ? first_address : 0, has_first ? base : 0);
        leg.line_index = static_cast<uint32_t>(start_index_of(summary.offset));
    } else {
        const places_kept::place& from = kept.places.back();
        out.rewind(from.mark);
        summary = from.summary;
        run = from.run->copy_for(offset, options, out, summary);
        const auto offset_in_text = static_cast<size_t>(from.offset); // below same, so within the text
        source = std::make_unique<memory_source>(dump.data() + offset_in_text, dump.size() - offset_in_text);
        reader = std::make_unique<field_reader>(*source, reader_path::scalar);
        reader->start_at(from.offset, from.line, from.line_start);
        leg = from.leg;
        kept.resumed_from = from.offset;
    }
    fast::null_sink nothing;
    auto report = std::make_unique<report_writer>(nothing);
    uint64_t last_place = kept.places.empty() ? 0 : kept.places.back().offset;
    dump_outcome outcome;
    // A block at a time, a place kept where the spacing has been passed;
    // wider in a long text, so that the places' memory stays bounded.
    const uint64_t spacing = std::max<uint64_t>(kept.spacing, dump.size() / MOST_PLACES);
    for (;;) {
        leg.blocks = 1;
        outcome = detail::verify_loop<false>(*reader, leg, *report, *run);
        if (!leg.handed_over)
            break;
        uint64_t at, line, line_start;
        if (reader->place(at, line, line_start) && at - last_place >= spacing && run->decided() && !leg.misread.seen) {
            places_kept::place& p = kept.places.emplace_back();
            p.offset = at;
            p.line = line;
            p.line_start = line_start;
            p.leg = leg;
            p.summary = summary;
            // Never run itself, only copied for a run, which binds the
            // copy to its own sink and summary.
            p.run = run->copy_for(offset, options, out, p.summary);
            p.mark = out.mark();
            last_place = at;
        }
    }
    run->end(outcome, read_error_words(outcome, options));
    kept.valid = true;
    return summary;
}

void finding_sink::add_mismatch(const mismatch_parts& parts, text_position at, text_position record_at, int32_t cause) {
    words::mismatch_finding(mismatch_, parts, at, record_at);
    mismatch_.cause = cause;
    add(mismatch_);
}

std::vector<const finding*> explanation::of_kind(finding_kind kind) const {
    std::vector<const finding*> found;
    for (const finding& f : findings)
        if (f.kind == kind)
            found.push_back(&f);
    return found;
}

namespace {
struct gather final : finding_sink {
    explicit gather(std::vector<finding>& into) : findings(into) {}
    void add(const finding& f) override { findings.push_back(f); }
    std::vector<finding>& findings;
};
} // namespace

explanation explain_dump(std::string_view dump, const offset_choice& offset, const explain_options& options) {
    explanation result;
    gather sink(result.findings);
    memory_source first(dump.data(), dump.size());
    memory_source second(dump.data(), dump.size());
    result.summary = explain_stream(first, &second, offset, options, sink);
    return result;
}

} // namespace dumpcheck

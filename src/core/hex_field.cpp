// The field reader's slow path: refills, signs, and numbers that straddle a
// buffer boundary; and the in-memory byte source.
#include "hex_field.h"
#include "block_check.h"
#include "field_batch.h"
#include "field_cursor.h"
#include "handover_policy.h"
#include "record_check.h"
#include "string_sink.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace dumpcheck {

// The field grammar on a string, without a reader and its buffer: small
// enough for any stack, the page's included.
bool parse_hex_field(std::string_view text, uint32_t& value) {
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* end = p + text.size();
    while (p < end && is_white_space(*p))
        ++p;
    field_grammar field;
    field.take(p, end);
    if (!field.is_number())
        return false;
    value = field.value();
    return true;
}

bool reader_path_from_name(const char* name, reader_path& path) {
    static constexpr struct {
        const char* name;
        reader_path path;
    } NAMES[] = {{"scalar", reader_path::scalar},
                 {"avx2", reader_path::avx2},
                 {"avx512", reader_path::avx512},
                 {"fastest", reader_path::fastest}};
    for (const auto& entry : NAMES)
        if (std::strcmp(name, entry.name) == 0) {
            path = entry.path;
            return true;
        }
    return false;
}

field_reader::~field_reader() = default;

field_status field_reader::read(uint32_t& value) {
    if (batched()) {
        field_cursor<true> cursor(*this);
        return cursor.read(value);
    }
    return read_scalar(value);
}

memory_source::memory_source(const void* data, size_t size, size_t chunk)
    : next_(static_cast<const uint8_t*>(data)), end_(next_ + size), chunk_(std::max<size_t>(chunk, 1)) {}

int32_t memory_source::read_some(uint8_t* buffer, uint32_t capacity) {
    size_t count = std::min({static_cast<size_t>(end_ - next_), chunk_, static_cast<size_t>(capacity)});
    std::copy(next_, next_ + count, buffer);
    next_ += count;
    return static_cast<int32_t>(count);
}

bool memory_source::skip(uint64_t count, uint64_t& skipped) {
    skipped = std::min(count, static_cast<uint64_t>(end_ - next_));
    next_ += skipped;
    return true;
}

field_reader::field_reader(input_source& source, reader_path path)
    : source_(source), next_(buffer_), end_(buffer_), tokenizer_(tokenizer_for(path)),
      record_checker_(record_checker_for(tokenizer_)), block_checker_(block_checker_for(tokenizer_)),
      batch_(std::make_unique<field_batch>()), batch_values_(batch_->values) {
    mark_end();
    end_batch();
}

void field_reader::mark_end() {
    std::memset(buffer_ + (end_ - buffer_), SENTINEL, 64);
}

void field_reader::end_batch() {
    walk_.scanned = nullptr;
    batch_next_ = batch_end_ = batch_->values;
    batch_->values[0] = BATCH_SENTINEL;
}

field_status field_reader::read_batched(uint32_t& value) {
    if (batch_active()) {
        settle_remembered();
        next_ = batch_->end;
        line_ = batch_end_line_;
        line_start_ = batch_end_line_start_;
        end_batch();
    }
    if (scalar_reads_left_ != 0) {
        --scalar_reads_left_;
    } else if (next_ != end_) {
        const uint8_t* limit = static_cast<uint32_t>(end_ - next_) > BATCH_BYTES ? next_ + BATCH_BYTES : end_;
        uint32_t count = tokenizer_(next_, limit, *batch_);
        if constexpr (CHECK_BUILD)
            check_batch(count);
        if (count != 0) {
            batch_end_line_ = line_ + batch_->newlines;
            batch_end_line_start_ =
                batch_->after_last_newline != nullptr ? offset_of(batch_->after_last_newline) : line_start_;
            value = batch_->values[0];
            batch_->values[count] = BATCH_SENTINEL;
            batch_next_ = batch_->values + 1;
            batch_end_ = batch_->values + count;
            if (handover::is_miss(count)) {
                scalar_reads_left_ = handover::SCALAR_READS_AFTER_MISS;
                ++tokenizer_misses_;
            }
            return field_status::ok;
        }
        // A tokenizer that cut nothing wrote no value: values[0] is still
        // the sentinel that end_batch() left.
        scalar_reads_left_ = handover::SCALAR_READS_AFTER_MISS;
        ++tokenizer_misses_;
    }
    return read_scalar(value);
}

// The check build's lockstep: the batch just cut holds what the scalar
// grammar reads from its bytes (every value, where each ends, the line feeds
// and the last of them), or the program stops here, with the first
// difference, rather than run on and report something else.
void field_reader::check_batch(uint32_t count) const {
    auto fail = [&](const char* what, uint32_t field) {
        std::fprintf(stderr, "check build: the tokenizer's batch at input offset %llu differs in %s at field %u\n",
                     static_cast<unsigned long long>(offset_of(next_)), what, field);
        std::abort();
    };
    if (count == 0)
        return;
    const uint8_t* p = next_;
    uint32_t newlines = 0;
    const uint8_t* after_last_newline = nullptr;
    for (uint32_t k = 0; k < count; ++k) {
        for (; is_white_space(*p); ++p)
            if (*p == '\n') {
                ++newlines;
                after_last_newline = p + 1;
            }
        field_grammar field;
        const bool signed_field = *p == '+' || *p == '-';
        p = field.take(p, end_);
        if (signed_field || !field.is_number() || !is_white_space(*p))
            fail("the form of a field", k);
        if (field.value() != batch_->values[k])
            fail("a value", k);
        if (batch_field_last_byte(k) != p - 1)
            fail("where a field ends", k);
        if (*p == '\n') {
            ++newlines;
            after_last_newline = p + 1;
        }
        ++p; // the white space byte that ends the field
    }
    if (p != batch_->end)
        fail("where the batch ends", count);
    if (newlines != batch_->newlines || after_last_newline != batch_->after_last_newline)
        fail("its line feeds", count);
}

uint32_t field_reader::take_plain_blocks(uint32_t most, uint32_t& address, bool& not_plain, report_writer& out) {
    leave_batch_here();
    plain_blocks run;
    run_block_checker(next_, most, false, run, out);
    // From a block that does not check on, the blocks are taken with their
    // report lines, to the buffer's end or a block that is not plain: the
    // checker that reports costs a little more on blocks that check.
    if (run.faulty) {
        plain_blocks reported;
        run_block_checker(run.end, most - run.blocks, true, reported, out);
        if (reported.blocks != 0) {
            run.blocks += reported.blocks;
            run.end = reported.end;
            run.newlines += reported.newlines;
            if (reported.after_last_newline != nullptr)
                run.after_last_newline = reported.after_last_newline;
        }
        run.not_plain = reported.not_plain;
    }
    not_plain = run.not_plain || run.declined;
    ++plain_block_tries_;
    plain_blocks_taken_ += run.blocks;
    if (run.blocks == 0)
        return 0;
    // The last record's address, ten fields before the end: only white
    // space stands between plain fields.
    const uint8_t* p = run.end - 1;
    for (uint32_t field = 0; field < RECORD_FIELDS; ++field) {
        while (is_white_space(*p))
            --p;
        while (!is_white_space(*p))
            --p;
    }
    while (is_white_space(*p))
        --p;
    const uint8_t* last = p;
    while (!is_white_space(p[-1]))
        --p;
    field_grammar field;
    field.take(p, last + 1);
    address = field.value();
    next_ = run.end;
    line_ += run.newlines;
    if (run.after_last_newline != nullptr)
        line_start_ = offset_of(run.after_last_newline);
    return run.blocks;
}

// The block checker from `from` to the buffer's end. In the check build,
// its lockstep: what the vector form took from the buffer, and the report
// lines it wrote, are the plain form's, or the program stops here.
void field_reader::run_block_checker(const uint8_t* from, uint32_t most, bool reports, plain_blocks& run,
                                     report_writer& out) const {
    if constexpr (!CHECK_BUILD) {
        block_checker_(from, end_, most, reports, run, out);
    } else {
        string_sink vector_text, plain_text;
        report_writer vector_out(vector_text), plain_out(plain_text);
        block_checker_(from, end_, most, reports, run, vector_out);
        // A checker that declined a block took what the plain form takes
        // up to it.
        plain_blocks plain;
        check_blocks_plain(from, end_, run.declined ? run.blocks : most, reports, plain, plain_out);
        vector_out.flush();
        plain_out.flush();
        if (run.blocks != plain.blocks || run.end != plain.end || run.newlines != plain.newlines ||
            run.after_last_newline != plain.after_last_newline || run.not_plain != plain.not_plain ||
            run.faulty != plain.faulty || vector_text.text != plain_text.text) {
            std::fprintf(stderr,
                         "check build: the whole blocks at input offset %llu differ: %u blocks, the plain form's %u; "
                         "not plain %d, the plain form's %d; faulty %d, the plain form's %d; report lines %s\n",
                         static_cast<unsigned long long>(offset_of(from)), run.blocks, plain.blocks, run.not_plain,
                         plain.not_plain, run.faulty, plain.faulty,
                         vector_text.text == plain_text.text ? "alike" : "not alike");
            std::abort();
        }
        out.put_lines(plain_text.text);
    }
}

namespace {
// The bits set in a chunk's end mask, counted in a few steps: the code
// around it is built for any x86-64 (and for 32-bit x86 and wasm), where
// __builtin_popcount is a call into the compiler's runtime.
inline uint32_t bits_set(uint32_t mask) {
    mask -= (mask >> 1) & 0x55555555u;
    mask = (mask & 0x33333333u) + ((mask >> 2) & 0x33333333u);
    return (((mask + (mask >> 4)) & 0x0F0F0F0Fu) * 0x01010101u) >> 24;
}
} // namespace

void field_reader::start_walk() const {
    walk_ = {0, 0, batch_->ends[0], next_, line_, line_start_};
}

// The last byte of the batch's field with this index: its end bit, counted
// from where the last query stood, a chunk at a time and then a bit at a
// time (most queries ask for a field a few after the last).
const uint8_t* field_reader::batch_field_last_byte(uint32_t field) const {
    if (walk_.scanned == nullptr)
        start_walk();
    if (field < walk_.field) {
        walk_.chunk = walk_.field = 0;
        walk_.ends = batch_->ends[0];
    }
    uint32_t chunk = walk_.chunk;
    uint32_t at = walk_.field;
    uint32_t ends = walk_.ends;
    for (uint32_t in_chunk; field - at >= (in_chunk = bits_set(ends));) {
        at += in_chunk;
        ends = batch_->ends[++chunk];
    }
    for (; at != field; ++at)
        ends &= ends - 1;
    walk_.chunk = chunk;
    walk_.field = field;
    walk_.ends = ends;
    return next_ + 32 * chunk + static_cast<uint32_t>(__builtin_ctz(ends));
}

// The longest step from one place asked for to the next that memchr() is
// asked to look through (below).
constexpr ptrdiff_t SHORT_PLACE_STEP = 128;

// The position of a byte of the batch, from the line feeds before it.
text_position field_reader::batch_place(const uint8_t* at) const {
    if (walk_.scanned == nullptr || at < walk_.scanned)
        start_walk();
    // A short step (from one field's place to the next one's, as a run
    // that asks for many places makes them) is looked through for its line
    // feeds with memchr(), which takes a few tens of bytes at once.
    if (at - walk_.scanned <= SHORT_PLACE_STEP) {
        const uint8_t* last = nullptr;
        for (const uint8_t* p = walk_.scanned;
             (p = static_cast<const uint8_t*>(std::memchr(p, '\n', static_cast<size_t>(at - p)))) != nullptr; ++p) {
            ++walk_.line;
            last = p;
        }
        if (last != nullptr)
            walk_.line_start = offset_of(last + 1);
        walk_.scanned = at;
        return {walk_.line, offset_of(at) - walk_.line_start + 1};
    }
    // A long one in one pass that the compiler can vectorize, in runs of
    // 255 bytes whose count fits a byte, so that its vectors add bytes; only
    // the last line feed's place is then looked for, from the end.
    uint64_t feeds = 0;
    for (const uint8_t* p = walk_.scanned; p != at;) {
        const uint8_t* run_end = at - p > 255 ? p + 255 : at;
        uint8_t in_run = 0;
        for (; p != run_end; ++p)
            in_run = static_cast<uint8_t>(in_run + (*p == '\n' ? 1 : 0));
        feeds += in_run;
    }
    if (feeds != 0) {
        const uint8_t* last = at - 1;
        while (*last != '\n')
            --last;
        walk_.line += feeds;
        walk_.line_start = offset_of(last + 1);
    }
    walk_.scanned = at;
    return {walk_.line, offset_of(at) - walk_.line_start + 1};
}

// Just past the last field handed out and the white space byte after it.
const uint8_t* field_reader::batch_next_byte() const {
    return batch_field_last_byte(static_cast<uint32_t>(batch_next_ - batch_->values) - 1) + 2;
}

// Makes the place within the batch the reader's own and drops the rest of
// the batch, which is cut again from there.
void field_reader::leave_batch_here() {
    if (!batch_active())
        return;
    settle_remembered();
    uint64_t offset;
    place_after_field(offset, line_, line_start_);
    next_ = buffer_ + (offset - buffer_offset_);
    end_batch();
}

void field_reader::place_after_field(uint64_t& offset, uint64_t& line, uint64_t& line_start) const {
    if (!batch_active()) {
        place(offset, line, line_start);
        return;
    }
    const uint8_t* next = batch_next_byte();
    batch_place(next);
    offset = offset_of(next);
    line = walk_.line;
    line_start = walk_.line_start;
}

void field_reader::skip_to(uint64_t offset, uint64_t line, uint64_t line_start) {
    leave_batch_here();
    // The bytes before the place are skipped where the source can, else
    // read and dropped a buffer at a time.
    const uint64_t buffered_from = buffer_offset_;
    uint64_t skipped = 0;
    if (offset_of(end_) < offset && input_status_ == field_status::ok &&
        source_.skip(offset - offset_of(end_), skipped)) {
        buffer_offset_ = offset_of(end_) + skipped;
        next_ = end_ = buffer_;
        mark_end();
    }
    while (offset_of(end_) < offset && refill()) {
    }
    const bool refilled = buffer_offset_ != buffered_from;
    // An input that ends before the place (it changed since) ends here,
    // its place then no better than the line's.
    next_ = offset_of(end_) < offset ? end_ : buffer_ + (offset - buffer_offset_);
    line_ = line;
    line_start_ = number_line_start_ = std::min(line_start, offset_of(next_));
    // The line of the buffer's first byte, where a field's line is walked
    // back to it: the place's own, unless a line feed stands between them,
    // which such a walk meets first.
    if (refilled)
        fill_line_start_ = line_start;
    slow_field_end_ = UINT64_MAX;
}

void field_reader::remember_field() {
    remembered_pending_ = batch_active();
    if (remembered_pending_)
        remembered_index_ = static_cast<uint32_t>(batch_next_ - batch_->values) - 1;
    else
        remembered_ = field_position();
}

// While the batch that holds the remembered field is still there.
void field_reader::settle_remembered() {
    if (!remembered_pending_)
        return;
    remembered_pending_ = false;
    const uint32_t* next = batch_next_;
    batch_next_ = batch_->values + remembered_index_ + 1;
    remembered_ = field_position();
    batch_next_ = next;
}

text_position field_reader::remembered_position() {
    settle_remembered();
    return remembered_;
}

text_position field_reader::position() const {
    return batch_active() ? batch_place(batch_next_byte()) : text_position{line_, offset_of(next_) - line_start_ + 1};
}

uint8_t field_reader::next_byte() const {
    return batch_active() ? *batch_next_byte() : *next_;
}

text_position field_reader::field_position() const {
    uint64_t size;
    return field_position(size);
}

text_position field_reader::field_position(uint64_t& size) const {
    if (batch_active()) {
        // Back from the field's last byte (a field has no white space in
        // it), so that a field asked for twice is found where the last
        // query stood.
        const uint8_t* last = batch_field_last_byte(static_cast<uint32_t>(batch_next_ - batch_->values) - 1);
        const uint8_t* first = last;
        while (first > next_ && !is_white_space(first[-1]))
            --first;
        size = static_cast<uint64_t>(last - first) + 1;
        return batch_place(first);
    }
    uint64_t end = offset_of(next_);
    if (end == slow_field_end_) {
        size = slow_field_end_ - slow_field_start_;
        return {line_, slow_field_start_ - line_start_ + 1};
    }
    text_position at{};
    if (number_place(at, size))
        return at;
    // A line start that the fast path did not keep: find where the number's
    // own line began.
    const uint8_t* field = number_first_byte();
    const uint64_t start = offset_of(field);
    const uint8_t* line = field;
    while (line > buffer_ && line[-1] != '\n')
        --line;
    uint64_t line_start = line > buffer_ ? offset_of(line) : fill_line_start_;
    return {line_ - 1, start - line_start + 1};
}

uint32_t field_reader::look_ahead(uint8_t* out, uint32_t count) {
    const uint32_t available = std::min(count, fill_ahead(count));
    std::memcpy(out, next_, available);
    return available;
}

uint32_t field_reader::fill_ahead(uint32_t count) {
    leave_batch_here();
    count = std::min(count, BUFFER_SIZE);
    while (static_cast<uint32_t>(end_ - next_) < count && input_status_ == field_status::ok) {
        // The unread bytes move to the front, to make room behind them.
        size_t kept = static_cast<size_t>(end_ - next_);
        buffer_offset_ = offset_of(next_);
        fill_line_start_ = line_start_;
        std::memmove(buffer_, next_, kept);
        next_ = buffer_;
        end_ = buffer_ + kept;
        int32_t got = source_.read_some(buffer_ + kept, static_cast<uint32_t>(BUFFER_SIZE - kept));
        if (got <= 0)
            input_status_ = got == 0 ? field_status::end_of_input : field_status::read_error;
        else
            end_ += got;
        mark_end();
    }
    return static_cast<uint32_t>(end_ - next_);
}

uint32_t field_reader::buffered_bytes(const uint8_t*& bytes) {
    leave_batch_here();
    bytes = next_;
    return static_cast<uint32_t>(end_ - next_);
}

uint32_t field_reader::buffered_bytes_from(uint64_t offset, const uint8_t*& bytes) const {
    if (offset < buffer_offset_ || offset >= offset_of(end_))
        return 0;
    bytes = buffer_ + (offset - buffer_offset_);
    return static_cast<uint32_t>(end_ - bytes);
}

void field_reader::skip_white_space() {
    leave_batch_here();
    for (;;) {
        const uint8_t* p = next_;
        for (;; ++p) {
            const uint8_t kind = BYTE_CLASS[*p];
            if (kind == CLASS_NEWLINE) {
                ++line_;
                line_start_ = offset_of(p + 1);
            } else if (kind != CLASS_SPACE) {
                break;
            }
        }
        white_space_taken_ = white_space_taken_ || p != next_;
        next_ = p;
        // The sentinel after the data stops the walk; the input may go on.
        if (p != end_ || !refill())
            return;
    }
}

field_status field_reader::start_dump() {
    if (white_space_taken_)
        return field_status::ok;
    // A byte at a time, so that a mark is ruled out as soon as the bytes that
    // have come allow: on a pipe or a terminal, a dump is not kept waiting
    // for bytes that only a mark would need.
    static constexpr uint8_t UTF8_MARK[] = {0xEF, 0xBB, 0xBF};
    uint8_t head[3];
    for (uint32_t size = 1; size <= 3; ++size) {
        if (look_ahead(head, size) < size)
            return field_status::ok;
        bool utf8 = std::equal(head, head + size, UTF8_MARK);
        // FF FE or FE FF.
        bool utf16 = size <= 2 && (head[0] == 0xFF || head[0] == 0xFE) && (size == 1 || head[1] == (head[0] ^ 1));
        if (utf16 && size == 2)
            return field_status::utf16_text;
        if (utf8 && size == 3) {
            next_ += 3;
            line_start_ = fill_line_start_ = offset_of(next_);
            return field_status::ok;
        }
        if (!utf8 && !utf16)
            return field_status::ok;
    }
    return field_status::ok;
}

// Called only when every byte in the buffer has been consumed.
bool field_reader::refill() {
    if (input_status_ != field_status::ok)
        return false;
    buffer_offset_ = offset_of(end_);
    fill_line_start_ = line_start_;
    next_ = end_ = buffer_;
    mark_end();
    int32_t count = source_.read_some(buffer_, BUFFER_SIZE);
    if (count <= 0) {
        input_status_ = count == 0 ? field_status::end_of_input : field_status::read_error;
        return false;
    }
    end_ = buffer_ + count;
    mark_end();
    return true;
}

// The same field as read(), by the grammar, across as many buffers as it
// spans. Starts where read() found the field's first byte, which may be a
// sign.
field_status field_reader::read_slow(uint32_t& value) {
    slow_field_start_ = offset_of(next_);
    field_grammar field;
    for (;;) {
        next_ = field.take(next_, end_);
        if (next_ != end_)
            break; // the field ended in the buffer
        if (!refill()) {
            // A field that the end of the input ends stands; one that a
            // read error cuts short does not.
            if (input_status_ == field_status::read_error || !field.is_number())
                return input_status_;
            break;
        }
    }
    if (!field.is_number())
        return field_status::not_a_number;
    value = field.value();
    slow_field_end_ = offset_of(next_);
    return field_status::ok;
}

} // namespace dumpcheck

// Reading hexadecimal fields the way "%X" does, from any byte source, through
// one fixed buffer; used for every field of a dump. A vector tokenizer, where
// the processor has one, cuts runs of plain fields ahead of the byte-at-a-time
// reader, which stays the reference. This is what callers use; the reader's
// insides are in field_cursor.h (for hot loops) and field_batch.h (for the
// tokenizers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "handover_policy.h"

namespace dumpcheck {

// Where the bytes come from. read_some() returns the number of bytes placed in
// buffer (at most capacity), 0 at the end of the input, or -1 on a read error;
// like read(2), it returns what is available rather than waiting to fill the
// buffer, so a pipe's closing field is acted on as soon as it arrives.
class input_source {
  public:
    virtual ~input_source() = default;
    virtual int32_t read_some(uint8_t* buffer, uint32_t capacity) = 0;
    // Moves on count bytes without reading them, where the source can (a
    // file, bytes in memory), skipped then saying how many it moved on:
    // fewer where the input ends before. False where it cannot; the bytes
    // are then read and dropped.
    virtual bool skip(uint64_t count, uint64_t& skipped) {
        (void)count;
        skipped = 0;
        return false;
    }
};

// Bytes already in memory, handed out in pieces of at most chunk bytes so that
// tests can put a buffer boundary anywhere.
class memory_source final : public input_source {
  public:
    memory_source(const void* data, size_t size, size_t chunk = SIZE_MAX);
    int32_t read_some(uint8_t* buffer, uint32_t capacity) override;
    bool skip(uint64_t count, uint64_t& skipped) override;

  private:
    const uint8_t* next_;
    const uint8_t* end_;
    size_t chunk_;
};

// utf16_text is found only by start_dump(), at the very start of a dump.
enum class field_status : uint8_t { ok, end_of_input, not_a_number, read_error, utf16_text };

// A 1-based position in the text; only a line feed ends a line and columns
// count bytes. 64-bit, so that positions stay true in dumps of many gigabytes.
struct text_position {
    uint64_t line;
    uint64_t column;
};

// A run of plain fields that a vector tokenizer cut at once: the contract
// between the reader and its tokenizers, in field_batch.h.
struct field_batch;
using batch_tokenizer = uint32_t (*)(const uint8_t* begin, const uint8_t* limit, field_batch& batch);
// Whole records of a batch checked at once: the contract is in
// record_check.h.
using record_checker = uint32_t (*)(const uint32_t* values, uint32_t count, uint32_t& data_sum);
// Whole blocks checked at once, straight from the text: the contract is in
// block_check.h.
struct plain_blocks;
class report_writer;
using block_checker = void (*)(const uint8_t* begin, const uint8_t* limit, uint32_t most, bool reports,
                               plain_blocks& run, report_writer& out);

enum class reader_path : uint8_t {
    scalar,  // a byte at a time, everywhere the same
    avx2,    // the AVX2 tokenizer
    avx512,  // the AVX-512 (BW, VBMI, VBMI2) tokenizer, in 64-bit builds
    fastest, // the fastest tokenizer the processor has, else scalar
};

// Whether this build on this processor has the path: scalar and fastest
// always do.
bool reader_path_available(reader_path path);
// What path reads with on this processor: "avx512", "avx2" or "scalar".
const char* reader_path_name(reader_path path);
// The path named "scalar", "avx2", "avx512" or "fastest" (DUMPCHECK_READER's
// values); false for any other name.
bool reader_path_from_name(const char* name, reader_path& path);

// The check build (DUMPCHECK_CHECK_BUILD, for tests only) reads through a
// 2 KiB buffer and cuts batches of at most 256 bytes, so that every case
// that meets a buffer's or a batch's end meets it often, and checks every
// batch a vector tokenizer cuts against the scalar reading of its bytes.
#ifdef DUMPCHECK_CHECK_BUILD
inline constexpr bool CHECK_BUILD = true;
#else
inline constexpr bool CHECK_BUILD = false;
#endif

class field_reader {
  public:
    static constexpr uint32_t BUFFER_SIZE = CHECK_BUILD ? 2 * 1024 : 128 * 1024;
    // The most bytes a tokenizer is given at once; its own limit is 4 KiB.
    static constexpr uint32_t BATCH_BYTES = CHECK_BUILD ? 256 : BUFFER_SIZE;

    explicit field_reader(input_source& source, reader_path path = reader_path::fastest);
    ~field_reader();
    field_reader(const field_reader&) = delete;
    field_reader& operator=(const field_reader&) = delete;

    // Reads one field: leading white space, an optional sign, an optional 0x
    // prefix, then hexadecimal digits; keeps the low 32 bits however many
    // digits there are, negated modulo 2^32 after a minus. The byte that ends
    // the number is left for the next field (a white space byte may already
    // be taken, which changes nothing the next read sees). On not_a_number
    // the offending byte is left unread, so position() and next_byte()
    // describe it; on end_of_input position() is the end of the input.
    field_status read(uint32_t& value);
    // Whether reads come from a tokenizer's batches, for field_cursor.
    bool batched() const { return tokenizer_ != nullptr; }

    // Called once before the first field of a dump: skips a UTF-8 byte-order
    // mark, so that line 1's columns count from after it as editors show
    // them, and returns utf16_text for a UTF-16 one.
    field_status start_dump();
    // Takes the white space before the next field, however much, reading on
    // as needed, so that a first look at a dump's fields sees past a run of
    // blank lines. A dump begun so has no byte-order mark: start_dump() then
    // takes nothing, as for any dump that begins with white space.
    void skip_white_space();

    [[gnu::pure]] text_position position() const;
    uint8_t next_byte() const;
    // Where the field that read() has just returned with ok begins; valid
    // until the next call of read() or look_ahead().
    [[gnu::pure]] text_position field_position() const;
    // The same, with the bytes of that field as typed (its sign and 0x
    // prefix too) in size.
    text_position field_position(uint64_t& size) const;
    // Marks the field that read() has just returned, so that
    // remembered_position() gives its place after later reads. On the batch
    // path the place is worked out only when asked for or when the batch
    // ends, so that marking many fields of a batch costs no more than one.
    void remember_field();
    text_position remembered_position();
    // Copies up to count unread bytes, starting with next_byte(), into out
    // without consuming them, and returns how many there were before the end
    // of the input. Reads more input as needed (and so may wait for it).
    uint32_t look_ahead(uint8_t* out, uint32_t count);
    // The same without the copy: at least count unread bytes (at most the
    // buffer's size) in the buffer where the input has them; returns how
    // many it holds. Moves them, so only now and then.
    uint32_t fill_ahead(uint32_t count);
    // The unread bytes the buffer holds, where it holds them (with 64
    // readable bytes after them), valid until the next call that reads. It
    // reads no more: moving the unread bytes to make room, as look_ahead()
    // does, slowed every read after it when done often (measured).
    uint32_t buffered_bytes(const uint8_t*& bytes);
    // The bytes the buffer holds from an offset in the input on, read or
    // not, where it holds that offset's byte (0 where not); valid as long.
    uint32_t buffered_bytes_from(uint64_t offset, const uint8_t*& bytes) const;
    // The unread bytes already in the buffer, before any batch is cut: what
    // look_ahead() can give without waiting.
    uint32_t buffered() const { return static_cast<uint32_t>(end_ - next_); }
    // For an analysis that goes on later from a place it kept: where the
    // reader stands between fields (the offset in the input of the first
    // byte not taken, its line and where that line begins), false inside a
    // batch; and, before the first read of a reader whose source begins at
    // that offset, that place. What the reader then reads depends on the
    // bytes before the offset and the byte at it, no more: positions come
    // out as if the whole input had been read.
    bool place(uint64_t& offset, uint64_t& line, uint64_t& line_start) const {
        offset = offset_of(next_);
        line = line_;
        line_start = line_start_;
        return !batch_active();
    }
    void start_at(uint64_t offset, uint64_t line, uint64_t line_start) {
        buffer_offset_ = offset;
        line_ = line;
        line_start_ = number_line_start_ = fill_line_start_ = line_start;
    }
    // Moves on to a later place, between fields, that another reader of the
    // same input kept, dropping the bytes before it: for an analysis that
    // knows all about the stretch it leaps over.
    void skip_to(uint64_t offset, uint64_t line, uint64_t line_start);
    // Such a place just after the field read last, on either path (inside a
    // batch, past the white space byte after the field too): for a run on
    // the tokenizer that keeps a place for another reader to go on from.
    // Within a batch it costs a walk from the batch's start, so such a run
    // asks where that is short: where few of its fields have been taken.
    void place_after_field(uint64_t& offset, uint64_t& line, uint64_t& line_start) const;
    uint32_t batch_fields_taken() const { return static_cast<uint32_t>(batch_next_ - batch_values_); }

    // For the verifier's loop, between blocks: whether the tokenizer has
    // missed so often since the last call that reading on without it is
    // cheaper, and no batch that it cut is being handed out (the count
    // starts again at every call). The scalar path may then read on.
    bool tokenizer_struggling() {
        bool struggling = tokenizer_misses_ >= handover::MISSES_FOR_SCALAR && !batch_active();
        tokenizer_misses_ = 0;
        return struggling;
    }
    // For the verifier's loop, between fields at a block's start: reads past
    // the plain blocks (block_check.h) that the buffer holds from here, up to
    // most, writing to out the report lines of those that do not check;
    // returns how many, and the address of their last record. not_plain: it
    // stopped at a block that is not plain, not at the buffer's end. Only
    // where there is a checker (takes_blocks()).
    bool takes_blocks() const { return block_checker_ != nullptr; }
    uint32_t take_plain_blocks(uint32_t most, uint32_t& address, bool& not_plain, report_writer& out);
    // How often take_plain_blocks() was called, and the blocks it took in
    // all: what the loop's policy for it costs, for the tests.
    uint64_t plain_block_tries() const { return plain_block_tries_; }
    uint64_t plain_blocks_taken() const { return plain_blocks_taken_; }

  private:
    template <bool> friend class field_cursor;

    // A place in the batch's bytes, found from its end masks: the chunk that
    // a query last stood in, and the line at the byte named scanned.
    // Queries mostly move forward, so each goes on from the last one and the
    // line feeds of a batch are counted once however often positions are
    // asked for; the cache changes no result.
    struct batch_walk {
        uint32_t chunk;         // the chunk that holds the end of the last field found
        uint32_t field;         // that field
        uint32_t ends;          // the chunk's end bits from that field's on
        const uint8_t* scanned; // line feeds before this byte are counted
        uint64_t line;
        uint64_t line_start;
    };

    field_status read_scalar(uint32_t& value) {
        const uint8_t* number_start;
        return read_scalar(value, number_start);
    }
    // The same, and where a number that the fast path read begins (left
    // as it was for any other).
    [[gnu::always_inline]] field_status read_scalar(uint32_t& value, const uint8_t*& number_start);
    // The place and size of a number that read_scalar()'s fast path has just
    // read, when they are known without walking back over its line; field:
    // where it begins, when the caller knows.
    bool number_place(text_position& at, uint64_t& size) const;
    bool number_place(text_position& at, uint64_t& size, const uint8_t* field) const;
    // Where that number begins.
    const uint8_t* number_first_byte() const;
    field_status read_batched(uint32_t& value);
    void check_batch(uint32_t count) const;
    void run_block_checker(const uint8_t* from, uint32_t most, bool reports, plain_blocks& run,
                           report_writer& out) const;
    bool batch_active() const { return batch_end_ != batch_values_; }
    void end_batch();
    void start_walk() const;
    const uint8_t* batch_field_last_byte(uint32_t field) const;
    text_position batch_place(const uint8_t* at) const;
    const uint8_t* batch_next_byte() const;
    void leave_batch_here();
    void settle_remembered();
    field_status read_slow(uint32_t& value);
    bool refill();
    uint64_t offset_of(const uint8_t* p) const { return buffer_offset_ + static_cast<uint64_t>(p - buffer_); }

    input_source& source_;
    const uint8_t* next_;
    const uint8_t* end_;
    uint64_t buffer_offset_ = 0; // offset in the input of buffer_[0]
    uint64_t line_ = 1;
    uint64_t line_start_ = 0; // offset in the input of the current line's first byte
    // The line start before the line feed that ended the last number the
    // fast path read.
    uint64_t number_line_start_ = 0;
    // Kept off the fast path, for field_position(): the start of the line
    // that was current when the buffer was last filled, and where the last
    // field that read_slow() read began and ended.
    uint64_t fill_line_start_ = 0;
    uint64_t slow_field_start_ = 0;
    uint64_t slow_field_end_ = UINT64_MAX;
    field_status input_status_ = field_status::ok; // end_of_input or read_error once met
    bool white_space_taken_ = false;               // by skip_white_space(), before the first field

    // While a batch is being handed out (batch_active()), next_, line_ and
    // line_start_ stay at the batch's start; the end masks give the place
    // within it when asked, and the place after the whole batch is kept here.
    // Between batches both pointers stand on batch_->values[0], a sentinel.
    batch_tokenizer tokenizer_;
    record_checker record_checker_;  // for the verifier's loop; null: none
    block_checker block_checker_;    // the same
    const uint32_t* batch_next_;     // the next value to hand out
    const uint32_t* batch_end_;      // the sentinel after the last one
    uint32_t scalar_reads_left_ = 0; // after a tokenizer miss, fields left to the scalar path
    uint32_t tokenizer_misses_ = 0;  // since tokenizer_struggling() last asked
    uint64_t plain_block_tries_ = 0;
    uint64_t plain_blocks_taken_ = 0;
    uint64_t batch_end_line_ = 0;
    uint64_t batch_end_line_start_ = 0;
    mutable batch_walk walk_{};
    // The field remember_field() marked: its index in the batch while the
    // place is still to be found, then the place.
    bool remembered_pending_ = false;
    uint32_t remembered_index_ = 0;
    text_position remembered_{};
    // The batch itself, made once with the reader, and where its values
    // begin, which the inline code compares with.
    std::unique_ptr<field_batch> batch_;
    const uint32_t* batch_values_;

    // A sentinel after the data, so the scanning loops stop at the end of the
    // data without a bounds test, and room for a tokenizer's reads past it:
    // mark_end() fills the 64 bytes after the data with sentinels, so that
    // no read meets a byte never written, and the buffer itself need not be
    // cleared at the start (128 KiB, most of a short run's work).
    void mark_end();
    uint8_t buffer_[BUFFER_SIZE + 64];
};

// Reads one field from text, as for the offset argument; false when it holds
// no hexadecimal number. What follows the number is ignored.
bool parse_hex_field(std::string_view text, uint32_t& value);

} // namespace dumpcheck

// A whole block read straight from its bytes where its records are all laid
// out alike, for the explainer, which asks every field's place: each field's
// value and place then follow from its record's number and the first
// record's layout, so no field is cut or its line counted one at a time.
// Any other block is read the usual way.
#pragma once

#include <cstdint>

#include "block_check.h"
#include "block_layout.h"
#include "hex_field.h"
#include "verify.h"

namespace dumpcheck {

struct laid_out_block {
    // Each record's frame: size bytes from its first white space byte, as
    // the first record's (block_layout.h), so that its address's first
    // digit stands lead bytes in.
    uint32_t size = 0, lead = 0;
    uint32_t first[RECORD_FIELDS] = {};  // each field's first digit in the frame
    uint32_t digits[RECORD_FIELDS] = {}; // and its count
    // The frame's line feeds: how many, and just past the last (0: none);
    // and those before each field's first digit.
    uint32_t frame_lines = 0, last_line_start = 0;
    uint32_t lines_before[RECORD_FIELDS] = {}, line_start[RECORD_FIELDS] = {};
    // Past the white space byte after the block sum, which is taken, and
    // whether that byte ends the block sum's line.
    uint32_t bytes = 0;
    bool ends_line = false;
    // Each record's bytes: data bytes 1 to 8, then its address's bits 8 to
    // 15, 0 to 7, 24 to 31 and 16 to 23, then at CHECK_BYTE the check byte;
    // and its data's sum.
    static constexpr uint32_t ADDRESS_BYTE = 8, CHECK_BYTE = 12;
    uint8_t records[BLOCK_RECORDS][16] = {};
    uint32_t data_sums[BLOCK_RECORDS] = {};
    uint32_t block_sum = 0;
    // Kept from block to block by the reader that fills it: what its first
    // 64 bytes showed (digits, white space, line feeds) when it learnt the
    // layout last, and the layout in the reader's own form, so that a run
    // of blocks laid out alike learns it once.
    uint64_t learnt_from[3] = {};
    alignas(64) unsigned char learnt[8 * 64] = {};

    uint32_t address(uint32_t record) const {
        const uint8_t* a = records[record] + ADDRESS_BYTE;
        return uint32_t{a[2]} << 24 | uint32_t{a[3]} << 16 | uint32_t{a[0]} << 8 | a[1];
    }
    // A record's line sum (its address's and its data's) and its check
    // byte, which agree where it checks.
    uint32_t line_sum(uint32_t record) const { return address_sum(address(record)) + data_sums[record]; }
    uint32_t check(uint32_t record) const { return records[record][CHECK_BYTE]; }
    // Field `field` of record `record`; record BLOCK_RECORDS, field 0, is
    // the block sum.
    uint32_t value(uint32_t record, uint32_t field) const {
        if (record == static_cast<uint32_t>(BLOCK_RECORDS))
            return block_sum;
        return field == 0                                          ? address(record)
               : field == static_cast<uint32_t>(RECORD_FIELDS) - 1 ? records[record][CHECK_BYTE]
                                                                   : records[record][field - 1];
    }
};

// Whether [begin, end) begins with a whole block laid out alike, none of
// whose addresses is the closing field's value, read into block. The 64 bytes after end must be readable (the reader's
// sentinels).
using laid_out_reader = bool (*)(const uint8_t* begin, const uint8_t* end, laid_out_block& block);
// The reader for path on this processor: the AVX-512 one, else null (the
// block is read field by field).
laid_out_reader laid_out_reader_for(reader_path path);
extern const laid_out_reader AVX512_LAID_OUT_READER;

// A block's layout from its first record's fields and line feeds (a bit
// for each byte of the frame); false where its bytes run past end.
bool lay_out_block(const record_fields& fields, uint64_t newlines, const uint8_t* begin, const uint8_t* end,
                   laid_out_block& block);

// Where a block taken whole begins: its offset in the input, its line, and
// where that line begins.
struct laid_out_start {
    uint64_t offset = 0, line = 1, line_start = 0;
};

// The block at the reader's place, between fields, where read takes it
// from the bytes the reader's buffer holds, and where it begins; false,
// the reader where it was, where not.
bool read_laid_out_at(field_reader& reader, laid_out_reader read, laid_out_block& block, laid_out_start& at);
// The block that begins at at, from the bytes the reader's buffer holds
// from there (before the reader's place or after it); the reader stays
// where it is.
bool read_laid_out_from(const field_reader& reader, laid_out_reader read, const laid_out_start& at,
                        laid_out_block& block);
// The same for the block just after before (taken at before_at), and
// where it begins.
bool read_laid_out_after(const field_reader& reader, laid_out_reader read, const laid_out_block& before,
                         const laid_out_start& before_at, laid_out_block& block, laid_out_start& at);
// Where the reader's buffer holds little more than a few blocks, fills it
// first, so that a run of blocks taken whole does not stop at its end:
// about once in a buffer's worth of blocks. For a file: it waits for the
// bytes to come.
void keep_blocks_ahead(field_reader& reader);
// The reader moved on past such a block, begun at at.
void skip_laid_out(field_reader& reader, const laid_out_block& block, const laid_out_start& at);

// The places of such a block's fields, for an observer of the verifier's
// loop, which asks the place of the field just read.
class laid_out_places {
  public:
    laid_out_places(const laid_out_block& block, const laid_out_start& at)
        : block_(block), offset_(at.offset), line_(at.line), line_start_(at.line_start) {}
    void at(uint32_t record, uint32_t field) {
        record_ = record;
        field_ = field;
    }
    text_position field_position() const {
        const laid_out_block& b = block_;
        const uint64_t frame = offset_ + uint64_t{record_} * b.size;
        uint64_t line_start = line_start_;
        if (b.lines_before[field_] != 0)
            line_start = frame + b.line_start[field_];
        else if (record_ > 0 && b.frame_lines != 0)
            line_start = frame - b.size + b.last_line_start;
        return {line_ + uint64_t{record_} * b.frame_lines + b.lines_before[field_],
                frame + b.first[field_] - line_start + 1};
    }
    text_position field_position(uint64_t& size) const {
        size = record_ == static_cast<uint32_t>(BLOCK_RECORDS) ? 2 : block_.digits[field_];
        return field_position();
    }
    // The field's first digit: its offset, line and that line's start, a
    // place between fields for a reader to go on from.
    void field_start(uint64_t& offset, uint64_t& line, uint64_t& line_start) const {
        const text_position at = field_position();
        offset = offset_ + uint64_t{record_} * block_.size + block_.first[field_];
        line = at.line;
        line_start = offset - (at.column - 1);
    }
    // Just past the block: its offset, line and that line's start.
    void end(uint64_t& offset, uint64_t& line, uint64_t& line_start) const;

  private:
    const laid_out_block& block_;
    uint64_t offset_, line_, line_start_;
    uint32_t record_ = 0, field_ = 0;
};

} // namespace dumpcheck

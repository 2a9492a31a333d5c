// Blocks laid out alike, as the explainer takes them whole
// (laid_out_block.h): their layout and their fields' places.
#include "laid_out_block.h"

#include <bit>

namespace dumpcheck {

namespace {

// The mask of the low bits, bit 0 standing for the frame's first byte. It holds for counts below
// 64, since a shift by 64 is undefined, so a frame laid out here must be shorter than 64 bytes.
uint64_t bits_below(uint32_t in) {
    return (uint64_t{1} << in) - 1;
}

// Just past the last line feed of bits (0: none).
uint32_t after_last(uint64_t bits) {
    // With bits 2 and 4 set there are 59 leading zeros, which gives 5, the byte after the later
    // line feed.
    return bits == 0 ? 0 : 64 - static_cast<uint32_t>(std::countl_zero(bits));
}

} // namespace

// Fills in only the layout, not the records' values or sums; block is untouched when the bytes do
// not suffice.
bool lay_out_block(const record_fields& fields, uint64_t newlines, const uint8_t* begin, const uint8_t* end,
                   laid_out_block& block) {
    const uint32_t size = fields.size;
    // After the records come the same lead again, the block sum's two digits and one white space
    // byte, hence the 3.
    const uint64_t bytes = uint64_t{BLOCK_RECORDS} * size + fields.lead + 3;
    if (bytes > static_cast<uint64_t>(end - begin))
        return false;
    block.size = size;
    block.lead = fields.lead;
    block.bytes = static_cast<uint32_t>(bytes);
    block.ends_line = begin[bytes - 1] == '\n';
    // Line feeds past the first frame belong to the next record and would be counted twice.
    newlines &= bits_below(size);
    block.frame_lines = static_cast<uint32_t>(std::popcount(newlines));
    block.last_line_start = after_last(newlines);
    for (uint32_t k = 0; k < static_cast<uint32_t>(RECORD_FIELDS); ++k) {
        // The address runs from the lead to its last digit; every later field is two digits, so
        // one ending at byte 12 begins at 11.
        const uint32_t first = k == 0 ? fields.lead : fields.last[k] - 1;
        block.first[k] = first;
        block.digits[k] = fields.last[k] - first + 1;
        const uint64_t before = newlines & bits_below(first);
        block.lines_before[k] = static_cast<uint32_t>(std::popcount(before));
        block.line_start[k] = after_last(before);
    }
    return true;
}

bool read_laid_out_at(field_reader& reader, laid_out_reader read, laid_out_block& block, laid_out_start& at) {
    const uint8_t* bytes;
    const uint32_t got = reader.buffered_bytes(bytes);
    // Inside a batch place() returns false and read is not called, though at has been written.
    return reader.place(at.offset, at.line, at.line_start) && read(bytes, bytes + got, block);
}

bool read_laid_out_from(const field_reader& reader, laid_out_reader read, const laid_out_start& at,
                        laid_out_block& block) {
    const uint8_t* bytes;
    const uint32_t got = reader.buffered_bytes_from(at.offset, bytes);
    return got != 0 && read(bytes, bytes + got, block);
}

bool read_laid_out_after(const field_reader& reader, laid_out_reader read, const laid_out_block& before,
                         const laid_out_start& before_at, laid_out_block& block, laid_out_start& at) {
    laid_out_places(before, before_at).end(at.offset, at.line, at.line_start);
    return read_laid_out_from(reader, read, at, block);
}

void keep_blocks_ahead(field_reader& reader) {
    constexpr uint32_t AHEAD = 16 * 1024;
    // The check build's 2 KiB buffer is always below this mark, so there each call fills.
    if (reader.buffered() < AHEAD)
        reader.fill_ahead(field_reader::BUFFER_SIZE);
}

void skip_laid_out(field_reader& reader, const laid_out_block& block, const laid_out_start& at) {
    uint64_t offset, line, line_start;
    laid_out_places(block, at).end(offset, line, line_start);
    reader.skip_to(offset, line, line_start);
}

void laid_out_places::end(uint64_t& offset, uint64_t& line, uint64_t& line_start) const {
    // The block sum's two digits stand on its line, and the white space
    // byte after it may end that line.
    laid_out_places sum = *this;
    sum.at(BLOCK_RECORDS, 0);
    const text_position at = sum.field_position();
    offset = offset_ + block_.bytes;
    line = at.line;
    // Three bytes back from the end is the sum's first digit: with offset 1000 and column 5, the
    // line starts at 997 - 4 = 993.
    line_start = offset - 3 - (at.column - 1);
    if (block_.ends_line) {
        ++line;
        line_start = offset;
    }
}

} // namespace dumpcheck

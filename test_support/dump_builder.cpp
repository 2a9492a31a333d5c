// The dump builder of the tests: records, block sums and the report they bring.
#include "dump_builder.h"

#include "in_memory.h"

namespace dumpcheck::test_support {

std::string field_style::number(uint32_t value, bool address) {
    // These are minimum widths, so a data value above FF is written whole.
    return hex(value, address ? 4 : 2);
}

std::string field_style::gap(bool line_end) {
    return line_end ? "\n" : " ";
}

// A style passed in is held by reference and must outlive the builder. A start index of -1 wraps
// to 0 at the first record, which makes the first block 33 records long.
dump_builder::dump_builder(int32_t start_index, field_style* style)
    : line_index(static_cast<uint32_t>(start_index)), style_(style != nullptr ? *style : plain_) {}

dump_builder& dump_builder::record(uint32_t address, const std::array<uint32_t, 8>& data, uint32_t check_delta,
                                   uint32_t block_delta) {
    // The address bytes count towards the check byte but not the block sum: 10E0 starts it at 10 +
    // E0 = F0.
    uint32_t sum = ((address >> 8) & 0xFF) + (address & 0xFF);
    text += style_.number(address, true) + style_.gap(false);
    for (uint32_t value : data) {
        sum += value;
        block_ += value;
        text += style_.number(value, false) + style_.gap(false);
    }
    uint32_t check = (sum + check_delta) & 0xFF;
    text += style_.number(check, false) + style_.gap(true);
    // Only the low byte of a delta spoils anything: 0x100 leaves the field right and expects no
    // line.
    if ((check_delta & 0xFF) != 0)
        expected += hex(address, 4) + "::" + hex(sum & 0xFF) + "::" + hex(check) + ":NG\n";
    if (++line_index == static_cast<uint32_t>(BLOCK_RECORDS)) {
        uint32_t field = (block_ + block_delta) & 0xFF;
        text += style_.number(field, false) + style_.gap(true);
        if ((block_delta & 0xFF) != 0)
            expected += hex(address, 4) + ":SUMALL :" + hex(block_ & 0xFF) + "::" + hex(field) + ":NG\n";
        block_ = 0;
        line_index = 0;
    }
    return *this;
}

} // namespace dumpcheck::test_support

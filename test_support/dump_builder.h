// Builds dump text record by record, with correct check bytes and block sums
// unless told to spoil them, and the report lines the spoiled ones must bring.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace dumpcheck::test_support {

// How fields and the white space after them are written: plain upper-case
// hexadecimal, one record a line, unless a test says otherwise.
class field_style {
  public:
    virtual ~field_style() = default;
    // value must read back with the same low 8 bits, or for an address the same value.
    virtual std::string number(uint32_t value, bool address);
    // After a field; line_end after a record's check byte and after a block sum.
    virtual std::string gap(bool line_end);
};

class dump_builder {
  public:
    explicit dump_builder(int32_t start_index, field_style* style = nullptr);

    // One record. check_delta is added to its check byte and, where it
    // completes a block, block_delta to the block sum.
    dump_builder& record(uint32_t address, const std::array<uint32_t, 8>& data, uint32_t check_delta = 0,
                         uint32_t block_delta = 0);
    // The text with a closing field after it.
    std::string end(const std::string& closing = "FFFF\n") const { return text + closing; }

    std::string text;
    std::string expected; // the report lines
    // Where the next block sum falls: counted as the tool counts.
    uint32_t line_index;

  private:
    field_style plain_;
    field_style& style_;
    uint32_t block_ = 0;
};

} // namespace dumpcheck::test_support

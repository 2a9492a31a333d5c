// The field reader on its own: the forms of a field, where each one ends, and
// positions, with the input cut into pieces of every small size.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hex_field.h"

using namespace dumpcheck;

namespace {

// What the reader returns for each read, in order, ending with the first
// status that is not ok.
struct read_step {
    field_status status;
    uint32_t value = 0;
};

struct reader_case {
    const char* name;
    std::string input;
    std::vector<read_step> steps;
    text_position end; // position() after the last step
};

constexpr field_status OK = field_status::ok;
constexpr field_status END = field_status::end_of_input;
constexpr field_status BAD = field_status::not_a_number;

const reader_case READER_CASES[] = {
    {"plain", "FFFF", {{OK, 0xFFFF}, {END}}, {1, 5}},
    {"lower_and_mixed_case", "ffff aBc", {{OK, 0xFFFF}, {OK, 0xABC}, {END}}, {1, 9}},
    {"leading_zeros", "0FFFF 0000000000000000001", {{OK, 0xFFFF}, {OK, 1}, {END}}, {1, 26}},
    {"prefix", "0xFFFF 0X1f", {{OK, 0xFFFF}, {OK, 0x1F}, {END}}, {1, 12}},
    {"plus_sign", "+FFFF +0x10", {{OK, 0xFFFF}, {OK, 0x10}, {END}}, {1, 12}},
    {"minus_sign", "-1 -0x10 -0", {{OK, 0xFFFFFFFF}, {OK, 0xFFFFFFF0}, {OK, 0}, {END}}, {1, 12}},
    {"nine_to_sixteen_digits",
     "1A5 10000FFFF FEDCBA987654FFFF",
     {{OK, 0x1A5}, {OK, 0xFFFF}, {OK, 0x7654FFFF}, {END}},
     {1, 31}},
    {"more_than_sixteen_digits",
     "123456789ABCDEF0123 -11111111111111111",
     {{OK, 0xCDEF0123}, {OK, 0u - 0x11111111u}, {END}},
     {1, 39}},
    // A minus directly after digits ends the number and starts the next one.
    {"minus_after_digits", "12-34", {{OK, 0x12}, {OK, 0u - 0x34u}, {END}}, {1, 6}},
    {"white_space_bytes", "\t\v\f\r \n1\r\n\n  2\n", {{OK, 1}, {OK, 2}, {END}}, {5, 1}},
    // "%X" takes the 0x even when no digit follows it.
    {"prefix_without_digits", "0x 0Xg", {{OK, 0}, {OK, 0}, {BAD}}, {1, 6}},
    {"prefix_only_after_one_zero", "00x5", {{OK, 0}, {BAD}}, {1, 3}},
    {"x_without_zero", "x5", {{BAD}}, {1, 1}},
    {"sign_then_space", "- 5", {{BAD}}, {1, 2}},
    {"two_signs", "+-5", {{BAD}}, {1, 2}},
    {"sign_at_end", "\n-", {{END}}, {2, 2}},
    {"letter_after_digits", "12g", {{OK, 0x12}, {BAD}}, {1, 3}},
    {"high_bytes_are_not_space",
     "1\xA0"
     "2",
     {{OK, 1}, {BAD}},
     {1, 2}},
    {"nul_byte",
     std::string("1\0"
                 "2",
                 3),
     {{OK, 1}, {BAD}},
     {1, 2}},
    {"empty", "", {{END}}, {1, 1}},
    {"only_space", " \n ", {{END}}, {2, 2}},
    {"carriage_return_is_in_its_line", "1\r\r2 z", {{OK, 1}, {OK, 2}, {BAD}}, {1, 6}},
};

void PrintTo(const reader_case& c, std::ostream* os) {
    *os << c.name;
}

class reader_test : public testing::TestWithParam<reader_case> {};

TEST_P(reader_test, reads_fields_at_every_buffer_split) {
    const reader_case& c = GetParam();
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, SIZE_MAX}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        memory_source source(c.input.data(), c.input.size(), chunk);
        auto reader = std::make_unique<field_reader>(source);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            uint32_t value = 0xDEADBEEF;
            field_status status = reader->read(value);
            ASSERT_EQ(status, c.steps[i].status) << "read " << i;
            if (status == OK) {
                EXPECT_EQ(value, c.steps[i].value) << "read " << i;
            }
        }
        EXPECT_EQ(reader->position().line, c.end.line);
        EXPECT_EQ(reader->position().column, c.end.column);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, reader_test, testing::ValuesIn(READER_CASES),
                         [](const testing::TestParamInfo<reader_case>& case_info) { return case_info.param.name; });

TEST(reader, leaves_the_offending_byte_unread) {
    std::string input = "5 -\x81";
    memory_source source(input.data(), input.size());
    auto reader = std::make_unique<field_reader>(source);
    uint32_t value;
    ASSERT_EQ(reader->read(value), OK);
    ASSERT_EQ(reader->read(value), BAD);
    EXPECT_EQ(reader->next_byte(), 0x81);
    EXPECT_EQ(reader->read(value), BAD); // still there
}

// A source that fails after handing out its bytes.
class failing_source final : public input_source {
  public:
    explicit failing_source(std::string bytes) : bytes_(std::move(bytes)) {}
    int32_t read_some(uint8_t* buffer, uint32_t) override {
        if (sent_)
            return -1;
        sent_ = true;
        std::copy(bytes_.begin(), bytes_.end(), buffer);
        return static_cast<int32_t>(bytes_.size());
    }

  private:
    std::string bytes_;
    bool sent_ = false;
};

TEST(reader, read_error_ends_even_a_number_in_progress) {
    failing_source source("12");
    auto reader = std::make_unique<field_reader>(source);
    uint32_t value;
    EXPECT_EQ(reader->read(value), field_status::read_error);
}

TEST(reader, long_run_of_digits_keeps_low_32_bits) {
    std::string input(1 << 20, '0');
    input += "89ABCDEF1 7";
    memory_source source(input.data(), input.size());
    auto reader = std::make_unique<field_reader>(source);
    uint32_t value;
    ASSERT_EQ(reader->read(value), OK);
    EXPECT_EQ(value, 0x9ABCDEF1u);
    ASSERT_EQ(reader->read(value), OK);
    EXPECT_EQ(value, 7u);
}

struct offset_case {
    const char* text;
    bool valid;
    uint32_t value;
};

TEST(parse_hex_field, offset_argument_forms) {
    const offset_case cases[] = {
        {"0", true, 0},           {"F8", true, 0xF8},   {"0x80", true, 0x80},  {"+80", true, 0x80},
        {"-8", true, 0xFFFFFFF8}, {"80zz", true, 0x80}, {" \t80", true, 0x80}, {"0x", true, 0},
        {"", false, 0},           {"  ", false, 0},     {"zz", false, 0},      {"-", false, 0},
        {"--8", false, 0},
    };
    for (const offset_case& c : cases) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(parse_hex_field(c.text, value), c.valid) << '"' << c.text << '"';
        if (c.valid) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

} // namespace

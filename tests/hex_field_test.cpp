// The field reader on its own: the forms of a field, where each one ends, and
// positions, with the input cut into pieces of every small size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "field_batch.h"
#include "hex_field.h"
#include "in_memory.h"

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

class reader_test : public testing::TestWithParam<std::tuple<reader_case, reader_path>> {};

TEST_P(reader_test, reads_fields_at_every_buffer_split) {
    const auto& [c, path] = GetParam();
    for (size_t chunk : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, SIZE_MAX}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        memory_source source(c.input.data(), c.input.size(), chunk);
        auto reader = std::make_unique<field_reader>(source, path);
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

INSTANTIATE_TEST_SUITE_P(cases, reader_test,
                         testing::Combine(testing::ValuesIn(READER_CASES),
                                          testing::ValuesIn(test_support::READER_PATHS)),
                         [](const testing::TestParamInfo<reader_test::ParamType>& param_info) {
                             return std::string(std::get<0>(param_info.param).name) + "_" +
                                    test_support::path_name(std::get<1>(param_info.param));
                         });

// Text of every form a field can take, joined by white space of every kind,
// long enough that the tokenizer cuts many chunks and batches and the
// reader's buffer fills more than once. Forms that stop the reader come in
// only when stops is set, one field in 300 after the first 500 bytes.
std::string mixed_text(uint32_t seed, size_t size, bool stops) {
    static const char* const READABLE[] = {"0",
                                           "7",
                                           "a",
                                           "FF",
                                           "0FFFF",
                                           "FFFF",
                                           "1FFFF",
                                           "fedc",
                                           "00F0",
                                           "12345",
                                           "1234567",
                                           "89abcdef",
                                           "123456789", // plain, up to here
                                           "0x",
                                           "0x5",
                                           "0XaB",
                                           "0x0FFFF",
                                           "+5",
                                           "-0x10",
                                           "12-34",
                                           "00000000FFFF",
                                           "0x1FFFFFFFF",
                                           "FEDCBA987654FFFF",
                                           "0000000000000000000001"};
    constexpr uint32_t PLAIN = 13;
    static const char* const STOPPING[] = {"00x1", "1x", "x5", "- 5", "12g", "\xA0", "\x01", "0xx"};
    static const char* const GAPS[] = {" ", " ", " ", "\n", "\r\n", "\t", "  ", "\n\n", "\v", "\f", " \n "};
    std::string text;
    uint32_t state = seed * 2654435761u + 1;
    auto below = [&](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        return static_cast<size_t>((state >> 8) % bound);
    };
    while (text.size() < size) {
        if (stops && text.size() > 500 && below(300) == 0)
            text += STOPPING[below(std::size(STOPPING))];
        else // mostly plain fields, so that the runs the tokenizer cuts are long
            text += READABLE[below(8) != 0 ? below(PLAIN) : below(std::size(READABLE))];
        text += GAPS[below(std::size(GAPS))];
    }
    return text;
}

// The forms whose reading depends on the bytes before them, at every offset
// from a 32-byte boundary, after and before runs of plain fields.
const char* const CONTEXT_FORMS[] = {"00x1", "10x5", "10x", "1x",    "0x5",   "0xx",
                                     "x5",   "0x",   "+7",  "0FFFF", "1FFFF", "123456789"};

// Each vector path against the scalar one, on the processor it needs: a
// path this processor lacks is skipped, and says so.
class vector_path : public testing::TestWithParam<reader_path> {
  protected:
    void SetUp() override {
        if (!reader_path_available(GetParam()))
            GTEST_SKIP() << "the " << (GetParam() == reader_path::avx2 ? "AVX2" : "AVX-512")
                         << " path: this processor or build lacks it, so it is not tested here";
    }
    reader_path path() const { return GetParam(); }
};

// The form after before, and a run of plain fields after it, read by both paths.
void expect_paths_agree(reader_path path, const std::string& before, const char* form, const std::string& where) {
    std::string input = before + form;
    for (int i = 0; i < 40; ++i)
        input += " 2A";
    std::vector<std::string> scalar = test_support::trace_reads(input, SIZE_MAX, reader_path::scalar);
    ASSERT_EQ(test_support::trace_reads(input, SIZE_MAX, path), scalar) << form << where;
}

TEST_P(vector_path, agree_on_forms_across_chunk_boundaries) {
    for (const char* form : CONTEXT_FORMS) {
        for (size_t pad = 0; pad < 70; ++pad) {
            std::string before = std::string(pad % 2, ' ') + std::string(pad / 2 * 2, '1');
            for (size_t i = 0; i < pad / 2; ++i)
                before[pad % 2 + 2 * i + 1] = ' ';
            expect_paths_agree(path(), before, form, " after " + std::to_string(pad));
        }
    }
}

// The same forms at every offset from 0 to 130 from where the tokenizer
// starts (after the first field, which the reader takes on its own), so that
// each byte of each form falls at each place of the 64-byte blocks and across
// two block boundaries, with only plain fields before it.
TEST_P(vector_path, agree_on_forms_at_every_offset_from_the_tokenizers_start) {
    for (const char* form : CONTEXT_FORMS) {
        for (size_t offset = 0; offset <= 130; ++offset) {
            if (offset == 1)
                continue; // a plain field and its space take 2 bytes at least
            // Fields of 1 and 2 digits, each with one space: offset bytes.
            std::string run;
            size_t left = offset;
            while (left > 0) {
                size_t take = left == 3 || left > 4 ? 3 : 2;
                run += take == 3 ? "12 " : "1 ";
                left -= take;
            }
            ASSERT_EQ(run.size(), offset);
            expect_paths_agree(path(), "2A " + run, form, " at " + std::to_string(offset));
        }
    }
}

// The fastest path is the fastest vector one the processor has: were it
// not, every test that compares the paths through the tool would compare the
// scalar path with itself. Each named path is the one that runs.
TEST(reader_paths, the_fastest_is_the_best_vector_one_the_processor_has) {
    EXPECT_STREQ(reader_path_name(reader_path::scalar), "scalar");
    const char* best = "scalar";
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool avx2 =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    const bool avx512 = sizeof(void*) == 8 && __builtin_cpu_supports("avx512bw") &&
                        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
                        __builtin_cpu_supports("bmi2");
    best = avx512 ? "avx512" : avx2 ? "avx2" : "scalar";
    EXPECT_EQ(reader_path_available(reader_path::avx2), avx2);
    EXPECT_EQ(reader_path_available(reader_path::avx512), avx512);
    EXPECT_STREQ(reader_path_name(reader_path::avx2), avx2 ? "avx2" : "scalar");
    EXPECT_STREQ(reader_path_name(reader_path::avx512), avx512 ? "avx512" : "scalar");
#endif
    EXPECT_STREQ(reader_path_name(reader_path::fastest), best);
    memory_source source("1 2", 3);
    field_reader reader(source, reader_path::fastest);
    EXPECT_EQ(reader.batched(), std::string(best) != "scalar");
    // Run under an emulated processor (check-processors.sh), the path it
    // must get is known from outside the program.
    if (const char* expected = std::getenv("DUMPCHECK_EXPECTED_PATH")) {
        EXPECT_STREQ(reader_path_name(reader_path::fastest), expected);
    }
}

// A run of plain fields is the tokenizer's to cut, whatever white space ends
// each: a tokenizer that left some to the scalar path would give the same
// values, only slower.
TEST_P(vector_path, the_tokenizer_cuts_every_field_of_a_plain_run) {
    batch_tokenizer tokenize = tokenizer_for(path());
    if (tokenize == nullptr)
        GTEST_SKIP() << "no vector tokenizer on this processor";
    for (const std::string gap : {" ", "\t", "\n", "\v", "\f", "\r", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(gap));
        std::string run;
        const uint32_t fields = 200;
        for (uint32_t i = 0; i < fields; ++i)
            run += test_support::hex(i & 0xFF) + gap;
        std::vector<uint8_t> bytes(run.begin(), run.end());
        bytes.resize(bytes.size() + 64, 0); // the tokenizer may read past its limit
        auto batch = std::make_unique<field_batch>();
        uint32_t cut = tokenize(bytes.data(), bytes.data() + run.size(), *batch);
        EXPECT_EQ(cut, fields);
        for (uint32_t i = 0; i < cut && i < fields; ++i)
            ASSERT_EQ(batch->values[i], i & 0xFF);
    }
}

// Where the reader stands, the next byte, and a look ahead, asked between
// any two fields of a batch, then the reading goes on: the vector path, which
// must then leave its batch at that field, gives what the scalar path gives.
TEST_P(vector_path, agree_when_asked_where_they_stand_inside_a_batch) {
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += test_support::hex(static_cast<uint32_t>(i * 37) & 0xFF) + (i % 9 == 8 ? "\n" : " ");
    text += "FFFF\n";
    auto trace = [&](reader_path read_path, size_t stop_at) {
        memory_source source(text.data(), text.size());
        auto reader = std::make_unique<field_reader>(source, read_path);
        std::vector<std::string> seen;
        uint32_t value;
        for (size_t k = 0; reader->read(value) == field_status::ok; ++k) {
            seen.push_back(test_support::hex(value, 4));
            if (k == stop_at) {
                text_position at = reader->position();
                uint8_t ahead[6] = {};
                uint32_t got = reader->look_ahead(ahead, sizeof ahead);
                std::string where = "at ";
                where.append(std::to_string(at.line)).append(":").append(std::to_string(at.column));
                where.append(" next ").append(std::to_string(reader->next_byte())).append(" ahead ");
                where.append(reinterpret_cast<const char*>(ahead), got);
                seen.push_back(where);
            }
        }
        return seen;
    };
    for (size_t stop_at : {size_t{0}, size_t{1}, size_t{2}, size_t{7}, size_t{8}, size_t{100}, size_t{298}})
        EXPECT_EQ(trace(path(), stop_at), trace(reader_path::scalar, stop_at)) << "after field " << stop_at;
}

// A tokenizer that cuts nothing writes no value: the reader relies on the
// sentinel it left in the batch staying there.
TEST_P(vector_path, a_tokenizer_that_cuts_nothing_writes_no_value) {
    batch_tokenizer tokenize = tokenizer_for(path());
    if (tokenize == nullptr)
        GTEST_SKIP() << "no vector tokenizer on this processor";
    const std::vector<std::string> texts = {"+1 2 3 ", "x5 1 2 ", "12", "g 1 2 ", std::string(300, ' ').append("-")};
    for (const std::string& text : texts) {
        std::vector<uint8_t> bytes(text.begin(), text.end());
        bytes.resize(bytes.size() + 64, 0);
        auto batch = std::make_unique<field_batch>();
        std::fill(std::begin(batch->values), std::end(batch->values), 0xA5A5A5A5u);
        EXPECT_EQ(tokenize(bytes.data(), bytes.data() + text.size(), *batch), 0u) << text;
        EXPECT_TRUE(std::all_of(std::begin(batch->values), std::end(batch->values), [](uint32_t v) {
            return v == 0xA5A5A5A5u;
        })) << text;
    }
}

// Line feeds as dense as they come, in every batch of a long text: the
// tokenizer counts them in a byte for each lane of the vector, and line
// numbers after each batch depend on that count.
TEST_P(vector_path, agree_on_lines_where_line_feeds_fill_every_lane) {
    for (const std::string& period :
         {std::string(1, '1').append(31, '\n'), std::string("1\n"), std::string("12\n\n")}) {
        std::string input;
        while (input.size() < 3 * 2 * field_batch::CAPACITY)
            input += period;
        input += "FFFF ";
        std::vector<std::string> scalar = test_support::trace_reads(input, SIZE_MAX, reader_path::scalar);
        ASSERT_GT(scalar.size(), 100u);
        ASSERT_EQ(test_support::trace_reads(input, SIZE_MAX, path()), scalar) << period.size();
    }
}

// A field that ends on a full batch's last byte takes, as its white space,
// the first byte past the bytes the tokenizer classified; a line feed there
// belongs to the batch's count.
TEST_P(vector_path, count_a_line_feed_just_past_a_full_batch) {
    for (const char* after : {"\n", " ", "\r\n"}) {
        std::string input;
        while (input.size() < 2 * field_batch::CAPACITY - 2)
            input += "1 ";
        input += "12"; // the last digit on byte 2 * CAPACITY - 1
        input += after;
        while (input.size() < 6 * field_batch::CAPACITY)
            input += "3\n";
        input += "FFFF ";
        std::vector<std::string> scalar = test_support::trace_reads(input, SIZE_MAX, reader_path::scalar);
        ASSERT_EQ(test_support::trace_reads(input, SIZE_MAX, path()), scalar) << after;
    }
}

TEST_P(vector_path, agree_on_every_field_and_position_at_every_buffer_split) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        // One text in ten spans the reader's buffer more than twice; the
        // others, three of the tokenizer's batches (a field takes at least
        // 2 bytes, so a full batch spans 2 * CAPACITY bytes or more).
        const size_t size = seed % 10 == 0 ? 3 * field_reader::BUFFER_SIZE : 3 * 2 * field_batch::CAPACITY;
        std::string input = mixed_text(seed, size, seed % 2 == 1);
        for (size_t chunk : {size_t{1}, size_t{7}, size_t{31}, size_t{32}, size_t{33}, size_t{1000}, SIZE_MAX}) {
            std::vector<std::string> scalar = test_support::trace_reads(input, chunk, reader_path::scalar);
            std::vector<std::string> fastest = test_support::trace_reads(input, chunk, path());
            ASSERT_GT(scalar.size(), 50u) << "seed " << seed;
            ASSERT_EQ(fastest.size(), scalar.size()) << "seed " << seed << " chunk " << chunk;
            for (size_t i = 0; i < scalar.size(); ++i)
                ASSERT_EQ(fastest[i], scalar[i]) << "seed " << seed << " chunk " << chunk << " read " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(paths, vector_path, testing::Values(reader_path::avx2, reader_path::avx512),
                         [](const testing::TestParamInfo<reader_path>& param) {
                             return std::string(param.param == reader_path::avx2 ? "avx2" : "avx512");
                         });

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

// Bytes in memory that cannot be skipped, only read.
class read_only_source final : public input_source {
  public:
    read_only_source(const std::string& bytes, size_t chunk) : inner_(bytes.data(), bytes.size(), chunk) {}
    int32_t read_some(uint8_t* buffer, uint32_t capacity) override { return inner_.read_some(buffer, capacity); }

  private:
    memory_source inner_;
};

// A reader moved on to a later place skips the bytes before it where its
// source can, and then reads and places what follows as a reader that read
// and dropped them: inside the buffer, past it, and past the input's end
// (an input that changed since the place was kept), on every chunk size.
TEST(reader, moving_on_skips_what_it_passes_as_reading_it_would) {
    std::string input;
    for (uint32_t n = 0; n < 60000; ++n)
        input += test_support::hex(n * 7919 & 0xFFFF, 4) + (n % 9 == 8 ? '\n' : ' ');
    struct place {
        uint64_t offset, line, line_start;
    };
    // Field k's place: each is 5 bytes, 9 fields a line.
    auto place_of = [](uint64_t k) { return place{5 * k, k / 9 + 1, 5 * (k / 9 * 9)}; };
    for (size_t chunk : {size_t{1000}, size_t{1} << 20})
        for (uint64_t k : {uint64_t{10}, uint64_t{30000}, uint64_t{59999}, uint64_t{70000}}) {
            SCOPED_TRACE("chunk " + std::to_string(chunk) + ", field " + std::to_string(k));
            memory_source skipping(input.data(), input.size(), chunk);
            read_only_source reading(input, chunk);
            std::vector<std::string> seen;
            for (input_source* source : {static_cast<input_source*>(&skipping), static_cast<input_source*>(&reading)}) {
                auto reader = std::make_unique<field_reader>(*source, reader_path::scalar);
                uint32_t value = 0;
                ASSERT_EQ(reader->read(value), OK);
                const place to = place_of(k);
                reader->skip_to(to.offset, to.line, to.line_start);
                std::string got;
                for (int n = 0; n < 3; ++n) {
                    const field_status status = reader->read(value);
                    const text_position at = reader->field_position();
                    got += std::to_string(static_cast<int>(status)) + ' ' + test_support::hex(value, 4) + ' ' +
                           std::to_string(at.line) + ':' + std::to_string(at.column) + '\n';
                }
                seen.push_back(got);
            }
            EXPECT_EQ(seen[0], seen[1]);
            if (k < 59999) {
                EXPECT_EQ(seen[0].substr(0, 6), "0 " + test_support::hex(k * 7919 & 0xFFFF, 4)) << seen[0];
            }
        }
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

// The offset's parser and the dump's reader are two codings of one grammar:
// they must agree on every form, the reader on both of its paths.
TEST(parse_hex_field, agrees_with_the_reader) {
    std::vector<std::string> texts = {"0x",    "0X",           "0xg",       "00x1",      "10x5", "x5",  "+0x10", "-0x",
                                      "0x0x1", "\n\r\t\v\f 7", "123456789", "FFFFFFFFF", "+",    "-zz", "0",     "a"};
    const char pieces[] = {'0', '1', 'a', 'F', 'x', 'X', '+', '-', ' ', '\n', 'g'};
    uint64_t state = 1;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        for (int n = i % 7; n > 0; --n) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            text += pieces[(state >> 33) % sizeof pieces];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts)
        for (reader_path path : test_support::READER_PATHS) {
            memory_source source(text.data(), text.size());
            auto reader = std::make_unique<field_reader>(source, path);
            uint32_t by_reader = 0, by_parser = 0;
            bool read = reader->read(by_reader) == field_status::ok;
            ASSERT_EQ(parse_hex_field(text, by_parser), read) << '"' << text << '"';
            if (read) {
                ASSERT_EQ(by_parser, by_reader) << '"' << text << '"';
            }
        }
}

} // namespace

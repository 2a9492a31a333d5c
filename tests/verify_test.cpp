// The verifier in memory: record and block checks, where blocks fall for each
// start index, the closing field, and the diagnostics for a dump cut short.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "block_check.h"
#include "dump_builder.h"
#include "dump_generator.h"
#include "in_memory.h"
#include "record_check.h"
#include "string_sink.h"

using namespace dumpcheck;
using dumpcheck::test_support::dump_builder;

namespace {

struct verify_case {
    std::string name;
    std::string dump;
    int32_t start_index;
    std::string report;
    std::string diagnostic; // empty when the dump reaches its closing field
};

// count records at addresses 8 apart from base, spoiling the check byte of
// every fault_every-th record and the sum of every block.
// Their eight data values are derived from the address.
dump_builder records(int32_t start_index, uint32_t base, int count, int fault_every = 0) {
    dump_builder dump(start_index);
    for (int i = 0; i < count; ++i) {
        uint32_t address = base + 8u * static_cast<uint32_t>(i);
        std::array<uint32_t, 8> data;
        for (uint32_t k = 0; k < 8; ++k)
            data[k] = (address * 7 + k * 13) & 0xFF;
        bool fault = fault_every != 0 && i % fault_every == 0;
        dump.record(address, data, fault ? 1u + static_cast<uint32_t>(i) : 0, fault_every ? 0x80 : 0);
    }
    return dump;
}

verify_case built(std::string name, int32_t start_index, const dump_builder& dump) {
    return {std::move(name), dump.end(), start_index, dump.expected, ""};
}

const std::string EXAMPLE = "00F0 01 02 03 04 05 06 07 08 14\n"
                            "00F8 10 20 30 40 50 60 70 80 38\n"
                            "64\n"
                            "0100 00 00 00 00 00 00 00 00 01\n"
                            "FFFF\n";

std::vector<verify_case> verify_cases() {
    std::vector<verify_case> cases = {
        {"example_clean", EXAMPLE, 30, "", ""},
        {"example_faulty",
         "00F0 01 02 03 04 05 06 07 08 14\n00F8 10 20 30 40 50 60 70 80 39\n65\n0100 00 00 00 00 00 00 00 00 "
         "01\nFFFF\n",
         30, "00F8::38::39:NG\n00F8:SUMALL :64::65:NG\n", ""},
        {"closing_field_first", "FFFF 12 34 zz", 0, "", ""},
        {"closing_field_forms", "0FFFF", 0, "", ""},
        {"closing_field_prefix", "0xFFFF", 0, "", ""},
        {"closing_field_plus", "+FFFF", 0, "", ""},
        {"closing_field_lower", "ffff", 0, "", ""},
        {"closing_field_nine_digits", "10000FFFF", 0, "", ""},
        {"closing_field_sixteen_digits", "123456780000FFFF", 0, "", ""},
        // Only the whole 32-bit value FFFF closes the dump.
        {"five_digit_ffff_is_an_address", "1FFFF 0 0 0 0 0 0 0 0 FE FFFF", 0, "", ""},
        {"minus_one_is_an_address", "-1 0 0 0 0 0 0 0 0 0 FFFF", 0, "FFFFFFFF::FE::00:NG\n", ""},
        {"address_bytes_in_line_sum", "10FF 0 0 0 0 0 0 0 0 0F FFFF", 0, "", ""},
        {"five_digit_address_shown_in_full", "12345 0 0 0 0 0 0 0 0 0 FFFF", 0, "12345::68::00:NG\n", ""},
        {"wide_values_count_low_bits", "0000 1FF -1 0 0 0 0 0 0 1FE FFFF", 0, "", ""},
        {"check_byte_low_bits", "0000 A5 0 0 0 0 0 0 0 1A5 FFFF", 0, "", ""},
        {"minus_directly_after_digits", "0000 12-12 0 0 0 0 0 0 00 FFFF", 0, "", ""},
        {"white_space_anywhere", "\r\n\t0000\r\n\n 01\t02 03\r04 05 06 07 08\f24\v\r\nFFFF", 0, "", ""},
        // FFFF right after a block's last record is that block's sum.
        {"closing_field_where_a_block_sum_stands", "0000 0 0 0 0 0 0 0 0 0 FFFF 0008 0 0 0 0 0 0 0 0 08 FFFF", 31,
         "0000:SUMALL :00::FF:NG\n", ""},
        {"closing_field_matching_block_sum", "0000 FF 0 0 0 0 0 0 0 FF FFFF FFFF", 31, "", ""},
        // The checks go on past every mismatch; a fault found before the dump
        // stops short still stands.
        {"faults_before_end_stand", "0000 0 0 0 0 0 0 0 0 1\n0008 1", 0, "0000::00::01:NG\n",
         "d:2:7: dump ends before the closing field FFFF (expected data byte 2 of record 0008)"},
        {"ends_expecting_address", "0000 0 0 0 0 0 0 0 0 0\n", 0, "",
         "d:2:1: dump ends before the closing field FFFF (expected a record address)"},
        {"ends_expecting_check", "00AB 0 0 0 0 0 0 0 0", 0, "",
         "d:1:21: dump ends before the closing field FFFF (expected the check byte of record 00AB)"},
        {"ends_expecting_block_sum", "1234 0 0 0 0 0 0 0 0 46\n\n", 31, "",
         "d:3:1: dump ends before the closing field FFFF (expected the block sum after record 1234)"},
        {"empty_dump", "", 0, "", "d:1:1: dump ends before the closing field FFFF (expected a record address)"},
        {"bad_address", "0000 0 0 0 0 0 0 0 0 0\n  G000", 0, "", "d:2:3: expected a record address, found 'G'"},
        {"bad_data_byte_after_sign", "12345 1 2 3 4 5 6 7 -\n", 0, "",
         "d:1:22: expected data byte 8 of record 12345, found byte 0x0A"},
        {"bad_check_byte", "0000 0 0 0 0 0 0 0 0 \x80", 0, "",
         "d:1:22: expected the check byte of record 0000, found byte 0x80"},
        {"bad_block_sum", "00F8 0 0 0 0 0 0 0 0 F8 'x", 31, "",
         "d:1:25: expected the block sum after record 00F8, found '''"},
        {"nul_byte", std::string("0000 0 \0", 8), 0, "", "d:1:8: expected data byte 2 of record 0000, found byte 0x00"},
        // A UTF-8 byte-order mark is skipped and line 1's columns count
        // after it; a UTF-16 one stops the run at once.
        {"utf8_mark_skipped",
         "\xEF\xBB\xBF"
         "0000 0 0 0 0 0 0 0 0 0 G",
         0, "", "d:1:24: expected a record address, found 'G'"},
        {"utf8_mark_alone", "\xEF\xBB\xBF", 0, "",
         "d:1:1: dump ends before the closing field FFFF (expected a record address)"},
        {"utf8_mark_cut_short", "\xEF\xBB", 0, "", "d:1:1: expected a record address, found byte 0xEF"},
        {"utf8_mark_later_is_a_character", "FFF\xEF\xBB\xBF", 0, "",
         "d:1:4: expected data byte 1 of record 0FFF, found byte 0xEF (U+FEFF, the start of a non-ASCII character)"},
        {"utf16_little_endian",
         std::string("\xFF\xFE"
                     "F\0F\0",
                     6),
         0, "", "d:1:1: the dump is UTF-16 text; save it as plain text (ASCII or UTF-8)"},
        {"utf16_big_endian", std::string("\xFE\xFF\0F\0F", 6), 0, "",
         "d:1:1: the dump is UTF-16 text; save it as plain text (ASCII or UTF-8)"},
        // A non-ASCII byte that begins a well-formed UTF-8 character names it.
        {"no_break_space",
         "0000\n0\xC2\xA0"
         "1",
         0, "",
         "d:2:2: expected data byte 2 of record 0000, found byte 0xC2 (U+00A0, the start of a non-ASCII character)"},
        {"en_dash",
         "0000 \xE2\x80\x93"
         "1",
         0, "",
         "d:1:6: expected data byte 1 of record 0000, found byte 0xE2 (U+2013, the start of a non-ASCII character)"},
        {"four_byte_character", "\xF0\x9F\x98\x80", 0, "",
         "d:1:1: expected a record address, found byte 0xF0 (U+1F600, the start of a non-ASCII character)"},
        {"lead_byte_without_continuation", "\xC2 1", 0, "", "d:1:1: expected a record address, found byte 0xC2"},
        {"overlong_form", "\xC0\x80", 0, "", "d:1:1: expected a record address, found byte 0xC0"},
        {"surrogate", "\xED\xA0\x80", 0, "", "d:1:1: expected a record address, found byte 0xED"},
        {"past_the_last_code_point", "\xF4\x90\x80\x80", 0, "", "d:1:1: expected a record address, found byte 0xF4"},
        {"stray_continuation_byte", "\x80\x80", 0, "", "d:1:1: expected a record address, found byte 0x80"},
        {"character_cut_by_the_end", "\xE2\x80", 0, "", "d:1:1: expected a record address, found byte 0xE2"},
        // A dump that ends early names the last FFFF read in another role,
        // where it begins.
        {"ffff_read_as_data_byte", "0000 1 2\n  0xFFFF 4 5 6 7 8", 0, "",
         "d:2:19: dump ends before the closing field FFFF (expected the check byte of record 0000); the FFFF at 2:3 "
         "was read as data byte 3 of record 0000: the fields are out of step before it"},
        {"ffff_read_as_check_byte_ended_by_its_line", "\n00FF 0 0 0 0 0 0 0 0 FFFF\n", 0, "",
         "d:3:1: dump ends before the closing field FFFF (expected a record address); the FFFF at 2:22 was read as "
         "the check byte of record 00FF: the fields are out of step before it"},
        {"ffff_read_as_block_sum", "00F8 0 0 0 0 0 0 0 0 F8\r\nFFFF\r\n0100 FFFF 0 0 0 0 0 0 0 01\n", 31,
         "00F8:SUMALL :00::FF:NG\n0100::00::01:NG\n",
         "d:4:1: dump ends before the closing field FFFF (expected a record address); the FFFF at 3:6 was read as "
         "data byte 1 of record 0100: the fields are out of step before it"},
        {"ffff_before_a_block_sum_as_block_sum", "00F8 0 0 0 0 0 0 0 0 F8\nFFFF", 31, "00F8:SUMALL :00::FF:NG\n",
         "d:2:5: dump ends before the closing field FFFF (expected a record address); the FFFF at 2:1 was read as "
         "the block sum after record 00F8: the fields are out of step before it"},
        // Only a field of value FFFF counts, and only when the dump ends.
        {"no_ffff_left_behind", "0000 1FFFF -FFFF 0 0 0 0 0 0", 0, "",
         "d:1:29: dump ends before the closing field FFFF (expected the check byte of record 0000)"},
        {"ffff_then_a_stray_byte", "0000 FFFF 0 0 0 0 0 0 0 FF G", 0, "",
         "d:1:28: expected a record address, found 'G'"},
    };

    // Where the block sums fall for each kind of start index; a record fault
    // inside a faulty block is reported before the block's line.
    cases.push_back(built("start_31_block_sum_after_first_record", 31, records(31, 0xF8, 3, 1)));
    cases.push_back(built("start_0_block_sum_after_32nd_record", 0, records(0, 0, 70, 7)));
    cases.push_back(built("start_minus_1_first_block_of_33", -1, records(-1, 0, 40, 11)));
    cases.push_back(built("start_30_two_records_then_sum", 30, records(30, 0xF0, 2, 2)));
    cases.push_back(built("partial_block_gets_no_block_check", 0, records(0, 0, 5, 2)));
    cases.push_back(built("clean_blocks", 7, records(7, 0x100, 100)));
    // A report several times the writer's buffer: every record and block faulty.
    cases.push_back(built("report_past_the_buffer", 0, records(0, 0, 24000, 1)));
    // From 32 up the count never meets 32 again, so no block sum is read.
    cases.push_back(built("start_32_reads_no_block_sum", 32, records(32 + 1000, 0, 40, 3)));
    cases.push_back(built("start_max_reads_no_block_sum", INT32_MAX, records(32 + 1000, 0, 40, 5)));
    cases.push_back(built("start_min_reads_one_long_block", INT32_MIN / 8, records(INT32_MIN / 8, 0, 40, 5)));
    // Faults at every place among the records that are checked several at
    // a time, and between them.
    cases.push_back(built("a_fault_at_every_place_of_a_block", 3, records(3, 0x40, 800, 13)));
    cases.push_back(built("faults_close_together", -1, records(-1, 0, 300, 2)));
    // Values past 8 bits, as a long field or a sign gives them: only the
    // low 8 bits of each sum count, an address's two low bytes among them.
    test_support::dump_builder wide(0);
    for (uint32_t r = 0; r < 100; ++r) {
        std::array<uint32_t, 8> data{};
        for (uint32_t k = 0; k < 8; ++k)
            data[k] = (r * 0x01010101u + k * 0x3F1u) ^ (k % 3 == 0 ? 0xFFFFFF00u : 0);
        wide.record(0x12340 + 8 * r, data, r % 9 == 4 ? 0x100u : r % 11 == 5 ? 1 : 0);
    }
    cases.push_back(built("values_past_eight_bits", 0, wide));
    return cases;
}

// The first report line where two reports part, for a readable failure.
std::string first_difference(const std::string& got, const std::string& want) {
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    size_t line = want.rfind('\n', at == 0 ? 0 : at - 1);
    line = line == std::string::npos ? 0 : line + 1;
    return "at byte " + std::to_string(at) + ": got \"" + got.substr(line, 40) + "\", want \"" + want.substr(line, 40) +
           "\"";
}

void PrintTo(const verify_case& c, std::ostream* os) {
    *os << c.name;
}

class verify_test : public testing::TestWithParam<std::tuple<verify_case, reader_path>> {};

TEST_P(verify_test, reports_exactly_the_mismatches) {
    const auto& [c, path] = GetParam();
    // 20: a field can begin in a buffer that its line did not begin in.
    for (size_t chunk : {size_t{1}, size_t{3}, size_t{20}, SIZE_MAX}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        dumpcheck::test_support::in_memory_result r =
            dumpcheck::test_support::run_in_memory(c.dump, c.start_index, chunk, "d", nullptr, path);
        ASSERT_EQ(r.report.size(), c.report.size());
        EXPECT_TRUE(r.report == c.report) << first_difference(r.report, c.report);
        EXPECT_EQ(r.diagnostic, c.diagnostic);
    }
}

INSTANTIATE_TEST_SUITE_P(cases, verify_test,
                         testing::Combine(testing::ValuesIn(verify_cases()),
                                          testing::ValuesIn(dumpcheck::test_support::READER_PATHS)),
                         [](const testing::TestParamInfo<verify_test::ParamType>& param_info) {
                             return std::get<0>(param_info.param).name + "_" +
                                    dumpcheck::test_support::path_name(std::get<1>(param_info.param));
                         });

// Each vector record checker, on records that check with values of all
// sizes: it takes every whole step of plain records, and stops at the step
// that holds a record changed at any of its fields (a mismatch), or given a
// field of value FFFF with its check byte set to match (a record that
// checks, and must still be left to the field by field loop); its data sum
// is the plain form's for what it took.
void check_steps(record_checker checker, uint32_t step) {
    constexpr uint32_t RECORDS = 40;
    std::vector<uint32_t> clean;
    for (uint32_t r = 0; r < RECORDS; ++r) {
        const uint32_t address = r % 5 == 4 ? 0xFFF8u + 0x10000u * r : 0x1238u + 8 * r;
        uint32_t sum = address_sum(address);
        clean.push_back(address);
        for (uint32_t k = 1; k <= 8; ++k) {
            const uint32_t value = k == r % 8 + 1 ? 0xFFFFFF00u + r : (r * 37 + k * 101) & (k % 2 ? 0xFF : 0xFFFF);
            clean.push_back(value);
            sum += value;
        }
        clean.push_back((sum & 0xFF) | (r % 3 == 0 ? 0x700u : 0));
    }
    // plain_records: the records from the first that are plain.
    auto expect_steps = [&](const std::vector<uint32_t>& values, uint32_t count, uint32_t plain_records,
                            const std::string& what) {
        const uint32_t want = std::min(count, plain_records) / step * step;
        uint32_t want_sum = 5, sum = 5;
        ASSERT_EQ(check_records_plain(values.data(), want, want_sum), want) << what;
        EXPECT_EQ(checker(values.data(), count, sum), want) << what;
        EXPECT_EQ(sum, want_sum) << what;
    };
    // Built by appending: GCC 12 for 32-bit Windows warns, wrongly, of an
    // overlapping copy in "text" + std::to_string(n).
    auto named = [](const char* what, uint32_t n) {
        std::string text = what;
        text += std::to_string(n);
        return text;
    };
    uint32_t all_sum = 0;
    ASSERT_EQ(check_records_plain(clean.data(), RECORDS, all_sum), RECORDS); // the fixture checks
    for (uint32_t count = 0; count <= RECORDS; ++count)
        expect_steps(clean, count, RECORDS, named("clean, count ", count));
    for (uint32_t at = 0; at < RECORDS * RECORD_FIELDS; ++at) {
        const uint32_t record = at / RECORD_FIELDS;
        std::vector<uint32_t> changed = clean;
        changed[at] += at % 2 ? 1 : 0x80;
        expect_steps(changed, RECORDS, record, named("changed: field ", at));
        std::vector<uint32_t> closing = clean;
        const uint32_t first = record * RECORD_FIELDS;
        auto unchecked = [&] { // what the record's line sum lacks of its check byte
            uint32_t sum = address_sum(closing[first]);
            for (uint32_t k = 1; k <= 8; ++k)
                sum += closing[first + k];
            return (closing[first + RECORD_FIELDS - 1] - sum) & 0xFF;
        };
        closing[at] = END_ADDRESS;
        // Mended in another field: a data byte for a check byte of FFFF.
        closing[at % RECORD_FIELDS == RECORD_FIELDS - 1 ? first + 1 : first + RECORD_FIELDS - 1] +=
            at % RECORD_FIELDS == RECORD_FIELDS - 1 ? unchecked() : 0x100 - unchecked();
        ASSERT_EQ(unchecked(), 0u) << at;
        expect_steps(closing, RECORDS, record, named("FFFF at field ", at));
    }
}

TEST(record_checker, each_vector_one_takes_every_whole_step_of_plain_records) {
    const struct {
        const char* name;
        reader_path path;
        record_checker checker;
        uint32_t step;
    } CHECKERS[] = {{"AVX-512", reader_path::avx512, AVX512_RECORD_CHECKER, AVX512_RECORD_STEP},
                    {"AVX2", reader_path::avx2, AVX2_RECORD_CHECKER, AVX2_RECORD_STEP}};
    for (const auto& tried : CHECKERS) {
        if (!reader_path_available(tried.path) || tried.checker == nullptr) {
            std::printf("the %s record checker: this processor or build lacks it, so it is not tested here\n",
                        tried.name);
            continue;
        }
        SCOPED_TRACE(tried.name);
        check_steps(tried.checker, tried.step);
    }
}

// Dumps in the layouts and field forms that whole blocks meet.
struct block_style : test_support::field_style {
    std::string layout;
    uint32_t fields = 0;
    uint32_t signed_every = 0; // fields: one in so many has a sign (0: none)
    explicit block_style(const char* layout_name) : layout(layout_name) {}
    std::string number(uint32_t value, bool address) override {
        std::string text = field_style::number(value, address);
        ++fields;
        if (signed_every != 0 && fields % signed_every == 0)
            return "+" + text;
        if (layout == "0x" && address)
            return "0x" + text;
        if (layout == "mixed" && !address)
            return fields % 3 == 0 ? "0x" + text : fields % 3 == 1 ? "0000000" + text : text;
        return text;
    }
    std::string gap(bool line_end) override {
        if (layout == "one line")
            return " ";
        if (layout == "CR LF")
            return line_end ? "\r\n" : " ";
        return line_end ? "\n" : layout == "tabs" ? "\t\t" : " ";
    }
};

// faulty_every: one in so many records spoiled, the first at faulty_every - 1
// (0: none), and every other block sum from the second.
dump_builder styled_records(block_style& style, uint32_t base, uint32_t count, bool ffff_data = false,
                            uint32_t faulty_every = 0) {
    dump_builder dump(0, &style);
    for (uint32_t r = 0; r < count; ++r) {
        std::array<uint32_t, 8> data;
        for (uint32_t k = 0; k < 8; ++k)
            data[k] = (r * 7 + k * 13) & 0xFF;
        if (ffff_data)
            data[0] = 0xFFFF;
        const bool faulty = faulty_every != 0 && r % faulty_every == faulty_every - 1;
        dump.record(base + 8 * r, data, faulty ? 1 : 0, faulty_every != 0 && r / 32 % 2 == 1 ? 0x80 : 0);
    }
    return dump;
}

// Whole blocks straight from the text: the AVX-512 checker takes what the
// plain form takes (blocks, where they end, their line feeds, whether a
// block that is not plain or does not check stopped it, and the report
// lines written), both where it stops at a block that does not check and
// where it reports it, from dumps of every form, cut at many places, and
// with single bytes spoiled; and the plain form takes the blocks that a
// dump's report says are plain, with the report lines the loop writes.
TEST(block_checker, the_avx512_one_takes_what_the_plain_form_takes) {
    if (!reader_path_available(reader_path::avx512) || AVX512_BLOCK_CHECKER == nullptr)
        GTEST_SKIP() << "the AVX-512 path: this processor or build lacks it, so it is not tested here";
    struct taken {
        plain_blocks run;
        std::string report;
    };
    auto compare_one = [](const std::string& text, size_t limit, uint32_t most, bool reports, const std::string& what) {
        const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
        taken plain, vector;
        string_sink plain_text, vector_text;
        report_writer plain_out(plain_text), vector_out(vector_text);
        check_blocks_plain(begin, begin + limit, most, reports, plain.run, plain_out);
        AVX512_BLOCK_CHECKER(begin, begin + limit, most, reports, vector.run, vector_out);
        plain_out.flush();
        vector_out.flush();
        plain.report = plain_text.text;
        const std::string how = what + (reports ? ", reporting" : ", stopping");
        EXPECT_EQ(vector.run.blocks, plain.run.blocks) << how;
        EXPECT_EQ(vector.run.end - begin, plain.run.end - begin) << how;
        EXPECT_EQ(vector.run.newlines, plain.run.newlines) << how;
        EXPECT_EQ(vector.run.after_last_newline, plain.run.after_last_newline) << how;
        EXPECT_EQ(vector.run.not_plain, plain.run.not_plain) << how;
        EXPECT_EQ(vector.run.faulty, plain.run.faulty) << how;
        EXPECT_EQ(vector_text.text, plain_text.text) << how;
        return plain;
    };
    auto compare = [&](const std::string& text, size_t limit, uint32_t most, const std::string& what) {
        compare_one(text, limit, most, false, what);
        return compare_one(text, limit, most, true, what);
    };
    const struct {
        const char* layout;
        bool ffff_data;
        uint32_t faulty_every;
        uint32_t checking_blocks; // of the first 8, taken by the checker that stops
        uint32_t plain_blocks;    // of the first 8, taken by the one that reports
    } SHAPES[] = {{"plain", false, 0, 8, 8},    {"one line", false, 0, 8, 8}, {"CR LF", false, 0, 8, 8},
                  {"mixed", false, 0, 8, 8},    {"0x", false, 0, 8, 8},       {"tabs", false, 0, 8, 8},
                  {"plain", true, 0, 0, 0},     {"plain", false, 1, 0, 8},    {"mixed", false, 7, 0, 8},
                  {"one line", false, 40, 1, 8}};
    for (const auto& shape : SHAPES) {
        const std::string name = std::string(shape.layout) + (shape.ffff_data ? ", FFFF data" : "") +
                                 ", faulty every " + std::to_string(shape.faulty_every);
        block_style style(shape.layout);
        std::string text = styled_records(style, 0x12345600, 300, shape.ffff_data, shape.faulty_every).end();
        text.append(64, '7'); // read past every limit, never taken
        const size_t size = text.size() - 64;
        const taken stopping = compare_one(text, size, 8, false, name);
        const taken whole = compare(text, size, 8, name);
        EXPECT_EQ(stopping.run.blocks, shape.checking_blocks) << name;
        EXPECT_EQ(stopping.run.not_plain, shape.plain_blocks == 0) << name;
        EXPECT_EQ(stopping.run.faulty, shape.checking_blocks < shape.plain_blocks) << name;
        EXPECT_EQ(whole.run.blocks, shape.plain_blocks) << name;
        // The lines of the blocks taken are the loop's for them.
        block_style same_style(shape.layout);
        const std::string eight_blocks =
            styled_records(same_style, 0x12345600, 256, shape.ffff_data, shape.faulty_every).end();
        if (shape.plain_blocks == 8) {
            EXPECT_EQ(whole.report,
                      test_support::run_in_memory(eight_blocks, 0, SIZE_MAX, "d", nullptr, reader_path::scalar).report)
                << name;
        }
        // Past the limit, the reader's buffer has a byte that stops every
        // field, which ends no block.
        compare(text.substr(0, size) + std::string(64, '\0'), size, UINT32_MAX, name + ", then NUL bytes");
        for (size_t limit = 0; limit < size; limit += limit < 2200 ? 1 : 61)
            compare(text, limit, UINT32_MAX, name + ", limit " + std::to_string(limit));
        for (uint32_t most : {0u, 1u, 3u})
            compare(text, size, most, name + ", most " + std::to_string(most));
        // Each block's end at every place of the checker's 64-byte steps.
        for (size_t shift = 1; shift < 64; ++shift) {
            const std::string shifted = std::string(shift - 1, ' ') + "\n" + text;
            compare(shifted, shifted.size() - 64, UINT32_MAX, name + ", shifted " + std::to_string(shift));
        }
    }
    // One byte spoiled, inserted or taken out, in the first two blocks of a
    // dump with its fields in several forms, and of dumps whose records are
    // all laid out alike (which the checker reads by their layout), clean
    // and with faults.
    for (const char* layout : {"mixed", "plain", "CR LF", "one line", "tabs"})
        for (const uint32_t faulty_every : {0u, 5u}) {
            block_style mixed_style(layout);
            const std::string mixed = styled_records(mixed_style, 0xFF00, 100, false, faulty_every).end();
            const struct {
                const char* bytes;
                size_t replaced; // of the dump's bytes, from the place on
            } SPOILS[] = {{"+", 1},  {"-", 1}, {"x", 1},  {"X", 1}, {"G", 1}, {"\x80", 1}, {"\n", 1},
                          {"\t", 1}, {" ", 1}, {"0x", 0}, {"1", 1}, {"F", 1}, {"", 1}};
            for (size_t at = 0; at < 2400; at += 5)
                for (const auto& spoil : SPOILS) {
                    std::string text = mixed;
                    text.replace(at, spoil.replaced, spoil.bytes);
                    text.append(64, ' ');
                    for (uint32_t most : {1u, UINT32_MAX})
                        compare(text, text.size() - 64, most,
                                std::string(layout) + ", spoiled at " + std::to_string(at) + " with '" + spoil.bytes +
                                    "', most " + std::to_string(most) + ", faulty every " +
                                    std::to_string(faulty_every));
                }
        }
    // An address whose low 16 bits are FFFF, its check byte right, in the
    // first block and in the second: the block is not plain.
    for (const char* layout : {"plain", "CR LF", "one line"})
        for (const uint32_t block : {0u, 1u}) {
            block_style style(layout);
            std::string text = styled_records(style, 0x1FFFF - 8 * (8 + BLOCK_RECORDS * block), 100).end();
            text.append(64, ' ');
            const std::string what = std::string(layout) + ", FFFF in block " + std::to_string(block);
            const taken stopping = compare_one(text, text.size() - 64, UINT32_MAX, false, what);
            EXPECT_EQ(stopping.run.blocks, block) << what;
            EXPECT_TRUE(stopping.run.not_plain) << what;
        }
}

// The AVX2 checker takes only blocks whose records are all laid out alike:
// where it declines the rest, it has taken what the plain form takes up to
// there (blocks, where they end, their line feeds); it takes every block
// of a clean dump in such a layout, declines any other and every block
// where it is to report, and declines a block with one byte spoiled or an
// address whose low 16 bits are FFFF.
TEST(block_checker, the_avx2_one_takes_blocks_laid_out_alike_as_the_plain_form_does) {
    if (!reader_path_available(reader_path::avx2) || AVX2_BLOCK_CHECKER == nullptr)
        GTEST_SKIP() << "the AVX2 block checker: this processor or build lacks it, so it is not tested here";
    string_sink nothing;
    report_writer out(nothing);
    auto compare = [&](const std::string& text, size_t limit, uint32_t most, const std::string& what) {
        const auto* begin = reinterpret_cast<const uint8_t*>(text.data());
        plain_blocks vector, plain;
        AVX2_BLOCK_CHECKER(begin, begin + limit, most, false, vector, out);
        check_blocks_plain(begin, begin + limit, vector.declined ? vector.blocks : most, false, plain, out);
        EXPECT_EQ(vector.blocks, plain.blocks) << what;
        EXPECT_EQ(vector.end - begin, plain.end - begin) << what;
        EXPECT_EQ(vector.newlines, plain.newlines) << what;
        EXPECT_EQ(vector.after_last_newline, plain.after_last_newline) << what;
        EXPECT_FALSE(vector.not_plain || vector.faulty) << what;
        return vector;
    };
    for (const char* layout : {"plain", "CR LF", "one line", "tabs", "mixed"}) {
        const bool alike = std::string(layout) != "mixed";
        block_style style(layout);
        std::string text = styled_records(style, 0x12345600, 300).end();
        text.append(64, '7');
        const size_t size = text.size() - 64;
        const plain_blocks eight = compare(text, size, 8, layout);
        EXPECT_EQ(eight.blocks, alike ? 8u : 0u) << layout;
        EXPECT_EQ(eight.declined, !alike) << layout;
        plain_blocks reported;
        AVX2_BLOCK_CHECKER(reinterpret_cast<const uint8_t*>(text.data()),
                           reinterpret_cast<const uint8_t*>(text.data()) + size, 8, true, reported, out);
        EXPECT_EQ(reported.blocks, 0u) << layout;
        EXPECT_TRUE(reported.declined) << layout;
        for (size_t limit = 0; limit < size; limit += 97)
            compare(text, limit, UINT32_MAX, std::string(layout) + ", limit " + std::to_string(limit));
        for (size_t shift = 1; shift < 64; shift += 7) {
            const std::string shifted = std::string(shift - 1, ' ') + "\n" + text;
            compare(shifted, shifted.size() - 64, UINT32_MAX,
                    std::string(layout) + ", shifted " + std::to_string(shift));
        }
        if (!alike)
            continue;
        block_style spoilt_style(layout);
        const std::string clean = styled_records(spoilt_style, 0xFF00, 100).end();
        for (size_t at = 0; at < 2400; at += 3)
            for (const char* spoil : {"+", "x", "G", "\x80", "\n", " ", "1", "F"}) {
                std::string spoilt = clean;
                spoilt.replace(at, 1, spoil);
                spoilt.append(64, ' ');
                compare(spoilt, spoilt.size() - 64, UINT32_MAX,
                        std::string(layout) + ", spoiled at " + std::to_string(at) + " with '" + spoil + "'");
            }
        for (const uint32_t block : {0u, 1u}) {
            block_style ffff_style(layout);
            std::string ffff = styled_records(ffff_style, 0x1FFFF - 8 * (8 + BLOCK_RECORDS * block), 100).end();
            ffff.append(64, ' ');
            const std::string what = std::string(layout) + ", FFFF in block " + std::to_string(block);
            const plain_blocks taken = compare(ffff, ffff.size() - 64, UINT32_MAX, what);
            EXPECT_EQ(taken.blocks, block) << what;
            EXPECT_TRUE(taken.declined) << what;
        }
    }
}

// The fields of a block as the vector form keeps them: the records that do
// not check, the block's data sum, and a field whose low 16 bits are FFFF
// (in each role, where the same block with FEFF there is plain), alike in
// both forms.
TEST(block_checker, a_block_is_judged_by_its_bytes_alike_in_both_forms) {
    if (!reader_path_available(reader_path::avx512) || AVX512_BLOCK_VERDICT == nullptr)
        GTEST_SKIP() << "the AVX-512 path: this processor or build lacks it, so it is not tested here";
    uint8_t low[BLOCK_FIELDS + 64] = {}, second[BLOCK_FIELDS + 64] = {};
    // The check bytes and the block sum made right for the data.
    auto seal = [&] {
        uint32_t block_sum = 0;
        for (uint32_t first = 0; first + 1 < BLOCK_FIELDS; first += RECORD_FIELDS) {
            uint32_t sum = address_sum(uint32_t{low[first]} | uint32_t{second[first]} << 8);
            for (uint32_t k = 1; k <= 8; ++k) {
                sum += low[first + k];
                block_sum += low[first + k];
            }
            low[first + RECORD_FIELDS - 1] = static_cast<uint8_t>(sum);
        }
        low[BLOCK_FIELDS - 1] = static_cast<uint8_t>(block_sum);
    };
    // faulty: the records that must not check; block_sum_checks: whether
    // the data sum's low byte is the block sum's.
    auto expect = [&](bool closing, uint32_t faulty, bool block_sum_checks, const std::string& what) {
        const block_verdict plain = block_verdict_bytes(low, second), vector = AVX512_BLOCK_VERDICT(low, second);
        EXPECT_EQ(plain.closing, closing) << what;
        EXPECT_EQ(plain.faulty_records, faulty) << what;
        EXPECT_EQ(sums_agree(plain.data_sum, low[BLOCK_FIELDS - 1]), block_sum_checks) << what;
        EXPECT_EQ(vector.closing, plain.closing) << what;
        EXPECT_EQ(vector.faulty_records, plain.faulty_records) << what;
        EXPECT_EQ(vector.data_sum & 0xFF, plain.data_sum & 0xFF) << what;
    };
    for (uint32_t field = 0; field < BLOCK_FIELDS; ++field) {
        low[field] = static_cast<uint8_t>(field * 37 + 11);
        second[field] = static_cast<uint8_t>(field % 3 == 0 ? field : 0);
    }
    seal();
    const std::vector<uint8_t> sealed_low(low, low + BLOCK_FIELDS), sealed_second(second, second + BLOCK_FIELDS);
    auto restore = [&] {
        std::copy(sealed_low.begin(), sealed_low.end(), low);
        std::copy(sealed_second.begin(), sealed_second.end(), second);
    };
    expect(false, 0, true, "sealed");
    for (uint32_t field = 0; field < BLOCK_FIELDS; ++field) {
        const std::string at = " at field " + std::to_string(field);
        const uint32_t record = field / RECORD_FIELDS;
        const bool block_sum = field == BLOCK_FIELDS - 1;
        const bool data = !block_sum && field % RECORD_FIELDS != 0 && field % RECORD_FIELDS != RECORD_FIELDS - 1;
        for (const uint32_t change : {1u, 0x80u}) {
            low[field] = static_cast<uint8_t>(low[field] + change);
            // A data byte spoils its record and the block sum.
            expect(false, block_sum ? 0 : uint32_t{1} << record, !block_sum && !data, "a sum spoiled" + at);
            restore();
        }
        // A low byte of FF, with the sums right: the data byte 1 of the
        // field's record takes up what a sum field's FF changes.
        const uint32_t data_1 = block_sum ? 1 : record * RECORD_FIELDS + 1;
        const bool sum_field = block_sum || field % RECORD_FIELDS == RECORD_FIELDS - 1;
        if (sum_field)
            low[data_1] = static_cast<uint8_t>(low[data_1] + 0xFF - low[field]);
        else
            low[field] = 0xFF;
        second[field] = 0xFE;
        seal();
        ASSERT_EQ(low[field], 0xFF) << at;
        expect(false, 0, true, "FEFF" + at);
        second[field] = 0xFF;
        seal();
        expect(true, 0, true, "FFFF" + at);
        restore();
    }
    // Several records of every group of four, and the block sum.
    for (uint32_t r = 0; r < static_cast<uint32_t>(BLOCK_RECORDS); r += 3)
        low[r * RECORD_FIELDS + 9] = static_cast<uint8_t>(low[r * RECORD_FIELDS + 9] + 1);
    low[BLOCK_FIELDS - 1] = static_cast<uint8_t>(low[BLOCK_FIELDS - 1] + 1);
    expect(false, 0x49249249u, false, "every third record");
}

// The loop's rule for whole blocks, by what it costs: on a clean dump the
// AVX-512 path takes nearly every block at once, and where blocks do not
// check it takes them too, writing their report lines; where no block is
// plain (a sign in each) it tries seldom, waiting longer after each try that
// took none; and after a try that took blocks it tries again at once, so
// that a sign now and then costs its own block only. The report is the
// dump's, whichever way its blocks were read.
TEST(verify, whole_blocks_are_tried_where_they_pay) {
    if (!reader_path_available(reader_path::avx512) || AVX512_BLOCK_CHECKER == nullptr)
        GTEST_SKIP() << "the AVX-512 path: this processor or build lacks it, so it is not tested here";
    constexpr uint32_t BLOCKS = 400;
    const struct {
        const char* name;
        uint32_t faulty_every; // blocks; 0: none
        uint32_t signed_every; // fields; 0: none
        uint32_t least_taken, most_tries;
    } CASES[] = {{"clean", 0, 0, BLOCKS - 12, 12},
                 {"every block faulty", 1, 0, BLOCKS - 12, 12},
                 {"every 10th block faulty", 10, 0, BLOCKS - 12, 12},
                 {"a sign in every block", 0, BLOCK_FIELDS - 1, 0, 16},
                 {"a sign in every 10th block", 0, BLOCK_FIELDS * 10, BLOCKS * 9 / 10 - 12, BLOCKS / 10 + 12}};
    for (const auto& c : CASES) {
        block_style style("plain");
        style.signed_every = c.signed_every;
        dump_builder dump(0, &style);
        for (uint32_t r = 0; r < BLOCKS * 32; ++r) {
            std::array<uint32_t, 8> data;
            for (uint32_t k = 0; k < 8; ++k)
                data[k] = (r * 7 + k * 13) & 0xFF;
            const bool faulty = c.faulty_every != 0 && r / 32 % c.faulty_every == 0 && r % 32 == 5;
            // Addresses past 16 bits, whose lines name them whole.
            dump.record(0xFF000 + 8 * r, data, faulty ? 1 : 0, faulty ? 1 : 0);
        }
        const std::string text = dump.end();
        memory_source input(text.data(), text.size());
        field_reader reader(input, reader_path::avx512);
        string_sink sink;
        report_writer out(sink);
        EXPECT_EQ(verify_dump(reader, 0, out).status, field_status::ok) << c.name;
        out.flush();
        EXPECT_EQ(sink.text, dump.expected) << c.name;
        // The check build's small buffer holds few whole blocks, and the
        // end of each is a try that finds none there.
        if (!CHECK_BUILD) {
            EXPECT_GE(reader.plain_blocks_taken(), c.least_taken) << c.name;
            EXPECT_LE(reader.plain_block_tries(), c.most_tries) << c.name;
        }
    }
}

// A dump that ends or breaks just after whole blocks read at once, clean or
// with faults from the first block or a later one: the report and the
// outcome are the field by field loop's, on every path, in every layout,
// and the outcome names the last record by its whole address and the
// break by its line and column.
TEST(verify, a_dump_cut_after_whole_blocks_ends_alike_on_every_path) {
    for (const char* layout : {"plain", "one line", "CR LF", "tabs", "0x"}) {
        for (const auto& [base, faulty_every] :
             {std::pair{0x100u, 0u}, std::pair{0x12345600u, 0u}, std::pair{0x100u, 3u}, std::pair{0x123400u, 100u}}) {
            block_style style(layout);
            const dump_builder dump = styled_records(style, base, 256, false, faulty_every);
            for (const char* tail : {"", "zz\n", "\n\n 0100 01 02", "-"}) {
                const std::string text = dump.text + tail;
                SCOPED_TRACE(std::string(layout) + ", tail '" + tail + "', base " + std::to_string(base) +
                             ", faulty every " + std::to_string(faulty_every));
                const test_support::in_memory_result want =
                    test_support::run_in_memory(text, 0, SIZE_MAX, "d", nullptr, reader_path::scalar);
                if (std::string(tail).empty()) {
                    EXPECT_EQ(want.outcome.expected.address, base + 8 * 255);
                }
                for (reader_path path : test_support::READER_PATHS) {
                    for (size_t chunk : {size_t{5000}, SIZE_MAX}) {
                        const test_support::in_memory_result r =
                            test_support::run_in_memory(text, 0, chunk, "d", nullptr, path);
                        EXPECT_EQ(r.report, dump.expected) << test_support::path_name(path);
                        EXPECT_EQ(r.diagnostic, want.diagnostic) << test_support::path_name(path);
                        EXPECT_EQ(r.outcome.expected.address, want.outcome.expected.address);
                        EXPECT_EQ(r.outcome.where.line, want.outcome.where.line);
                        EXPECT_EQ(r.outcome.where.column, want.outcome.where.column);
                    }
                }
            }
        }
    }
}

// A dump cut short after whole records, many of them taken at once: the
// outcome names the record that the missing address would follow, as the
// field by field loop does, on every path.
TEST(verify, a_dump_cut_after_plain_records_names_the_last_one) {
    const dump_builder dump = records(0, 0x100, 300);
    struct discard final : output_sink {
        bool write(const char*, size_t) override { return true; }
    } sink;
    for (reader_path path : test_support::READER_PATHS) {
        memory_source input(dump.text.data(), dump.text.size());
        field_reader reader(input, path);
        report_writer out(sink);
        const dump_outcome outcome = verify_dump(reader, 0, out);
        EXPECT_EQ(outcome.status, field_status::end_of_input) << test_support::path_name(path);
        EXPECT_EQ(outcome.expected.role, field_role::address) << test_support::path_name(path);
        EXPECT_EQ(outcome.expected.address, 0x100u + 8 * 299) << test_support::path_name(path);
    }
}

// The diagnostic's words for a misread FFFF that begins at byte at of dump.
std::string misread_named(const std::string& dump, size_t at) {
    size_t line_start = dump.rfind('\n', at);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    auto line = 1 + static_cast<uint64_t>(std::count(dump.begin(), dump.begin() + static_cast<long>(at), '\n'));
    return "the FFFF at " + std::to_string(line) + ":" + std::to_string(at - line_start + 1) + " was read as";
}

// FFFF as the first data byte of every record, over many of the tokenizer's
// batches, the dump then cut short: the diagnostic names the last of them,
// found though the reader only marked each one as it went.
TEST(verify, the_last_misread_closing_field_is_named_after_many) {
    std::string text;
    uint32_t block = 0;
    for (uint32_t r = 0; r < 2000; ++r) {
        uint32_t address = (8 * r) & 0xFFFF;
        uint32_t sum = (address >> 8) + (address & 0xFF) + 0xFFFF;
        char line[64];
        std::snprintf(line, sizeof line, "%04X FFFF", address);
        text += line;
        for (uint32_t k = 1; k < 8; ++k) {
            uint32_t value = (r * 7 + k * 13) & 0xFF;
            sum += value;
            std::snprintf(line, sizeof line, " %02X", value);
            text += line;
        }
        block += sum - (address >> 8) - (address & 0xFF);
        std::snprintf(line, sizeof line, " %02X\n", sum & 0xFF);
        text += line;
        if (r % 32 == 31) {
            std::snprintf(line, sizeof line, "%02X\n", block & 0xFF);
            text += line;
            block = 0;
        }
    }
    for (size_t cut : {text.size() / 3, text.size() / 2 + 7, text.size() - 20}) {
        std::string dump = text.substr(0, cut);
        // The last FFFF before the cut that stands whole.
        const std::string named = misread_named(dump, dump.rfind(" FFFF ") + 1);
        for (reader_path path : test_support::READER_PATHS) {
            SCOPED_TRACE(std::string(test_support::path_name(path)) + ", cut at " + std::to_string(cut));
            test_support::in_memory_result r = test_support::run_in_memory(dump, 0, SIZE_MAX, "d", nullptr, path);
            EXPECT_EQ(r.report, "");
            EXPECT_NE(r.diagnostic.find(named), std::string::npos) << r.diagnostic << "\nwanted: " << named;
        }
    }
}

// Signed data bytes, which the tokenizer cannot cut, in stretches of many
// blocks between plain ones, so that the loop hands the dump from the batch
// path to the scalar one and back again and again: the report is the same
// on every path, and a closing field misread in either stretch is named
// where it stands when the dump then ends short.
struct changing_style : test_support::field_style {
    bool signed_fields = false;
    std::string number(uint32_t value, bool address) override {
        std::string text = field_style::number(value, address);
        return signed_fields && !address ? "+" + text : text;
    }
};

TEST(verify, a_dump_that_changes_form_between_blocks_is_read_alike_on_every_path) {
    changing_style style;
    test_support::dump_builder dump(5, &style);
    std::vector<size_t> ffff_at; // where each FFFF data byte begins
    dumpgen::rng random(7);
    for (uint32_t r = 0; r < 2400; ++r) {
        // Stretches of 300 and 200 records, then 900 and 1000; and before
        // them blocks whose last 7 records alone are plain, so that the
        // tokenizer misses often in a block but cuts its block sum.
        style.signed_fields = (r >= 300 && r < 500) || r >= 1400 || (r >= 60 && r < 250 && (r + 5) % 32 < 25);
        std::array<uint32_t, 8> data{};
        for (uint32_t& b : data)
            b = random.below(256);
        if (r == 450 || r == 1200)
            data[2] = 0xFFFF;
        size_t before = dump.text.size();
        dump.record((8 * r) & 0xFFFF, data, r % 61 == 17 ? 1 : 0, r % 7 == 3 ? 2 : 0);
        if (r == 450 || r == 1200)
            ffff_at.push_back(dump.text.find("FFFF", before) - (style.signed_fields ? 1 : 0));
    }
    const std::string text = dump.end();
    for (reader_path path : test_support::READER_PATHS) {
        for (size_t chunk : {size_t{4099}, SIZE_MAX}) {
            SCOPED_TRACE(std::string(test_support::path_name(path)) + ", chunk " + std::to_string(chunk));
            test_support::in_memory_result r = test_support::run_in_memory(text, 5, chunk, "d", nullptr, path);
            EXPECT_TRUE(r.report == dump.expected) << first_difference(r.report, dump.expected);
            EXPECT_EQ(r.diagnostic, "");
        }
    }
    // Cut short after each FFFF, in a scalar stretch and in a plain one.
    for (size_t at : ffff_at) {
        const std::string cut = text.substr(0, text.find('\n', at + 2000));
        const std::string named = misread_named(cut, at);
        for (reader_path path : test_support::READER_PATHS) {
            SCOPED_TRACE(test_support::path_name(path));
            test_support::in_memory_result r = test_support::run_in_memory(cut, 5, SIZE_MAX, "d", nullptr, path);
            EXPECT_NE(r.diagnostic.find(named), std::string::npos) << r.diagnostic << "\nwanted: " << named;
        }
    }
}

} // namespace

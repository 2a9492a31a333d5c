// dumpcheck-explain end to end: its usage line, its failures, and its
// findings in the form compilers use, byte for byte, with its exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

const std::string EXPLAIN = native_path(DUMPCHECK_EXPLAIN_BINARY);
const std::string TOOL = native_path(DUMPCHECK_BINARY);
const std::string EXAMPLES = native_path(DUMPCHECK_EXAMPLES);

std::string example(const std::string& name) {
    return (fs::path(EXAMPLES) / name).string();
}

run_result run(const std::string& program, std::vector<std::string> args, std::string input = "") {
    run_options options;
    options.program = program;
    options.args = std::move(args);
    options.input = std::move(input);
    return run_tool(options);
}

// A value's low byte in two hexadecimal digits.
std::string hex2(uint32_t v) {
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[v >> 4 & 0xF], digits[v & 0xF]};
}

using explain_e2e = e2e_fixture;

TEST_F(explain_e2e, usage_and_failures_go_to_standard_error_with_status_2) {
    const std::string usage = "Usage: dumpcheck-explain [--format=text|sarif] [offset] infile\n";
    const std::string missing = in_dir("missing.dump");
    struct failure_case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{}, usage},
        {{"E0", "a", "b"}, usage},
        {{"zz", example("listing.dump")}, "dumpcheck-explain: invalid offset 'zz': not a hexadecimal number\n"},
        {{missing}, shown_text(missing) + ": No such file or directory\n"},
        {{"E0", missing}, shown_text(missing) + ": No such file or directory\n"},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.err);
        expect(run(EXPLAIN, c.args), "", c.err, 2);
    }
}

// Asked for, the usage and the version go to standard output with status 0;
// a dump of such a name is still a dump when given with its directory.
TEST_F(explain_e2e, help_and_version_are_answered_on_standard_output) {
    expect(run(EXPLAIN, {"--version"}), std::string("dumpcheck-explain ") + PROJECT_VERSION + "\n", "", 0);
    run_result help = run(EXPLAIN, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind(with_line_ends("Usage: dumpcheck-explain [--format=text|sarif] [offset] infile\n"), 0), 0u)
        << help.out;
    const std::string named_help = write("--help", "FFFF\n");
    expect(run(EXPLAIN, {"0", named_help}), "", "", 0);
    expect(run(EXPLAIN, {"--version", named_help}), "",
           "dumpcheck-explain: invalid offset '--version': not a hexadecimal number\n", 2);
}

TEST_F(explain_e2e, a_clean_listing_gives_nothing_but_the_offset_it_took) {
    const std::string listing = example("listing.dump");
    expect(run(EXPLAIN, {"E0", listing}), "", "", 0);
    expect(run(EXPLAIN, {listing}), listing + ": note: offset E0, from the first address 10E0\n", "", 0);
}

TEST_F(explain_e2e, findings_in_the_form_compilers_use) {
    const std::string faulty = example("example-faulty.dump");
    const std::string lines =
        faulty +
        ":2:6: slip: record 00F8 does not check, and its block sum agrees that a data byte is wrong: type 11 where 10 "
        "stands (data byte 1, one digit), type 21 where 20 stands (data byte 2, one digit), type 31 where 30 stands "
        "(data byte 3, one digit), type 41 where 40 stands (data byte 4, one digit), type 51 where 50 stands (data "
        "byte "
        "5, one digit), type 61 where 60 stands (data byte 6, one digit), type 71 where 70 stands (data byte 7, one "
        "digit), or type 81 where 80 stands (data byte 8, one digit)\n" +
        faulty + ":2:30: mismatch: record 00F8: check byte typed 39, computed 38 (00F8::38::39:NG)\n" + faulty +
        ":3:1: mismatch: block sum after record 00F8: typed 65, computed 64 (00F8:SUMALL :64::65:NG)\n";
    expect(run(EXPLAIN, {"F0", faulty}), lines, "", 1);
    expect(run(EXPLAIN, {faulty}), lines + faulty + ": note: offset F0, from the first address 00F0\n", "", 1);
    // Read from a pipe, which cannot be read twice, the same findings.
    if (POSIX_SYSTEM) {
        std::string piped = lines;
        for (size_t at = 0; (at = piped.find(faulty, at)) != std::string::npos; at += 10)
            piped.replace(at, faulty.size(), "/dev/stdin");
        expect(run(EXPLAIN, {"F0", "/dev/stdin"}, read_file(faulty)), piped, "", 1);
    }
}

// Blocks of many faults in two stretches, clean blocks between and after
// them, and a slip near the end: read from a file, where the fast run maps
// the dump and stops at each stretch for the analysis to read on through
// it, both reading the one file in turns, and the analysis leaps over the
// clean blocks after them, before and after a second slip, the findings are
// those of one reading from a pipe.
TEST_F(explain_e2e, a_file_read_in_turns_gives_what_one_reading_gives) {
    if (!POSIX_SYSTEM)
        GTEST_SKIP() << "no pipe to read once here";
    std::string dump;
    uint32_t block_sum = 0;
    for (uint32_t r = 0; r < 12000; ++r) {
        const uint32_t address = 8 * r & 0xFFFF;
        const bool faulty = (r >= 600 && r < 1800) || (r >= 2600 && r < 3400);
        uint32_t sum = (address >> 8) + (address & 0xFF);
        dump += hex2(address >> 8) + hex2(address);
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t data = (r * 7 + k * 13) & 0xFF;
            // A data byte one too high: its record and block sum disagree.
            dump += ' ' + hex2((r == 7000 || r == 11500) && k == 3 ? data + 1 : data);
            sum += data;
            block_sum += data;
        }
        dump += ' ' + hex2(faulty ? sum + 1 : sum) + '\n';
        if (r % 32 == 31) {
            dump += hex2(block_sum) + '\n';
            block_sum = 0;
        }
    }
    dump += "FFFF\n";
    const std::string path = write("in-turns.dump", dump);
    const run_result file = run(EXPLAIN, {"0", path});
    EXPECT_EQ(file.status, 1) << file.err;
    EXPECT_NE(file.out.find(": slip: 32 records from 1300 to 13F8 do not check"), std::string::npos);
    EXPECT_NE(file.out.find(": slip: 32 records from 5200 to 52F8 do not check"), std::string::npos);
    EXPECT_NE(file.out.find(": slip: record DAC0 does not check"), std::string::npos);
    EXPECT_NE(file.out.find(": slip: record 6760 does not check"), std::string::npos);
    std::string piped = file.out;
    for (size_t at = 0; (at = piped.find(path, at)) != std::string::npos; at += 10)
        piped.replace(at, path.size(), "/dev/stdin");
    expect(run(EXPLAIN, {"0", "/dev/stdin"}, dump), piped, "", 1);
}

// A long dump that checks clean with its first address's offset, typed
// with another: read from a file, the tool's run with the typed offset
// gives the findings, taking blocks laid out alike whole where its records
// end at a block's end or not (offsets 0 and 100, the first address 10E0),
// and handing back to the field by field reading at two records laid out
// otherwise; the findings are those of the whole analysis, which a pipe
// gets, since it cannot be read twice.
TEST_F(explain_e2e, a_wrong_offset_alone_in_a_long_file_gives_what_one_reading_gives) {
    if (!POSIX_SYSTEM)
        GTEST_SKIP() << "no pipe to read once here";
    std::string dump;
    uint32_t block_sum = 0;
    for (uint32_t r = 0; r < 12000; ++r) {
        const uint32_t address = (0x10E0 + 8 * r) & 0xFFFF;
        uint32_t sum = (address >> 8) + (address & 0xFF);
        dump += hex2(address >> 8) + hex2(address);
        for (uint32_t k = 0; k < 8; ++k) {
            const uint32_t data = (r * 7 + k * 13 + (r >> 5)) & 0xFF;
            dump += (r == 5000 && k == 2 ? "  " : r == 9000 && k == 6 ? "\t" : " ") + hex2(data);
            sum += data;
            block_sum += data;
        }
        dump += ' ' + hex2(sum) + '\n';
        if ((r + 28) % 32 == 31) {
            dump += hex2(block_sum) + '\n';
            block_sum = 0;
        }
    }
    dump += "FFFF\n";
    const std::string path = write("typed-offset.dump", dump);
    for (const char* typed : {"0", "100"}) {
        SCOPED_TRACE(typed);
        const run_result file = run(EXPLAIN, {typed, path});
        EXPECT_EQ(file.status, 1) << file.err;
        EXPECT_EQ(file.out.rfind(path + ":1:1: slip: offset E0, not " + typed + ":", 0), 0u) << file.out.substr(0, 200);
        EXPECT_GT(std::count(file.out.begin(), file.out.end(), '\n'), 5000) << file.err;
        std::string piped = file.out;
        for (size_t at = 0; (at = piped.find(path, at)) != std::string::npos; at += 10)
            piped.replace(at, path.size(), "/dev/stdin");
        expect(run(EXPLAIN, {typed, "/dev/stdin"}, dump), piped, "", 1);
    }
}

// Every record of a long dump faulty, in blocks of many faults: each
// record's report line at its check byte, the line and column counted past
// every power of ten (lines up to 103,124; columns up to 3,301,178 with the
// dump on one line), for the text form's numbers and for the places the
// analysis keeps of such blocks.
TEST_F(explain_e2e, every_faulty_record_named_at_its_check_byte_past_every_power_of_ten) {
    constexpr uint32_t RECORDS = 100000;
    // Four digits, and five from 10000 on (or always five, the first a 0
    // below 10000).
    auto address_text = [](uint32_t a, bool five) {
        return (a > 0xFFFF || five ? std::string(1, "0123456789ABCDEF"[a >> 16 & 0xF]) : "") + hex2(a >> 8) + hex2(a);
    };
    auto data_of = [](uint32_t r, uint32_t k) { return (r * 7 + k * 13) & 0xFF; };
    for (const bool one_line : {false, true}) {
        std::string dump;
        uint32_t block_sum = 0;
        for (uint32_t r = 0; r < RECORDS; ++r) {
            const uint32_t address = 8 * r;
            uint32_t sum = (address >> 8) + (address & 0xFF);
            dump += address_text(address, !one_line);
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t data = data_of(r, k);
                dump += ' ' + hex2(data);
                sum += data;
                block_sum += data;
            }
            dump += ' ' + hex2(sum + 1) + (one_line ? ' ' : '\n'); // one too high
            if (r % 32 == 31) {
                dump += hex2(block_sum) + (one_line ? ' ' : '\n');
                block_sum = 0;
            }
        }
        dump += "FFFF\n";
        const std::string path = write(one_line ? "one-line.dump" : "lines.dump", dump);
        const run_result r = run(EXPLAIN, {"0", path});
        ASSERT_EQ(r.status, 1) << r.err;
        // Each record's line, words and all, at the place the line gives.
        uint32_t records = 0;
        for (size_t at = 0; at < r.out.size();) {
            const size_t end = r.out.find('\n', at);
            ASSERT_NE(end, std::string::npos);
            const std::string line = r.out.substr(at, end - at);
            at = end + 1;
            const size_t words = line.find(": mismatch: record ");
            if (words == std::string::npos)
                continue;
            const uint32_t n = records++;
            const std::string address = address_text(8 * n, false);
            uint32_t sum = (8 * n >> 8) + (8 * n & 0xFF);
            for (uint32_t k = 0; k < 8; ++k)
                sum += data_of(n, k);
            const std::string typed = hex2(sum + 1), computed = hex2(sum);
            // Before the block sums of the blocks before it: lines, or three
            // bytes each on one line, a digit more for each address from
            // 10000 on. In lines, the addresses' five digits keep the column
            // where the words' address gains a digit.
            const uint64_t want_line = one_line ? 1 : n + n / 32 + 1;
            const uint64_t wider = n >= 8192 ? n - 8192 + 1 : 0;
            const uint64_t want_column = one_line ? uint64_t{32} * n + 3 * (n / 32) + wider + 30 : 31;
            // The line with its line end, as the system writes it.
            ASSERT_EQ(line + '\n',
                      with_line_ends(path + ":" + std::to_string(want_line) + ":" + std::to_string(want_column) +
                                     ": mismatch: record " + address + ": check byte typed " + typed + ", computed " +
                                     computed + " (" + address + "::" + computed + "::" + typed + ":NG)\n"));
        }
        EXPECT_EQ(records, RECORDS);
    }
}

// What the tool passes in silence: a record line left out of the last,
// partial block, and the offset typed as the whole first address.
TEST_F(explain_e2e, slips_the_tool_cannot_see) {
    std::string text = read_file(example("listing.dump"));
    const std::string skipped = write("skipped.dump", text.erase(text.find("1100 "), 32));
    expect(run(TOOL, {"E0", skipped}), "", "", 0);
    expect(run(EXPLAIN, {"E0", skipped}),
           skipped +
               ":6:1: slip: record 1100 is missing, before the record at 6:1: type record 1100 from the print here\n",
           "", 1);

    // With 10E0 the tool counts no block at all: it reads the block sum as
    // an address, and the fields fall out of step.
    const std::string listing = example("listing.dump");
    const run_result tool = run(TOOL, {"10E0", listing});
    EXPECT_EQ(tool.out, with_line_ends("0095::1B::98:NG\n002F::14::A9:NG\n"));
    const std::string slip = with_line_ends(
        listing + ":1:1: slip: offset E0, not 10E0: the offset is the last two digits of the first address, 10E0: use "
                  "offset E0\n");
    const run_result explained = run(EXPLAIN, {"10E0", listing});
    EXPECT_EQ(explained.out.substr(0, slip.size()), slip);
    EXPECT_EQ(explained.status, 1);
}

TEST_F(explain_e2e, a_stop_is_an_error_at_its_place) {
    const std::string cut = write("cut.dump", "10E0 82 B7 0E EE 7F 1A 5O 39 47\nFFFF\n");
    expect(run(EXPLAIN, {"E0", cut}),
           cut + ":1:25: slip: 'O' is no hexadecimal digit: type 0 where O stands, if the print has the digit 0\n" +
               cut + ":1:25: error: expected data byte 8 of record 10E0, found 'O'\n",
           "", 1);
}

// The same findings as one SARIF log: a result each, the slip's fixes
// with whole regions, the offset's right value as a property.
TEST_F(explain_e2e, findings_as_a_sarif_log) {
    std::string text = read_file(example("listing.dump"));
    text.replace(text.find(" 7E "), 4, " 7F ");
    const std::string slipped = write("slip.dump", text);
    const run_result log = run(EXPLAIN, {"--format=sarif", "E8", slipped});
    EXPECT_EQ(log.status, 1);
    EXPECT_EQ(log.err, "");
    for (const char* part :
         {"\"version\":\"2.1.0\"", "\"ruleId\":\"slip.offset\"", "\"properties\":{\"offset\":\"E0\"}",
          "\"ruleId\":\"slip.value\"", "\"ruleId\":\"mismatch.check\"",
          "{\"deletedRegion\":{\"startLine\":2,\"startColumn\":12,\"endLine\":2,\"endColumn\":14},"
          "\"insertedContent\":{\"text\":\"7E\"}}",
          "\"description\":{\"text\":\"type 7E where 7F stands (data byte 3, one digit)\"}"})
        EXPECT_NE(log.out.find(part), std::string::npos) << part << " not in " << log.out;
    // The offset comes first; the log closes.
    EXPECT_LT(log.out.find("slip.offset"), log.out.find("slip.value"));
    EXPECT_EQ(log.out.substr(log.out.size() - std::string(with_line_ends("]}]}\n")).size()), with_line_ends("]}]}\n"));
    const run_result clean = run(EXPLAIN, {"--format=sarif", "E0", example("listing.dump")});
    EXPECT_EQ(clean.status, 0);
    EXPECT_NE(clean.out.find("\"results\":["), std::string::npos);
    EXPECT_EQ(clean.out.find("ruleId"), std::string::npos);
    expect(run(EXPLAIN, {"--format=xml", "E0", slipped}), "", "dumpcheck-explain: unknown format 'xml' (text, sarif)\n",
           2);
}

// A read error is said to be one, where the tool says it too.
TEST_F(explain_e2e, a_read_error_is_worded_as_one) {
    if (!POSIX_SYSTEM || !fs::exists("/proc/self/mem"))
        GTEST_SKIP() << "no /proc/self/mem here";
    // Reading this process's own memory from offset 0 fails with EIO.
    expect(run(EXPLAIN, {"0", "/proc/self/mem"}), "/proc/self/mem: error: read error: Input/output error\n", "", 1);
}

// On a pipe left open, as at a terminal, the closing field ends the run:
// the findings come without waiting for the end of the input.
TEST_F(explain_e2e, the_closing_field_ends_a_run_on_an_open_pipe) {
    if (!POSIX_SYSTEM)
        GTEST_SKIP() << "POSIX pipes";
    run_options options;
    options.program = EXPLAIN;
    options.args = {"F0", "/dev/stdin"};
    options.input = read_file(example("example-faulty.dump"));
    options.keep_input_open = true;
    options.timeout_seconds = 10;
    const run_result result = run_tool(options);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("/dev/stdin:2:30: mismatch: record 00F8"), std::string::npos) << result.out;
}

// Findings that cannot be written are no clean dump: status 2, and why.
TEST_F(explain_e2e, a_write_error_is_trouble) {
    if (!POSIX_SYSTEM || !fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    run_options options;
    options.program = EXPLAIN;
    options.args = {"F0", example("example-faulty.dump")};
    options.stdout_path = "/dev/full";
    const run_result full = run_tool(options);
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, "dumpcheck-explain: write error: No space left on device\n");
}

} // namespace

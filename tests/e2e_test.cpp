// The built program end to end: arguments, opening, diagnostics and exit
// status, with standard output and standard error compared byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>

#include "e2e_fixture.h"
#include "hex_field.h"
#include "run_tool.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string TOOL = native_path(DUMPCHECK_BINARY);
const std::string EXAMPLES = native_path(DUMPCHECK_EXAMPLES);

std::string example(const std::string& name) {
    return (fs::path(EXAMPLES) / name).string();
}

std::string absolute_tool() {
    return POSIX_SYSTEM ? fs::canonical(TOOL).string() : TOOL;
}

std::string usage_line() {
    return with_line_ends("Usage:" + absolute_tool() + " offset infile \n");
}

class e2e : public e2e_fixture {
  protected:
    static run_options tool(std::vector<std::string> args, std::string input = "") {
        run_options options;
        options.program = TOOL;
        options.args = std::move(args);
        options.input = std::move(input);
        return options;
    }
    static run_result run(std::vector<std::string> args, std::string input = "") {
        return run_tool(tool(std::move(args), std::move(input)));
    }
    // One run of the tool: its arguments and standard input, and what it
    // must write and return.
    struct run_case {
        std::string name;
        std::vector<std::string> args;
        std::string out, err;
        int status;
        std::string input = "";
    };
    static void expect_all(const std::vector<run_case>& cases) {
        for (const run_case& c : cases) {
            SCOPED_TRACE(c.name);
            expect(run(c.args, c.input), c.out, c.err, c.status);
        }
    }
};

#define POSIX_ONLY()                                                                                                   \
    do {                                                                                                               \
        if (!POSIX_SYSTEM)                                                                                             \
            GTEST_SKIP() << "needs a POSIX system";                                                                    \
    } while (false)

TEST_F(e2e, wrong_argument_count_prints_usage_without_opening) {
    std::string path = fifo_without_writer(dir);
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"0"}, {"0", path, path}, {"zz", path, "x", "y"}}) {
        SCOPED_TRACE(args.size());
        run_result r = run(args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, usage_line());
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 1);
    }
}

TEST_F(e2e, usage_names_the_executable_by_its_full_path_whatever_was_typed) {
    run_options options = tool({"0"});
    options.argv0 = "some-other-name";
    run_result r = run_tool(options);
    EXPECT_EQ(r.out, usage_line());
    EXPECT_EQ(r.status, 1);
}

TEST_F(e2e, usage_names_the_executable_run_by_relative_path_or_link) {
    POSIX_ONLY();
    fs::create_symlink(absolute_tool(), in_dir("link"));
    run_options options = tool({"0"});
    for (auto [program, directory] :
         {std::tuple<std::string, std::string>{"./" + fs::path(TOOL).filename().string(),
                                               fs::path(absolute_tool()).parent_path().string()},
          {in_dir("link"), ""}}) {
        options.program = program;
        options.directory = directory;
        SCOPED_TRACE(program);
        run_result r = run_tool(options);
        EXPECT_EQ(r.out, usage_line());
        EXPECT_EQ(r.status, 1);
    }
}

// Without /proc, the usage line still names the program by its full path,
// found from what was typed: a relative path, or a name on PATH.
TEST_F(e2e, usage_names_the_full_path_without_proc) {
    POSIX_ONLY();
    if (std::getenv("DUMPCHECK_TEST_WRAPPER") != nullptr)
        GTEST_SKIP() << "a wrapper such as valgrind needs /proc itself";
    if (std::system("unshare -m sh -c 'mount -t tmpfs none /proc' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cannot hide /proc here (needs root and unshare)";
    const std::string tool_dir = fs::path(absolute_tool()).parent_path().string();
    const std::string name = fs::path(absolute_tool()).filename().string();
    for (const std::string& typed : {"./" + name, name}) {
        SCOPED_TRACE(typed);
        // unshare runs the shell in a mount namespace of its own.
        run_options options;
        options.program = "unshare";
        options.args = {"-m", "/bin/sh", "-c",
                        "mount -t tmpfs none /proc && PATH=\"" + tool_dir + ":$PATH\" exec " + typed + " 0"};
        options.directory = tool_dir;
        run_result r = run_tool(options);
        EXPECT_EQ(r.out, usage_line());
        EXPECT_EQ(r.status, 1);
    }
}

// Names in any script open, on Windows too, whatever its ANSI code page;
// messages show them as the console can.
TEST_F(e2e, file_names_beyond_ascii) {
    const std::string faulty = read_file(example("example-faulty.dump"));
    const std::string faulty_report = read_file(example("example-faulty.expected"));
    for (std::string name : {"дамп", "δοκιμή", "ダンプ"}) {
        SCOPED_TRACE(name);
        std::string clean = write(name + ".dump", read_file(example("example.dump")));
        std::string spoiled = write(name + "-faulty.dump", faulty);
        std::string missing = in_dir(name + "-missing.dump");
        std::string directory = in_dir(name);
        fs::create_directory(utf8_path(directory));
        expect_all({
            {"clean", {"F0", clean}, "", "", 0},
            {"faulty", {"F0", spoiled}, faulty_report, "", 0},
            {"missing", {"F0", missing}, "", shown_text(missing) + ": No such file or directory\n", 1},
            {"directory", {"F0", directory}, "", shown_text(directory) + ": Permission denied\n", 1},
        });
        // The usage line names the program where it is.
        std::string program = in_dir(name) + (POSIX_SYSTEM ? "/dumpcheck" : "\\dumpcheck.exe");
        fs::copy_file(utf8_path(absolute_tool()), utf8_path(program));
        run_options options = tool({});
        options.program = program;
        expect(run_tool(options), "Usage:" + shown_text(program) + " offset infile \n", "", 1);
    }
}

// A pipe whose reader has gone is said to be one, not an invalid argument.
TEST_F(e2e, reader_gone_is_a_broken_pipe) {
    if (POSIX_SYSTEM)
        GTEST_SKIP() << "a POSIX tool ends by SIGPIPE there";
    run_options options = tool({"F0", example("example-faulty.dump")});
    options.stdout_reader_gone = true;
    expect(run_tool(options), "", "write error: Broken pipe\n", 1);
}

TEST_F(e2e, examples_give_their_expected_output) {
    for (std::string name : {"example", "example-faulty"}) {
        SCOPED_TRACE(name);
        expect(run({"F0", example(name + ".dump")}), read_file(example(name + ".expected")), "", 0);
    }
}

// The reader's path is chosen by DUMPCHECK_READER; a value it does not know
// is an error, not a quiet run on another path than the one asked for.
TEST_F(e2e, reader_choice_from_the_environment) {
    using dumpcheck::reader_path;
    using dumpcheck::reader_path_available;
    const char* before = std::getenv("DUMPCHECK_READER");
    const std::string kept = before != nullptr ? before : "";
    auto set = [](const char* value) {
#ifdef _WIN32
        _putenv_s("DUMPCHECK_READER", value == nullptr ? "" : value);
#else
        if (value == nullptr)
            unsetenv("DUMPCHECK_READER");
        else
            setenv("DUMPCHECK_READER", value, 1);
#endif
    };
    const std::string faulty = example("example-faulty.dump");
    const std::string report = read_file(example("example-faulty.expected"));
    for (const char* value : {"scalar", "fastest"}) {
        SCOPED_TRACE(value);
        set(value);
        expect(run({"F0", faulty}), report, "", 0);
    }
    // A vector path by name runs where this processor has it, and is
    // refused where it does not. Under a wrapper (valgrind) the tool runs on
    // the wrapper's processor, which may lack what this one has: there it
    // must do one or the other.
    const bool wrapped = std::getenv("DUMPCHECK_TEST_WRAPPER") != nullptr;
    for (reader_path path : {reader_path::avx2, reader_path::avx512}) {
        const std::string value = path == reader_path::avx2 ? "avx2" : "avx512";
        SCOPED_TRACE(value);
        set(value.c_str());
        const std::string refused =
            "DUMPCHECK_READER='" + value + "' names a path that this processor or build lacks\n";
        run_result r = run({"F0", faulty});
        if (wrapped && r.status == 1)
            expect(r, "", refused, 1);
        else if (wrapped || reader_path_available(path))
            expect(r, report, "", 0);
        else
            expect(r, "", refused, 1);
    }
    // The explainer takes the same names, and refuses the same.
    run_options explain = tool({"F0", faulty});
    explain.program = native_path(DUMPCHECK_EXPLAIN_BINARY);
    for (const char* value : {"SCALAR", "avx", "scalar ", "avx-512"}) {
        SCOPED_TRACE(value);
        set(value);
        const std::string refused =
            std::string("DUMPCHECK_READER='") + value + "' is none of scalar, avx2, avx512, fastest\n";
        expect(run({"F0", faulty}), "", refused, 1);
        expect(run_tool(explain), "", "dumpcheck-explain: " + refused, 2);
    }
    set("avx512");
    run_result explained = run_tool(explain);
    if (!reader_path_available(reader_path::avx512) || (wrapped && explained.status == 2))
        expect(explained, "",
               "dumpcheck-explain: DUMPCHECK_READER='avx512' names a path that this processor or build lacks\n", 2);
    else
        EXPECT_EQ(explained.status, 1); // the faulty example's findings
    set(before != nullptr ? kept.c_str() : nullptr);
}

TEST_F(e2e, offset_forms) {
    // One record, then a block sum where the record completes a block.
    std::string one_block = write("one", "00F8 01 02 03 04 05 06 07 08 1C 24 FFFF");
    std::string clean = example("example.dump");
    std::string records_of_zeros;
    for (int i = 0; i < 32; ++i)
        records_of_zeros += "0000 0 0 0 0 0 0 0 0 0\n";
    std::string wide_block = write("wide", records_of_zeros + "0100 0 0 0 0 0 0 0 0 01\n0\nFFFF\n");
    expect_all({
        {"F0", {"F0", clean}, "", "", 0},
        {"0xF0", {"0xF0", clean}, "", "", 0},
        {"+F0", {"+F0", clean}, "", "", 0},
        {"F0zz", {"F0zz", clean}, "", "", 0},
        {"F7", {"F7", clean}, "", "", 0},
        {"blanks_first", {" \tF0", clean}, "", "", 0},
        {"F8", {"F8", one_block}, "", "", 0},
        {"FF", {"FF", one_block}, "", "", 0},
        // Start index 0: the record does not complete a block, so its block
        // sum 24 is read as the next record's address.
        {"7",
         {"7", one_block},
         "",
         one_block + ":1:40: dump ends before the closing field FFFF (expected data byte 2 of record 0024); the "
                     "FFFF at 1:36 was read as data byte 1 of record 0024: the fields are out of step before it\n",
         1},
        // Start index -1: a first block of 33 records.
        {"-8", {"-8", wide_block}, "", "", 0},
        {"0", {"0", wide_block}, "0000::01::00:NG\n", "", 0},
    });
}

TEST_F(e2e, invalid_offset_stops_before_opening) {
    std::string path = fifo_without_writer(dir);
    for (std::string offset : {"", " ", "zz", "-", "+x", "\x80"}) {
        SCOPED_TRACE(offset);
        expect(run({offset, path}), "", "invalid offset '" + shown_text(offset) + "': not a hexadecimal number\n", 1);
    }
}

TEST_F(e2e, open_failures) {
    std::string file = write("file", "FFFF");
    const std::string missing = "No such file or directory\n", denied = "Permission denied\n";
    auto failing = [](std::string name, std::string path, const std::string& text) {
        return run_case{std::move(name), {"0", path}, "", path + ": " + text, 1};
    };
    std::vector<run_case> cases = {
        failing("missing", in_dir("missing"), missing),
        failing("missing_directory", in_dir("no") + "/such/dir/dump", missing),
        failing("under_a_file", (fs::path(file) / "under-a-file").string(), missing),
        failing("name_too_long", in_dir(std::string(300, 'n')), missing),
        failing("invalid_name", in_dir("a<b|c"), missing),
        failing("directory", dir, denied),
        {"empty_path", {"0", ""}, "", missing, 1},
    };
    if (POSIX_SYSTEM)
        cases.push_back(failing("root_directory", "/", denied));
    expect_all(cases);
}

TEST_F(e2e, unreadable_or_locked_file_is_permission_denied) {
    std::string path = write("locked", "FFFF");
    void* token = deny_reading(path);
    ASSERT_NE(token, nullptr);
    run_options options = tool({"0", path});
    options.as_nobody = true;
    run_result r = run_tool(options);
    if (r.status == 126 || r.status == 127)
        GTEST_SKIP() << "user nobody cannot run the tool from here";
    expect(r, "", path + ": Permission denied\n", 1);
    allow_reading(token);
}

TEST_F(e2e, dump_that_stops_short_keeps_its_report_lines) {
    const std::string faulty = "0000 0 0 0 0 0 0 0 0 1\n";
    auto short_dump = [&](std::string name, const std::string& dump, const std::string& err) {
        std::string path = write(name, dump);
        return run_case{std::move(name), {"0", path}, "0000::00::01:NG\n", path + err + "\n", 1};
    };
    expect_all({
        short_dump("in_a_record", faulty + "0008 1 2",
                   ":2:9: dump ends before the closing field FFFF (expected data byte 3 of record 0008)"),
        short_dump("after_a_record", faulty,
                   ":2:1: dump ends before the closing field FFFF (expected a record address)"),
        short_dump("stray_byte", faulty + "0008 1 2 3 ?", ":2:12: expected data byte 4 of record 0008, found '?'"),
        short_dump("byte_order_mark_later", faulty + "0008\r\n\xEF\xBB\xBF",
                   ":3:1: expected data byte 1 of record 0008, found byte 0xEF (U+FEFF, the start of a non-ASCII "
                   "character)"),
    });
}

// A report many times the size of the tool's output buffer arrives whole.
TEST_F(e2e, report_past_the_output_buffer) {
    std::string dump, report;
    for (uint32_t i = 0; i < 20000; ++i) {
        uint32_t address = i * 8;
        char line[64];
        std::snprintf(line, sizeof line, "%04X 0 0 0 0 0 0 0 0 1\n", address);
        dump += line;
        if (i % 32 == 31)
            dump += "0\n"; // the block sum of zeros
        std::snprintf(line, sizeof line, "%04X::%02X::01:NG\n", address, ((address >> 8) + address) & 0xFF);
        if (((address >> 8) + address) % 256 != 1)
            report += line;
    }
    std::string path = write("long-report", dump + "FFFF\n");
    ASSERT_GT(report.size(), 4u * 64 * 1024);
    run_result r = run({"0", path});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(r.out.size(), with_line_ends(report).size());
    EXPECT_TRUE(r.out == with_line_ends(report));
}

// A report line found is written before the tool waits for more input: the
// rest of the dump is sent only once the line has arrived.
TEST_F(e2e, answers_as_it_goes) {
    POSIX_ONLY();
    run_options options = tool({"0", "/dev/stdin"}, "0000 0 0 0 0 0 0 0 0 1\n");
    options.input_after_output = "FFFF\n";
    options.timeout_seconds = 10;
    expect(run_tool(options), "0000::00::01:NG\n", "", 0);
}

// On one terminal or pipe, the report lines come before the diagnostic.
TEST_F(e2e, report_then_diagnostic_in_one_stream) {
    std::string path = write("short", "0000 0 0 0 0 0 0 0 0 1\n0008 1 2 3 ?");
    run_options options = tool({"0", path});
    options.merge_stderr = true;
    expect(run_tool(options), "0000::00::01:NG\n" + path + ":2:12: expected data byte 4 of record 0008, found '?'\n",
           "", 1);
}

// Positions are counted in 64 bits and the file is read to its end on every
// build, the 32-bit one included.
TEST_F(e2e, positions_past_4_gib) {
    std::string path = in_dir("large");
    const uint64_t spaces = (uint64_t{1} << 32) + 10;
    {
        std::ofstream out(path, std::ios::binary);
        out << "0000 0 0 0 0 0 0 0 0 1\n";
        const std::string block(1 << 20, ' ');
        for (uint64_t left = spaces; left > 0;) {
            size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
            out.write(block.data(), static_cast<std::streamsize>(n));
            left -= n;
        }
        out << "zz";
        ASSERT_TRUE(out.good());
    }
    run_options options = tool({"0", path});
    options.timeout_seconds = 120;
    expect(run_tool(options), "0000::00::01:NG\n",
           path + ":2:" + std::to_string(spaces + 1) + ": expected a record address, found 'z'\n", 1);
    fs::remove(path);
}

TEST_F(e2e, unwritable_output_is_an_error) {
    POSIX_ONLY();
    run_options options = tool({"F0", example("example-faulty.dump")});
    options.stdout_path = "/dev/full";
    expect(run_tool(options), "", "write error: No space left on device\n", 1);
    // A clean dump writes nothing, so nothing is lost.
    options.args = {"F0", example("example.dump")};
    expect(run_tool(options), "", "", 0);
    options.args = {};
    expect(run_tool(options), "", "write error: No space left on device\n", 1);
}

TEST_F(e2e, closing_field_ends_a_run_on_an_open_pipe) {
    POSIX_ONLY();
    run_options options = tool({"0", "/dev/stdin"}, "0000 0 0 0 0 0 0 0 0 5\nFFFF\n");
    options.keep_input_open = true;
    options.timeout_seconds = 10;
    expect(run_tool(options), "0000::00::05:NG\n", "", 0);
    // The closing field is complete once the byte after it has come.
    options.input = "FFFF 1";
    expect(run_tool(options), "", "", 0);
}

// To a file or a pipe, Windows messages are in the ANSI code page, with '?'
// for what it lacks: the bytes for code page 1252 (Western Windows', and
// Wine's here) written out by hand, apart from the tool's own conversion.
TEST_F(e2e, names_in_the_ansi_code_page_written_by_hand) {
#ifdef _WIN32
    if (GetACP() != 1252)
        GTEST_SKIP() << "the bytes are written for code page 1252, not " << GetACP();
    // The name in UTF-8, then as the message shows it.
    const std::pair<std::string, std::string> names[] = {{"caf\xC3\xA9", "caf\xE9"},
                                                         {"na\xC3\xAFve \xE2\x82\xAC", "na\xEFve \x80"},
                                                         {"\xC3\x9F\xC3\xBF", "\xDF\xFF"},
                                                         {"\xE6\x97\xA5\xE6\x9C\xAC", "??"}};
    std::vector<run_case> cases;
    for (const auto& [name, shown] : names)
        cases.push_back(
            {shown, {"F0", in_dir(name + ".dump")}, "", dir + "\\" + shown + ".dump: No such file or directory\n", 1});
    expect_all(cases);
#else
    GTEST_SKIP() << "Windows only";
#endif
}

// A byte that is no number is answered as soon as it has come, and the
// start as soon as no byte-order mark can be there: the tool waits for no
// byte that its message does not need.
TEST_F(e2e, a_stop_on_an_open_pipe_is_answered_at_once) {
    POSIX_ONLY();
    const struct {
        std::string input, err;
    } cases[] = {
        {"G", "/dev/stdin:1:1: expected a record address, found 'G'\n"},
        {"0000 G", "/dev/stdin:1:6: expected data byte 1 of record 0000, found 'G'\n"},
        {"\xEF\xBBG", "/dev/stdin:1:1: expected a record address, found byte 0xEF\n"},
        {"0000 \xC3\xA9", "/dev/stdin:1:6: expected data byte 1 of record 0000, found byte 0xC3 (U+00E9, the start "
                          "of a non-ASCII character)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        run_options options = tool({"0", "/dev/stdin"}, c.input);
        options.keep_input_open = true;
        options.timeout_seconds = 5;
        expect(run_tool(options), "", c.err, 1);
    }
}

// Devices and special files as the dump.
TEST_F(e2e, dumps_from_devices) {
    POSIX_ONLY();
    expect_all({
        {"standard_input",
         {"F0", "/dev/stdin"},
         read_file(example("example-faulty.expected")),
         "",
         0,
         read_file(example("example-faulty.dump"))},
        {"empty_standard_input",
         {"0", "/dev/stdin"},
         "",
         "/dev/stdin:1:1: dump ends before the closing field FFFF (expected a record address)\n",
         1},
        {"empty_device",
         {"0", "/dev/null"},
         "",
         "/dev/null:1:1: dump ends before the closing field FFFF (expected a record address)\n",
         1},
        // Reading this process's own memory from offset 0 fails with EIO.
        {"read_error", {"0", "/proc/self/mem"}, "", "/proc/self/mem: read error: Input/output error\n", 1},
    });
}

// Whatever arrives as a dump: one diagnostic line after the report lines
// found before it, exit status 1; never a crash, a hang or silence.
TEST_F(e2e, hostile_files) {
    const std::string faulty = "0000 0 0 0 0 0 0 0 0 1\n";
    const std::string faulty_line = "0000::00::01:NG\n";
    auto hostile = [&](std::string name, const std::string& dump, std::string out, const std::string& err) {
        std::string path = write(name, dump);
        return run_case{std::move(name), {"0", path}, std::move(out), path + err + "\n", 1};
    };
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("0000 FFFF\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    expect_all({
        hostile("utf16", utf16, "", ":1:1: the dump is UTF-16 text; save it as plain text (ASCII or UTF-8)"),
        hostile("utf16_without_mark", utf16.substr(2), "",
                ":1:2: expected data byte 1 of record 0000, found byte 0x00"),
        hostile("nul_bytes", std::string(1000, '\0'), "", ":1:1: expected a record address, found byte 0x00"),
        hostile("digit_run", faulty + "0008 " + std::string(1 << 20, '0') + "5", faulty_line,
                ":2:1048583: dump ends before the closing field FFFF (expected data byte 2 of record 0008)"),
        hostile("text", faulty + "Hello, reader\n", faulty_line, ":2:1: expected a record address, found 'H'"),
        // A program passed by mistake: this tool's own executable.
        {"own_executable",
         {"0", TOOL},
         "",
         TOOL + ":1:1: expected a record address, found " + (POSIX_SYSTEM ? "byte 0x7F" : "'M'") + "\n",
         1},
    });
}

// The usual slips in typing a dump, each made from one clean dump: the report
// lines, and the diagnostic that points back at the shift.
TEST_F(e2e, typing_slips) {
    const std::vector<std::string> clean = {"10E0 82 B7 0E EE 7F 1A 50 39 47",
                                            "10E8 BE F0 7E C2 34 7F 06 6E 0D",
                                            "10F0 D0 8F 5D C7 51 24 47 E3 22",
                                            "10F8 40 43 00 02 6B 6E 54 55 0F",
                                            "95",
                                            "1100 94 A0 65 68 5D 64 C4 98 2F",
                                            "1108 0B B8 D4 54 4A 87 21 A9 9F",
                                            "FFFF"};
    auto lines = [](std::vector<std::string> text) {
        std::string dump;
        for (const std::string& line : text)
            dump += line + '\n';
        return dump;
    };
    auto edited = [&](size_t line, const std::string& text) {
        std::vector<std::string> copy = clean;
        copy[line] = text;
        return lines(copy);
    };
    auto without = [&](size_t line) {
        std::vector<std::string> copy = clean;
        copy.erase(copy.begin() + static_cast<std::ptrdiff_t>(line));
        return lines(copy);
    };
    std::vector<std::string> twice = clean;
    twice.insert(twice.begin() + 2, clean[2]);
    std::vector<std::string> cut = clean;
    cut[1] = "10E8 BE F0 C2 34 7F 06 6E 0D";
    cut.pop_back();

    const std::string out_of_step = ": the fields are out of step before it\n";
    // err is empty for a clean run, or follows the dump's path.
    auto slip = [&](std::string name, const std::string& dump, std::string out, const std::string& err, int status) {
        std::string path = write(name, dump);
        return run_case{std::move(name), {"E0", path}, std::move(out), err.empty() ? "" : path + err, status};
    };
    expect_all({
        slip("clean", lines(clean), "", "", 0),
        slip("skipped_field", edited(1, "10E8 BE F0 C2 34 7F 06 6E 0D"),
             "10E8::9C::F0:NG\n00D0::44::F8:NG\n0040::16::95:NG\n0040:SUMALL :45::00:NG\n0094::4D::08:NG\n"
             "000B::25::FF:NG\n",
             ":9:1: dump ends before the closing field FFFF (expected a record address); the FFFF at 8:1 was read as "
             "the check byte of record 000B" +
                 out_of_step,
             1),
        slip("doubled_field", edited(2, "10F0 D0 8F 5D 5D C7 51 24 47 E3 22"),
             "10F0::9C::E3:NG\n0022::CC::55:NG\n0022:SUMALL :B2::0F:NG\n0095::1B::98:NG\n002F::14::A9:NG\n",
             ":9:1: dump ends before the closing field FFFF (expected data byte 2 of record 009F); the FFFF at 8:1 "
             "was read as data byte 1 of record 009F" +
                 out_of_step,
             1),
        slip("record_typed_twice", lines(twice), "10F0:SUMALL :B0::F8:NG\n0040::16::95:NG\n", "", 0),
        slip("skipped_line", without(2), "0095::1B::98:NG\n0095:SUMALL :F9::2F:NG\n", "", 0),
        slip("skipped_block_sum", without(4), "10F8:SUMALL :95::00:NG\n0094::4D::08:NG\n000B::25::FF:NG\n",
             ":8:1: dump ends before the closing field FFFF (expected a record address); the FFFF at 7:1 was read as "
             "the check byte of record 000B" +
                 out_of_step,
             1),
        // Shifted, but with no FFFF left to be misread: the plain message.
        slip("shifted_and_cut_short", lines(cut),
             "10E8::9C::F0:NG\n00D0::44::F8:NG\n0040::16::95:NG\n0040:SUMALL :45::00:NG\n0094::4D::08:NG\n",
             ":8:1: dump ends before the closing field FFFF (expected the check byte of record 000B)\n", 1),
        // Columns on line 1 count after a UTF-8 byte-order mark.
        slip("utf8_mark", "\xEF\xBB\xBF" + edited(0, "10E0 82 B7 0E EE 7F 1A 50 39 O7"), "",
             ":1:30: expected the check byte of record 10E0, found 'O'\n", 1),
    });
}

TEST_F(e2e, gigabytes_through_a_pipe_report_true_positions) {
    POSIX_ONLY();
    // A faulty record, then 4097 MiB of blanks on line 2, then a stray byte.
    run_options options = tool({"0", "/dev/stdin"}, "0000 0 0 0 0 0 0 0 0 1\n");
    options.filler = std::string(1 << 20, ' ');
    options.filler_count = 4097;
    options.input_tail = "z";
    options.timeout_seconds = 120;
    const uint64_t column = options.filler_count * options.filler.size() + 1;
    expect(run_tool(options), "0000::00::01:NG\n",
           "/dev/stdin:2:" + std::to_string(column) + ": expected a record address, found 'z'\n", 1);
}

TEST_F(e2e, fifo_whose_writer_goes_away) {
    POSIX_ONLY();
    std::string path = fifo_without_writer(dir); // a FIFO here
    int writer = start_fifo_writer(path, "0000 0 0 0 0 0 0 0 0 1\n0008 1");
    expect(run({"0", path}), "0000::00::01:NG\n",
           path + ":2:7: dump ends before the closing field FFFF (expected data byte 2 of record 0008)\n", 1);
    wait_for_writer(writer);
}

} // namespace

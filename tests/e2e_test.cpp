// The built program end to end: arguments, opening, diagnostics and exit
// status, with standard output and standard error compared byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "run_tool.h"

namespace fs = std::filesystem;

namespace {

const std::string TOOL = DUMPCHECK_BINARY;
const std::string EXAMPLES = DUMPCHECK_EXAMPLES;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string absolute_tool() {
    return fs::canonical(TOOL).string();
}

std::string usage_line() {
    return "Usage:" + absolute_tool() + " offset infile \n";
}

class e2e : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/dumpcheck-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // A FIFO with no writer: a run that opened it would block.
    std::string fifo() {
        std::string path = dir + "/fifo";
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
    static run_result run(std::vector<std::string> args, std::string input = "") {
        run_options options;
        options.program = TOOL;
        options.args = std::move(args);
        options.input = std::move(input);
        return run_tool(options);
    }
    static void expect(const run_result& r, const std::string& out, const std::string& err, int status) {
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, out);
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(r.status, status);
    }

    std::string dir;
};

TEST_F(e2e, wrong_argument_count_prints_usage_without_opening) {
    std::string pipe = fifo();
    for (std::vector<std::string> args :
         {std::vector<std::string>{}, {"0"}, {"0", pipe, pipe}, {"zz", pipe, "x", "y"}}) {
        SCOPED_TRACE(args.size());
        expect(run(args), usage_line(), "", 1);
    }
}

TEST_F(e2e, usage_names_the_executable_by_its_full_path) {
    fs::create_symlink(absolute_tool(), dir + "/link");
    run_options options;
    options.args = {"0"};
    for (auto [program, directory, argv0] :
         {std::tuple<std::string, std::string, std::string>{"./" + fs::path(TOOL).filename().string(),
                                                            fs::path(absolute_tool()).parent_path().string(), ""},
          {dir + "/link", "", ""},
          {TOOL, "", "some-other-name"}}) {
        options.program = program;
        options.directory = directory;
        options.argv0 = argv0;
        SCOPED_TRACE(program);
        expect(run_tool(options), usage_line(), "", 1);
    }
}

TEST_F(e2e, examples_give_their_expected_output) {
    for (std::string name : {"example", "example-faulty"}) {
        SCOPED_TRACE(name);
        expect(run({"F0", EXAMPLES + "/" + name + ".dump"}), read_file(EXAMPLES + "/" + name + ".expected"), "", 0);
    }
}

TEST_F(e2e, offset_forms) {
    // One record, then a block sum when the record completes a block.
    std::string one_block = write("one", "00F8 01 02 03 04 05 06 07 08 1C 24 FFFF");
    std::string example = EXAMPLES + "/example.dump";
    struct offset_case {
        std::string offset, path, out;
    };
    for (const offset_case& c : std::vector<offset_case>{
             {"F0", example, ""},
             {"0xF0", example, ""},
             {"+F0", example, ""},
             {"F0zz", example, ""},
             {"F7", example, ""},
             {"  F0", example, ""},
             {"F8", one_block, ""},
             {"FF", one_block, ""},
             // Start index 0: the block sum 24 is read as an address.
             {"0", one_block, ""},
             {"-8", write("wide", "0000 0 0 0 0 0 0 0 0 0 FFFF"), ""},
         }) {
        SCOPED_TRACE(c.offset);
        run_result r = run({c.offset, c.path});
        if (c.offset == "0") {
            expect(r, "",
                   c.path + ":1:40: dump ends before the closing field FFFF (expected data byte 2 of record 0024)\n",
                   1);
        } else {
            expect(r, c.out, "", 0);
        }
    }
}

TEST_F(e2e, invalid_offset_stops_before_opening) {
    std::string pipe = fifo();
    for (std::string offset : {"", " ", "zz", "-", "+x", "\x80"}) {
        SCOPED_TRACE(offset);
        expect(run({offset, pipe}), "", "invalid offset '" + offset + "': not a hexadecimal number\n", 1);
    }
}

TEST_F(e2e, open_failures) {
    std::string file = write("file", "FFFF");
    struct open_case {
        std::string path, text;
    };
    for (const open_case& c : std::vector<open_case>{
             {dir + "/missing", "No such file or directory"},
             {dir + "/no/such/dir/dump", "No such file or directory"},
             {file + "/under-a-file", "No such file or directory"},
             {dir + "/" + std::string(300, 'n'), "No such file or directory"},
             {dir, "Permission denied"},
             {"/", "Permission denied"},
         }) {
        SCOPED_TRACE(c.path);
        expect(run({"0", c.path}), "", c.path + ": " + c.text + "\n", 1);
    }
    expect(run({"0", ""}), "", "No such file or directory\n", 1);
}

TEST_F(e2e, unreadable_file_is_permission_denied) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::string path = write("locked", "FFFF");
    chmod(path.c_str(), 0);
    expect(run({"0", path}), "", path + ": Permission denied\n", 1);
}

TEST_F(e2e, dump_that_stops_short_keeps_its_report_lines) {
    struct short_case {
        std::string dump, err;
    };
    const std::string faulty = "0000 0 0 0 0 0 0 0 0 1\n";
    for (const short_case& c : std::vector<short_case>{
             {faulty + "0008 1 2",
              ":2:9: dump ends before the closing field FFFF (expected data byte 3 of record 0008)"},
             {faulty, ":2:1: dump ends before the closing field FFFF (expected a record address)"},
             {faulty + "0008 1 2 3 ?", ":2:12: expected data byte 4 of record 0008, found '?'"},
             {faulty + "0008\r\n\xEF\xBB\xBF", ":3:1: expected data byte 1 of record 0008, found byte 0xEF"},
         }) {
        std::string path = write("short", c.dump);
        SCOPED_TRACE(c.err);
        expect(run({"0", path}), "0000::00::01:NG\n", path + c.err + "\n", 1);
    }
}

TEST_F(e2e, read_error_is_reported) {
    // Reading this process's own memory from offset 0 fails with EIO.
    expect(run({"0", "/proc/self/mem"}), "", "/proc/self/mem: read error: Input/output error\n", 1);
}

TEST_F(e2e, unwritable_output_is_an_error) {
    run_options options;
    options.program = TOOL;
    options.stdout_path = "/dev/full";
    options.args = {"F0", EXAMPLES + "/example-faulty.dump"};
    expect(run_tool(options), "", "write error: No space left on device\n", 1);
    // A clean dump writes nothing, so nothing is lost.
    options.args = {"F0", EXAMPLES + "/example.dump"};
    expect(run_tool(options), "", "", 0);
    options.args = {};
    expect(run_tool(options), "", "write error: No space left on device\n", 1);
}

TEST_F(e2e, closing_field_ends_a_run_on_an_open_pipe) {
    run_options options;
    options.program = TOOL;
    options.args = {"0", "/dev/stdin"};
    options.keep_input_open = true;
    options.timeout_seconds = 10;
    options.input = "0000 0 0 0 0 0 0 0 0 5\nFFFF\n";
    expect(run_tool(options), "0000::00::05:NG\n", "", 0);
    // The closing field without a line end is complete only when the next byte comes.
    options.input = "FFFF 1";
    expect(run_tool(options), "", "", 0);
}

TEST_F(e2e, dump_from_standard_input) {
    expect(run({"F0", "/dev/stdin"}, read_file(EXAMPLES + "/example-faulty.dump")),
           read_file(EXAMPLES + "/example-faulty.expected"), "", 0);
    expect(run({"0", "/dev/stdin"}, ""), "",
           "/dev/stdin:1:1: dump ends before the closing field FFFF (expected a record address)\n", 1);
}

} // namespace

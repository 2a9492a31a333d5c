// This build of dumpcheck against another build's results on the same random
// dumps (made by make-reference.sh): the same bytes, line ends aside, and the
// same exit status.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "run_tool.h"

namespace {

// The dumps are checked in CHUNKS parts that can run side by side, one CTest
// test each (the build sets the count for both).
constexpr int CHUNKS = REFERENCE_CHUNKS;

class reference : public testing::TestWithParam<int> {};

TEST_P(reference, random_dumps_match_the_other_build) {
    const std::string dir = native_path(REFERENCE_DIR);
    std::ifstream manifest(dir + "/manifest");
    ASSERT_TRUE(manifest.good()) << "no reference in " << dir;
    std::string name, offset;
    int status, line = 0, count = 0;
    while (manifest >> name >> offset >> status) {
        if (line++ % CHUNKS != GetParam())
            continue;
        run_options options;
        options.program = native_path(DUMPCHECK_BINARY);
        options.directory = dir;
        options.args = {offset, name + ".dump"};
        run_result r = run_tool(options);
        SCOPED_TRACE("dump " + name + ", offset " + offset);
        ASSERT_EQ(r.out, with_line_ends(read_file(dir + "/" + name + ".out")));
        ASSERT_EQ(r.err, with_line_ends(read_file(dir + "/" + name + ".err")));
        ASSERT_EQ(r.status, status);
        ++count;
    }
    EXPECT_GT(count, 0);
}

INSTANTIATE_TEST_SUITE_P(chunk, reference, testing::Range(0, CHUNKS));

} // namespace

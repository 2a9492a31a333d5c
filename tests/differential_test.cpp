// dumpcheck against the fscanf baseline on thousands of random dumps, clean,
// faulty, cut short and damaged: every byte of output and the exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "dump_generator.h"
#include "run_tool.h"

namespace {

TEST(differential, random_dumps_match_the_baseline) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/dump";
    int stopped_short = 0;
    for (uint64_t seed = 1; seed <= 2000; ++seed) {
        dumpgen::dump_plan plan;
        plan.kind = dumpgen::shape::random;
        plan.seed = seed;
        // One in 20 runs past the reader's 128 KiB buffer and, with its
        // faults, past the report's 64 KiB one.
        plan.bytes = seed % 20 == 0 ? 200000 + (seed * 397) % 100000 : (seed * 397) % 6000;
        std::string dump;
        dumpgen::generate(plan, dump);
        std::ofstream(path, std::ios::binary) << dump;
        char offset[16];
        std::snprintf(offset, sizeof offset, "%X", static_cast<unsigned>(plan.offset));

        run_options options;
        options.args = {offset, path};
        options.program = DUMPCHECK_BINARY;
        run_result ours = run_tool(options);
        options.program = BASELINE_BINARY;
        run_result theirs = run_tool(options);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", offset " + offset);
        ASSERT_EQ(ours.out, theirs.out);
        ASSERT_EQ(ours.err, theirs.err);
        ASSERT_EQ(ours.status, theirs.status);
        stopped_short += ours.status == 1;
    }
    remove_temp_dir(dir);
    // The damage must really bring dumps that stop short, and not only those.
    EXPECT_GT(stopped_short, 200);
    EXPECT_LT(stopped_short, 1800);
}

} // namespace

// What the end-to-end tests of both programs share: a fresh folder for each
// test, files written into it, and the comparison of a run's output and
// exit status.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "run_tool.h"

class e2e_fixture : public testing::Test {
  protected:
    void SetUp() override {
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { remove_temp_dir(dir); }

    // Names are UTF-8, on Windows too.
    std::string in_dir(const std::string& name) const { return dir + (POSIX_SYSTEM ? "/" : "\\") + name; }
    std::string write(const std::string& name, const std::string& text) const {
        std::string path = in_dir(name);
        std::ofstream(utf8_path(path), std::ios::binary) << text;
        return path;
    }
    static std::filesystem::path utf8_path(const std::string& path) {
        return std::filesystem::path(std::u8string(path.begin(), path.end()));
    }
    // out and err are compared after their line ends are made the system's.
    static void expect(const run_result& r, const std::string& out, const std::string& err, int status) {
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.out, with_line_ends(out));
        EXPECT_EQ(r.err, with_line_ends(err));
        EXPECT_EQ(r.status, status);
    }

    std::string dir;
};

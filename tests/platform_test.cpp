// The platform layer's open-failure texts for what end-to-end runs cannot
// easily bring about.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "platform.h"

namespace {

// UndefinedBehaviorSanitizer checks an object's type through a pipe, which it
// cannot make while every file descriptor is taken; the check is left out here.
#if defined(__clang__)
__attribute__((no_sanitize("vptr")))
#endif
bool open_with_no_descriptor_left(dumpcheck::dump_file& file, const char* path, std::string& error) {
    return file.open(path, error);
}

TEST(dump_file, no_file_handle_left_is_too_many_open_files) {
    rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> held;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        held.push_back(fd);

    dumpcheck::dump_file file;
    std::string error;
    bool opened = open_with_no_descriptor_left(file, "/dev/null", error);

    for (int fd : held)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, "Too many open files");
}

} // namespace

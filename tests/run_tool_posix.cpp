// Child processes for the end-to-end tests on POSIX systems.
#include "run_tool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs in the forked process and never returns: it ends in the exec'd program or in _exit, which
// skips the exit handlers and stream flushes inherited from the test. Status 126 means the setup
// failed, 127 that exec did. The pipe ends close on exec, but their dup2 copies on 0, 1 and 2 stay
// open.
[[noreturn]] void child(const run_options& options, int in_fd, int out_fd, int err_fd) {
    dup2(in_fd, 0);
    if (!options.stdout_path.empty()) {
        // No O_CREAT: the file must already exist, or the child exits with 126.
        int fd = open(options.stdout_path.c_str(), O_WRONLY);
        if (fd < 0)
            _exit(126);
        dup2(fd, 1);
    } else {
        dup2(out_fd, 1);
    }
    // Has to follow the set-up of descriptor 1, so that merged standard error goes wherever
    // standard output went, stdout_path included.
    dup2(options.merge_stderr ? 1 : err_fd, 2);
    if (!options.directory.empty() && chdir(options.directory.c_str()) != 0)
        _exit(126);
    if (options.as_nobody && geteuid() == 0) {
        const gid_t nogroup = 65534;
        // The user id goes last: once it is given up, the process may no longer change its groups.
        if (setgroups(1, &nogroup) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(126);
    }
    // Holds bare pointers into the strings below, so those must stay alive and unmoved until
    // execvp. That is why wrapper is filled completely before its words are pushed.
    std::vector<char*> argv;
    // DUMPCHECK_TEST_WRAPPER, such as "valgrind -q", runs every child under a tool.
    std::vector<std::string> wrapper;
    if (const char* words = std::getenv("DUMPCHECK_TEST_WRAPPER")) {
        std::istringstream split(words);
        for (std::string word; split >> word;)
            wrapper.push_back(word);
    }
    // Under a wrapper, bash's exec -a hands the program its argument 0 (the
    // wrapper must follow children, as valgrind --trace-children=yes does).
    std::string bash = "/bin/bash", script = "-c", exec_as = "exec -a \"$0\" \"$@\"";
    std::string argv0 = options.argv0.empty() ? options.program : options.argv0;
    std::string program = options.program;
    for (std::string& word : wrapper)
        argv.push_back(word.data());
    // With wrapper "valgrind -q", argv0 "x" and program "/p" the child runs valgrind -q /bin/bash
    // -c script x /p args; bash takes x as $0 and the rest as "$@". Without argv0 it is just
    // valgrind -q /p args.
    if (!wrapper.empty() && !options.argv0.empty()) {
        argv.push_back(bash.data());
        argv.push_back(script.data());
        argv.push_back(exec_as.data());
        argv.push_back(argv0.data());
        argv.push_back(program.data());
    } else {
        argv.push_back(wrapper.empty() ? argv0.data() : program.data());
    }
    std::vector<std::string> args = options.args;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    execvp(wrapper.empty() ? options.program.c_str() : argv[0], argv.data());
    _exit(127);
}

} // namespace

run_result run_tool(const run_options& options) {
    // Writing to a child that has closed its input would otherwise kill the test process; now
    // write() fails and the loop below ends the input.
    signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0)
        child(options, in[0], out[1], err[1]);
    // The parent must drop its copies of the child's ends: with out[1] or err[1] still open here,
    // read() would never report the end of the output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A blocking write could deadlock, with the child stuck on a full output pipe that nobody is
    // reading.
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    run_result result;
    // The input in pieces: input, filler filler_count times, input_tail.
    struct piece {
        const std::string* text;
        uint64_t count;
    };
    std::vector<piece> pieces;
    // Empty texts and zero counts are dropped, so each piece kept has at least one byte to write.
    for (piece p : {piece{&options.input, 1}, piece{&options.filler, options.filler_count},
                    piece{&options.input_tail, 1}, piece{&options.input_after_output, 1}})
        if (!p.text->empty() && p.count > 0)
            pieces.push_back(p);
    size_t current = 0;
    // Works as a flag, not a countdown: it keeps its first value until the last piece is done or a
    // write fails, then becomes 0.
    uint64_t pieces_left = pieces.size();
    size_t written = 0;
    int in_fd = in[1];
    if (pieces_left == 0 && !options.keep_input_open) {
        close(in_fd);
        in_fd = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.timeout_seconds);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        // Standard error releases this piece only when merged into standard output.
        bool held = pieces_left > 0 && pieces[current].text == &options.input_after_output && result.out.empty();
        // poll() skips negative descriptors. The input is left out while held or finished, because
        // a writable pipe would wake the loop at once, again and again.
        pollfd fds[3] = {{out_open ? out[0] : -1, POLLIN, 0},
                         {err_open ? err[0] : -1, POLLIN, 0},
                         {in_fd >= 0 && pieces_left > 0 && !held ? in_fd : -1, POLLOUT, 0}};
        if (poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR)
            break;
        char buffer[65536];
        for (int i = 0; i < 2; ++i) {
            // A hang-up also counts: read() then delivers what is left in the pipe, and 0 on a
            // later turn closes this side.
            if (fds[i].revents == 0)
                continue;
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
            } else {
                (i == 0 ? out_open : err_open) = false;
            }
        }
        if (fds[2].revents != 0) {
            const std::string& text = *pieces[current].text;
            // A write may be partial: if 65536 of 100000 bytes go through, the next turn sends the
            // other 34464.
            ssize_t n = write(in_fd, text.data() + written, text.size() - written);
            if (n > 0)
                written += static_cast<size_t>(n);
            if (n < 0 && errno != EAGAIN) {
                pieces_left = 0; // the child has stopped reading
            } else if (written == text.size()) {
                written = 0;
                // Filler "ab" with a count of 3 is written three times from the start before
                // current moves on.
                if (--pieces[current].count == 0 && ++current == pieces.size())
                    pieces_left = 0;
            }
            if (pieces_left == 0 && !options.keep_input_open) {
                close(in_fd);
                in_fd = -1;
            }
        }
    }
    int status = 0;
    if (result.timed_out) {
        waitpid(pid, &status, 0);
    } else {
        // The child's output is closed; wait for its exit within the deadline.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            // A child can close both outputs and go on running, so the deadline still applies
            // here.
            if (std::chrono::steady_clock::now() > deadline) {
                result.timed_out = true;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(1000);
        }
    }
    if (in_fd >= 0)
        close(in_fd);
    close(out[0]);
    close(err[0]);
    // A child ended by a signal gives -1, as does one that timed out.
    result.status = WIFEXITED(status) && !result.timed_out ? WEXITSTATUS(status) : -1;
    return result;
}

const bool POSIX_SYSTEM = true;
const char* const LINE_END = "\n";

std::string native_path(const std::string& build_path) {
    return build_path;
}

std::string shown_text(const std::string& utf8) {
    return utf8;
}

std::string make_temp_dir() {
    // mkdtemp() replaces the X's in place, so pattern itself becomes the folder's name.
    std::string pattern = (std::filesystem::temp_directory_path() / "dumpcheck-test-XXXXXX").string();
    return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void remove_temp_dir(const std::string& dir) {
    std::filesystem::remove_all(dir);
}

std::string fifo_without_writer(const std::string& dir) {
    std::string path = dir + "/fifo";
    mkfifo(path.c_str(), 0600);
    return path;
}

void* deny_reading(const std::string& path) {
    if (chmod(path.c_str(), 0) != 0)
        return nullptr;
    // Root reads every file: the tool must then run as nobody, who needs to
    // reach the file's folder.
    if (geteuid() == 0)
        chmod(std::filesystem::path(path).parent_path().c_str(), 0755);
    // Only its address matters, as a non-null sign of success; there is nothing to release.
    static int token;
    return &token;
}

void allow_reading(void*) {}

int start_fifo_writer(const std::string& path, const std::string& data) {
    pid_t writer = fork();
    if (writer == 0) {
        // Waits until a reader opens the FIFO; in a process of its own, so the test can go on and
        // start that reader.
        int fd = open(path.c_str(), O_WRONLY);
        ssize_t written = fd < 0 ? -1 : write(fd, data.data(), data.size());
        _exit(written == static_cast<ssize_t>(data.size()) ? 0 : 1);
    }
    return writer;
}

void wait_for_writer(int writer) {
    int status;
    waitpid(writer, &status, 0);
}

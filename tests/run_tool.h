// Runs a program as a child process with given arguments and input, and
// collects its standard output, standard error and exit status.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct run_options {
    std::string program;             // path to execute
    std::string argv0;               // argument 0; the program path when empty
    std::vector<std::string> args;   // arguments after argument 0
    std::string input;               // written to standard input first,
    std::string filler;              // then this,
    uint64_t filler_count = 0;       // this many times over,
    std::string input_tail;          // then this,
    std::string input_after_output;  // then this, once standard output has brought something
    bool merge_stderr = false;       // standard error into the same pipe as standard output
    bool stdout_reader_gone = false; // Windows: standard output a pipe whose reader has closed
    bool keep_input_open = false;    // leave standard input open after the input
    std::string stdout_path;         // send standard output to this file instead
    std::string directory;           // working directory of the child
    bool as_nobody = false;          // POSIX, when root: run the child as user nobody
    double timeout_seconds = 20;
};

struct run_result {
    std::string out;
    std::string err;
    int status = -1; // exit status (0 to 255), or -1 when killed
    bool timed_out = false;
};

run_result run_tool(const run_options& options);

// What the end-to-end tests see differently on the tool's system.
extern const bool POSIX_SYSTEM;
// The line end of the tool's text streams.
extern const char* const LINE_END;
// A path known at build time, as the tool's system spells it.
std::string native_path(const std::string& build_path);
// Text as the tool's messages show it in a file or a pipe: on Windows in the
// console's code page, with '?' for what it lacks; elsewhere unchanged.
std::string shown_text(const std::string& utf8);
// A fresh folder for one test, and its removal.
std::string make_temp_dir();
void remove_temp_dir(const std::string& dir);
// A FIFO in dir that no process writes to: a tool that opens it waits there,
// so a test that must not open its dump shows it by not hanging. Windows has
// no FIFO; there it is a missing file, which the tool would report.
std::string fifo_without_writer(const std::string& dir);
// Keeps other processes from reading path: a lock held open on Windows, no
// read permission on POSIX systems (where root must then run the tool with
// as_nobody). Returns nullptr where that fails; allow_reading() undoes it.
void* deny_reading(const std::string& path);
void allow_reading(void* token);

// A whole file's bytes.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Text as the tool's text streams write it.
inline std::string with_line_ends(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += LINE_END;
        else
            out += c;
    }
    return out;
}

// A child process that opens the FIFO at path for writing (and so waits for a
// reader), writes data and goes away; wait_for_writer() collects it.
int start_fifo_writer(const std::string& path, const std::string& data);
void wait_for_writer(int writer);

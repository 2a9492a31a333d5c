// Runs a program as a child process with given arguments and input, and
// collects its standard output, standard error and exit status.
#pragma once

#include <string>
#include <vector>

struct run_options {
    std::string program;           // path to execute
    std::string argv0;             // argument 0; the program path when empty
    std::vector<std::string> args; // arguments after argument 0
    std::string input;             // written to standard input
    bool keep_input_open = false;  // leave standard input open after the input
    std::string stdout_path;       // send standard output to this file instead
    std::string directory;         // working directory of the child
    int max_open_files = 0;        // a lower limit on open files, when not 0
    double timeout_seconds = 20;
};

struct run_result {
    std::string out;
    std::string err;
    int status = -1; // exit status (0 to 255), or -1 when killed
    bool timed_out = false;
};

run_result run_tool(const run_options& options);

// run_bench [--quick] BUILD DATA [OTHER_BUILD]: generates dumps of each shape
// in DATA, then times dumpcheck (and OTHER_BUILD's, when given), the fscanf
// baseline, wc -l and cat on them, several runs each, in turn, and prints a
// table of medians, throughput, ratios and peak memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

#include "dump_generator.h"
#include "hex_field.h"

extern char** environ;

namespace {

struct timing {
    double median_ms = 0;
    double best_ms = 0;
    long peak_kb = -1;
    bool ok = true;
};

// Runs argv with standard output to /dev/null and the environment with
// settings added; wall time and peak resident memory.
bool run_once(const std::vector<std::string>& argv, double& ms, long& peak_kb,
              const std::vector<std::string>& settings = {}) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** variable = environ; *variable != nullptr; ++variable)
        env.push_back(*variable);
    for (const std::string& setting : settings)
        env.push_back(const_cast<char*>(setting.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid;
    int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return false;
    int status;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    peak_kb = usage.ru_maxrss;
    return WIFEXITED(status);
}

// Peak resident memory of one run, as /usr/bin/time reports it: measured
// from a small parent, since a child's figure starts from its parent's.
long peak_memory_kb(const std::vector<std::string>& argv, const std::string& scratch) {
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", scratch};
    timed.insert(timed.end(), argv.begin(), argv.end());
    double ms;
    long ignored;
    if (!run_once(timed, ms, ignored))
        return -1;
    long kb = -1;
    if (std::FILE* in = std::fopen(scratch.c_str(), "r")) {
        if (std::fscanf(in, "%ld", &kb) != 1)
            kb = -1;
        std::fclose(in);
    }
    return kb;
}

// A program to time: its arguments and what it adds to the environment.
struct command {
    std::vector<std::string> argv;
    std::vector<std::string> settings;
};

// Times each command runs times, taking them in turn, so that a change in
// the machine's load falls on all of them alike; the medians, and the best
// runs, which other work on the machine can only have slowed.
std::vector<timing> measure(const std::vector<command>& commands, int runs) {
    std::vector<timing> results(commands.size());
    std::vector<std::vector<double>> times(commands.size());
    double ms;
    long kb;
    for (const command& c : commands)
        run_once(c.argv, ms, kb, c.settings); // into the page cache
    for (int i = 0; i < runs; ++i) {
        for (size_t k = 0; k < commands.size(); ++k) {
            if (!run_once(commands[k].argv, ms, kb, commands[k].settings))
                results[k].ok = false;
            times[k].push_back(ms);
        }
    }
    for (size_t k = 0; k < commands.size(); ++k) {
        std::sort(times[k].begin(), times[k].end());
        results[k].median_ms = times[k][times[k].size() / 2];
        results[k].best_ms = times[k].front();
    }
    return results;
}

struct data_set {
    const char* shape;
    uint64_t bytes;
    bool with_baseline;
};

std::string make_dump(const std::string& dir, const data_set& set, std::string& name) {
    char label[64];
    if (set.bytes >= 1000000)
        std::snprintf(label, sizeof label, "%s-%lluMB", set.shape,
                      static_cast<unsigned long long>(set.bytes / 1000000));
    else
        std::snprintf(label, sizeof label, "%s-%lluKB", set.shape, static_cast<unsigned long long>(set.bytes / 1000));
    name = label;
    std::string path = dir + "/" + name + ".dump";
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && static_cast<uint64_t>(existing.st_size) >= set.bytes)
        return path;
    dumpgen::dump_plan plan;
    dumpgen::parse_shape(set.shape, plan.kind);
    plan.bytes = set.bytes;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr)
        return "";
    dumpgen::generate_to(plan, out);
    std::fclose(out);
    return path;
}

} // namespace

int main(int argc, char** argv) {
    bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    if (argc - quick != 3 && argc - quick != 4) {
        std::fputs("usage: run_bench [--quick] BUILD DATA [OTHER_BUILD]\n", stderr);
        return 2;
    }
    const std::string build = argv[1 + quick], data = argv[2 + quick];
    // Another build's dumpcheck, an earlier version say, timed in the same turns.
    const std::string other = argc - quick == 4 ? argv[3 + quick] : "";
    mkdir(data.c_str(), 0755);
    const uint64_t MB = 1000000;
    std::vector<data_set> sets;
    if (quick) {
        sets = {{"clean", 1 * MB, true}, {"faulty", 1 * MB, true}, {"ffff-data", 1 * MB, true}};
    } else {
        sets = {{"clean", 1000, true},       {"clean", 10 * MB, true},   {"clean", 100 * MB, true},
                {"clean", 1000 * MB, false}, {"faulty", 100 * MB, true}, {"one-line", 100 * MB, true},
                {"crlf", 100 * MB, true},    {"mixed", 100 * MB, true},  {"ffff-data", 100 * MB, true},
                {"signed", 100 * MB, true}};
    }
    const int runs = quick ? 1 : 7;

    // "scalar": the same program on its byte-at-a-time reader, side by side
    // with the path it takes otherwise: the fastest the processor has, or
    // the one DUMPCHECK_READER names, which the runs inherit.
    dumpcheck::reader_path reader = dumpcheck::reader_path::fastest;
    const char* chosen = std::getenv("DUMPCHECK_READER");
    if (chosen != nullptr && !dumpcheck::reader_path_from_name(chosen, reader)) {
        std::fprintf(stderr, "run_bench: DUMPCHECK_READER='%s' names no path\n", chosen);
        return 2;
    }
    std::printf("dumpcheck's reader: %s%s; the scalar columns: DUMPCHECK_READER=scalar\n\n",
                dumpcheck::reader_path_name(reader), chosen != nullptr ? " (DUMPCHECK_READER)" : ", the fastest here");
    std::printf("| dump | dumpcheck ms | MB/s | scalar ms | baseline ms | baseline / dumpcheck | wc -l ms "
                "| dumpcheck / wc -l | best / best | scalar / wc -l | cat ms | peak RSS KiB |%s\n",
                other.empty() ? "" : " other ms | other / wc -l |");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|%s\n", other.empty() ? "" : "---:|---:|");
    int failures = 0;
    for (const data_set& set : sets) {
        std::string name, path = make_dump(data, set, name);
        if (path.empty()) {
            std::fprintf(stderr, "run_bench: cannot write in %s\n", data.c_str());
            return 1;
        }
        struct stat info;
        stat(path.c_str(), &info);
        std::vector<command> commands = {{{build + "/dumpcheck", "0", path}, {}},
                                         {{build + "/dumpcheck", "0", path}, {"DUMPCHECK_READER=scalar"}},
                                         {{"wc", "-l", path}, {}},
                                         {{"cat", path}, {}}};
        if (!other.empty())
            commands.push_back({{other + "/dumpcheck", "0", path}, {}});
        std::vector<timing> timed = measure(commands, runs);
        timing ours = timed[0], scalar = timed[1], wc = timed[2], cat = timed[3];
        ours.peak_kb = peak_memory_kb({build + "/dumpcheck", "0", path}, data + "/peak-memory");
        failures += !ours.ok + !scalar.ok;
        char baseline_ms[32] = "-", baseline_ratio[32] = "-";
        if (set.with_baseline) {
            timing base = measure({{{build + "/baseline", "0", path}, {}}}, quick ? 1 : 3)[0];
            std::snprintf(baseline_ms, sizeof baseline_ms, "%.1f", base.median_ms);
            std::snprintf(baseline_ratio, sizeof baseline_ratio, "%.1f", base.median_ms / ours.median_ms);
        }
        std::printf("| %s | %.1f | %.0f | %.1f | %s | %s | %.1f | %.1f | %.1f | %.1f | %.1f | %ld |", name.c_str(),
                    ours.median_ms, static_cast<double>(info.st_size) / 1e6 / (ours.median_ms / 1000), scalar.median_ms,
                    baseline_ms, baseline_ratio, wc.median_ms, ours.median_ms / wc.median_ms, ours.best_ms / wc.best_ms,
                    scalar.median_ms / wc.median_ms, cat.median_ms, ours.peak_kb);
        if (!other.empty())
            std::printf(" %.1f | %.1f |", timed[4].median_ms, timed[4].median_ms / wc.median_ms);
        std::printf("\n");
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

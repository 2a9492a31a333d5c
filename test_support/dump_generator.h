// Makes dumps of a chosen size and shape, for the benchmark and for comparing
// dumpcheck with the fscanf baseline on many random dumps.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace dumpgen {

enum class shape {
    clean,         // one record per line, every check right
    faulty,        // every check byte and every block sum wrong
    one_line,      // all fields on one line
    crlf,          // CR LF line ends
    mixed,         // 9-digit and 0x fields
    random,        // any field form, random faults, maybe cut short or damaged
    ffff_data,     // clean, with the closing field's value FFFF as every first data byte
    signed_fields, // clean, every byte typed with a sign: +XX, or -YY for the byte 100 - YY
};

bool parse_shape(const std::string& name, shape& out);

// A small, fixed pseudo-random generator (xorshift64*), the same everywhere.
struct rng {
    uint64_t state;
    explicit rng(uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1Dull;
    }
    uint32_t below(uint32_t n) { return static_cast<uint32_t>(next() % n); }
    bool chance(uint32_t percent) { return below(100) < percent; }
};

struct dump_plan {
    shape kind = shape::clean;
    uint64_t bytes = 1 << 20; // stop adding records once this many are written
    uint64_t seed = 1;
    int32_t offset = 0; // for every shape but random, which picks its own
};

// Appends the dump to out; for shape::random also chooses the offset.
void generate(dump_plan& plan, std::string& out);

// Writes the dump to a stream in pieces, for sizes beyond memory.
void generate_to(dump_plan plan, std::FILE* out);

} // namespace dumpgen

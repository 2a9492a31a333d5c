// In-memory throughput of the field reader and the verifier, without files or
// processes (Google Benchmark).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "dump_generator.h"
#include "in_memory.h"

namespace {

class null_sink final : public dumpcheck::output_sink {
  public:
    bool write(const char*, size_t) override { return true; }
};

std::string make_dump(dumpgen::shape kind) {
    dumpgen::dump_plan plan;
    plan.kind = kind;
    plan.bytes = 8 << 20;
    std::string dump;
    dumpgen::generate(plan, dump);
    return dump;
}

void read_fields(benchmark::State& state) {
    std::string dump = make_dump(dumpgen::shape::clean);
    for (auto _ : state) {
        dumpcheck::memory_source source(dump.data(), dump.size());
        auto reader = std::make_unique<dumpcheck::field_reader>(source);
        uint32_t value, sum = 0;
        while (reader->read(value) == dumpcheck::field_status::ok)
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dump.size()));
}

void verify(benchmark::State& state, dumpgen::shape kind) {
    std::string dump = make_dump(kind);
    null_sink sink;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dumpcheck::test_support::run_in_memory(dump, 0, SIZE_MAX, "dump", &sink));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dump.size()));
}

BENCHMARK(read_fields)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, clean, dumpgen::shape::clean)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, faulty, dumpgen::shape::faulty)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, mixed, dumpgen::shape::mixed)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// In-memory throughput of the field reader and the verifier, without files or
// processes (Google Benchmark).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "block_check.h"
#include "dump_generator.h"
#include "field_batch.h"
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

void read_fields(benchmark::State& state, dumpcheck::reader_path path) {
    std::string dump = make_dump(dumpgen::shape::clean);
    for (auto _ : state) {
        dumpcheck::memory_source source(dump.data(), dump.size());
        auto reader = std::make_unique<dumpcheck::field_reader>(source, path);
        uint32_t value, sum = 0;
        while (reader->read(value) == dumpcheck::field_status::ok)
            sum += value;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dump.size()));
}

void verify(benchmark::State& state, dumpgen::shape kind, dumpcheck::reader_path path) {
    std::string dump = make_dump(kind);
    null_sink sink;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dumpcheck::test_support::run_in_memory(dump, 0, SIZE_MAX, "dump", &sink, path));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dump.size()));
}

// The tokenizer alone, batch after batch over a clean dump: what each vector
// path costs before the reader and the verifier.
void tokenize(benchmark::State& state, dumpcheck::reader_path path) {
    const dumpcheck::batch_tokenizer tokenizer = dumpcheck::tokenizer_for(path);
    if (tokenizer == nullptr) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    std::string dump = make_dump(dumpgen::shape::clean);
    dump.append(64, ' '); // the tokenizer may read past its limit
    const auto* begin = reinterpret_cast<const uint8_t*>(dump.data());
    const uint8_t* end = begin + dump.size() - 64;
    auto batch = std::make_unique<dumpcheck::field_batch>();
    for (auto _ : state) {
        uint64_t fields = 0;
        for (const uint8_t* p = begin; end - p > 64;) {
            const uint32_t cut = tokenizer(p, std::min(p + 8192, end), *batch);
            fields += cut;
            p = cut == 0 ? p + 1 : batch->end;
        }
        benchmark::DoNotOptimize(fields);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dump.size()));
}

// Whole blocks checked straight from the text, buffer after buffer: the
// AVX-512 path's way through plain blocks, by the checker that stops at a
// block that does not check and by the one that reports it.
void check_blocks(benchmark::State& state, dumpgen::shape shape, bool reports) {
    if (!dumpcheck::reader_path_available(dumpcheck::reader_path::avx512) ||
        dumpcheck::AVX512_BLOCK_CHECKER == nullptr) {
        state.SkipWithError("this processor lacks the path");
        return;
    }
    std::string dump = make_dump(shape);
    dump.append(64, ' '); // the checker may read past its limit
    const auto* begin = reinterpret_cast<const uint8_t*>(dump.data());
    const uint8_t* end = begin + dump.size() - 64;
    struct discard final : dumpcheck::output_sink {
        bool write(const char*, size_t) override { return true; }
    } sink;
    dumpcheck::report_writer out(sink);
    for (auto _ : state) {
        uint64_t blocks = 0;
        dumpcheck::plain_blocks run;
        for (const uint8_t* p = begin; end - p > 128 << 10; p = run.end) {
            dumpcheck::AVX512_BLOCK_CHECKER(p, p + (128 << 10), UINT32_MAX, reports, run, out);
            if (run.blocks == 0)
                break;
            blocks += run.blocks;
        }
        out.flush();
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(dump.size()));
}

// Each on the fastest path this processor has, then on each vector path
// alone and on the scalar one.
constexpr auto FASTEST = dumpcheck::reader_path::fastest;
constexpr auto SCALAR = dumpcheck::reader_path::scalar;
constexpr auto AVX2 = dumpcheck::reader_path::avx2;
constexpr auto AVX512 = dumpcheck::reader_path::avx512;
BENCHMARK_CAPTURE(tokenize, avx2, AVX2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(tokenize, avx512, AVX512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(check_blocks, clean, dumpgen::shape::clean, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(check_blocks, clean_reporting, dumpgen::shape::clean, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(check_blocks, faulty_reporting, dumpgen::shape::faulty, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_fields, fastest, FASTEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_fields, avx2, AVX2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_fields, avx512, AVX512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(read_fields, scalar, SCALAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, clean_fastest, dumpgen::shape::clean, FASTEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, clean_scalar, dumpgen::shape::clean, SCALAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, faulty_fastest, dumpgen::shape::faulty, FASTEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, faulty_scalar, dumpgen::shape::faulty, SCALAR)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, mixed_fastest, dumpgen::shape::mixed, FASTEST)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(verify, mixed_scalar, dumpgen::shape::mixed, SCALAR)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

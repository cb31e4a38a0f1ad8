// The processor benchmark on Google Benchmark. The counter "per_sample_channel" is the time
// of one block divided by 512 frames × 2 channels (printed with its unit, e.g. "36.2ns").

#include <benchmark/benchmark.h>

#include "processor_bench.hpp"

namespace {

void run_case(benchmark::State& state, quorvane_bench::BenchCase bench_case) {
    quorvane_bench::ProcessorBench bench(bench_case);
    for (int i = 0; i < 8; ++i) {
        bench.run_block(); // settle the filters and the smoothers
    }
    for (auto _ : state) {
        bench.run_block();
    }
    if (bench.failed()) {
        state.SkipWithError("process failed");
    }
    benchmark::DoNotOptimize(bench.checksum());
    const double samples = static_cast<double>(state.iterations()) * quorvane_bench::block_frames *
                           quorvane_bench::channels;
    state.counters["per_sample_channel"] =
        benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const bool registered = [] {
    for (const quorvane_bench::BenchCase& c : quorvane_bench::all_cases()) {
        benchmark::RegisterBenchmark(("process/" + c.name()).c_str(), run_case, c);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();

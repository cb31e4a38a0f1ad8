// The processor benchmark on Google Benchmark. The counter "per_sample_channel" is the time
// of one block divided by 512 frames × 2 channels (printed with its unit, e.g. "36.2ns").
// Each case has a "/ref" twin on the processor's reference path, for the ratio.
//
//   quorvane_bench --blocks COUNT NAME   runs one case for COUNT blocks, untimed, for
//                                        valgrind --tool=callgrind instruction counts
//   quorvane_bench --memory FRAMES       heap bytes one processor for blocks of at most
//                                        FRAMES frames holds (glibc's allocator figures)

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <memory>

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

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--blocks") == 0) {
        quorvane_bench::BenchCase c{};
        if (!quorvane_bench::find_case(argv[3], c)) {
            std::fprintf(stderr, "no case %s\n", argv[3]);
            return 2;
        }
        quorvane_bench::ProcessorBench bench(c);
        for (long b = std::atol(argv[2]); b > 0; --b) {
            bench.run_block();
        }
        std::printf("%s %.17g\n", argv[3], bench.checksum());
        return bench.failed() ? 1 : 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--memory") == 0) {
        auto block = std::make_shared<quorvane::ParameterBlock>();
        auto telemetry = std::make_shared<quorvane::TelemetryState>();
        const auto frames = static_cast<std::uint64_t>(std::atoll(argv[2]));
        // Large blocks are mapped (hblkhd), small ones come from the arenas (uordblks).
        const auto in_use = [] {
            const auto m = mallinfo2();
            return m.uordblks + m.hblkhd;
        };
        const std::size_t before = in_use();
        auto processor = std::make_unique<quorvane::ClipProcessor>(block, telemetry, frames,
                                                                   quorvane_bench::sample_rate);
        const std::size_t after = in_use();
        std::printf("processor at max_frames %llu: %zu bytes (%.2f MiB)\n",
                    static_cast<unsigned long long>(frames), after - before,
                    static_cast<double>(after - before) / (1024.0 * 1024.0));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

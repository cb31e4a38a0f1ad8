// The processor benchmark without Google Benchmark (the Windows build, run under Wine): times
// the same bodies with the steady clock and prints nanoseconds per sample per channel.
//
//   quorvane_bench [--min-time SECONDS]   (default 0.2 s per case)
//   quorvane_bench --blocks COUNT NAME    (runs one case for COUNT blocks, untimed: for
//                                          valgrind --tool=callgrind)
//
// Each fast case is followed by its reference case; "ratio" is reference / fast.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "processor_bench.hpp"

int main(int argc, char** argv) {
    double min_time = 0.2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--min-time") == 0 && i + 1 < argc) {
            min_time = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--blocks") == 0 && i + 2 < argc) {
            const long count = std::atol(argv[i + 1]);
            quorvane_bench::BenchCase c{};
            if (!quorvane_bench::find_case(argv[i + 2], c)) {
                std::fprintf(stderr, "no case %s\n", argv[i + 2]);
                return 2;
            }
            quorvane_bench::ProcessorBench bench(c);
            for (long b = 0; b < count; ++b) {
                bench.run_block();
            }
            std::printf("%s %.17g\n", argv[i + 2], bench.checksum());
            return bench.failed() ? 1 : 0;
        } else {
            std::fprintf(stderr, "usage: quorvane_bench [--min-time SECONDS]\n");
            return 2;
        }
    }
    using clock = std::chrono::steady_clock;
    std::printf("%-40s %12s %10s %8s\n", "case", "ns/sample/ch", "blocks", "ratio");
    double fast_ns = 0.0;
    for (const quorvane_bench::BenchCase& c : quorvane_bench::all_cases()) {
        quorvane_bench::ProcessorBench bench(c);
        for (int i = 0; i < 8; ++i) {
            bench.run_block();
        }
        std::uint64_t blocks = 0;
        const auto start = clock::now();
        double elapsed = 0.0;
        do {
            for (int i = 0; i < 4; ++i) {
                bench.run_block();
            }
            blocks += 4;
            elapsed = std::chrono::duration<double>(clock::now() - start).count();
        } while (elapsed < min_time);
        const double ns =
            elapsed * 1e9 /
            static_cast<double>(blocks * quorvane_bench::block_frames * quorvane_bench::channels);
        std::printf("%-40s %12.2f %10llu", ("process/" + c.name()).c_str(), ns,
                    static_cast<unsigned long long>(blocks));
        if (c.reference && fast_ns > 0.0) {
            std::printf(" %8.2f", ns / fast_ns);
        }
        std::printf("%s\n", bench.failed() ? "  FAILED" : "");
        if (!c.reference) {
            fast_ns = ns;
        }
        std::fflush(stdout);
    }
    std::printf("(checksum ignored)\n");
    return 0;
}

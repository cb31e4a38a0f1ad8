// The processor benchmark without Google Benchmark (the Windows build, run under Wine): times
// the same bodies with the steady clock and prints nanoseconds per sample per channel.
//
//   quorvane_bench [--min-time SECONDS]   (default 0.2 s per case)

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
        } else {
            std::fprintf(stderr, "usage: quorvane_bench [--min-time SECONDS]\n");
            return 2;
        }
    }
    using clock = std::chrono::steady_clock;
    std::printf("%-28s %12s %10s\n", "case", "ns/sample/ch", "blocks");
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
        std::printf("%-28s %12.2f %10llu%s\n", ("process/" + c.name()).c_str(), ns,
                    static_cast<unsigned long long>(blocks), bench.failed() ? "  FAILED" : "");
        std::fflush(stdout);
    }
    std::printf("(checksum ignored)\n");
    return 0;
}

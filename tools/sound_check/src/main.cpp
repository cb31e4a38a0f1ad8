// Prints the clip processor's aliasing and dry/wet null figures.
//
//   sound_check [--quick]
//
// --quick leaves out factor 256 and measures fewer frequencies.

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "sound_check/measure.hpp"

namespace {

using namespace sound_check;

// Each cell is a full sweep with one processor run per frequency. The quick table therefore costs
// 3 factors × 2 ADAA states × 4 curves × 3 frequencies = 72 runs, the full one 4 × 2 × 4 × 8 =
// 256.
void print_aliasing_table(const std::vector<std::uint32_t>& factors,
                          std::span<const double> frequencies, double input_dbfs) {
    MeasureOptions options;
    options.input_dbfs = input_dbfs;
    std::printf("\nAliasing at %+.0f dBFS in (worst over %zu frequencies, dB re fundamental)\n",
                input_dbfs, frequencies.size());
    std::printf("%-7s %-5s", "factor", "adaa");
    for (const Curve curve : all_curves) {
        std::printf(" %21s", std::string(curve_name(curve)).c_str());
    }
    std::printf("\n");
    for (const std::uint32_t factor : factors) {
        for (const bool adaa : {true, false}) {
            std::printf("%-7u %-5s", factor, adaa ? "on" : "off");
            for (const Curve curve : all_curves) {
                // Built anew for each cell, so gain, saturation, threshold and filter order keep
                // the defaults that run prints in its heading.
                ProcessorSettings settings;
                settings.factor = factor;
                settings.curve = curve;
                settings.adaa = adaa;
                const AliasingSweep sweep = measure_aliasing_sweep(settings, frequencies, options);
                std::printf(" %8.1f (at %6.0f Hz)", sweep.worst_db, sweep.worst_frequency);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}

int run(bool quick) {
    const std::vector<std::uint32_t> factors =
        quick ? std::vector<std::uint32_t>{1, 4, 16} : std::vector<std::uint32_t>{1, 4, 16, 256};
    const double quick_frequencies[] = {1000.0, 7500.0, 15000.0};
    // The span only views its source. quick_frequencies must therefore live as long as the tables
    // are being printed, which it does as a local of run.
    const std::span<const double> frequencies =
        quick ? std::span<const double>(quick_frequencies) : default_sweep_frequencies();

    const ProcessorSettings defaults;
    // Converts the normalised defaults back to dB: 48 × 0.375 − 12 = +6, 12 × 0.5 = +6 and 24 ×
    // 0.5 − 24 = −12. Sample rate and block size are fixed text here and have to be kept in step
    // with MeasureOptions.
    std::printf("Quorvane sound check: 48 kHz, mono, blocks of 512, input gain %+.0f dB, "
                "saturation %+.0f dB, threshold %.0f dB, filter order %u\n",
                48.0 * defaults.input_gain - 12.0, 12.0 * defaults.saturation,
                24.0 * defaults.threshold - 24.0, defaults.filter_order);
    std::printf("Aliasing: power outside the harmonics, 20 Hz - 20 kHz, relative to the "
                "fundamental.\n");
    print_aliasing_table(factors, frequencies, 0.0);
    print_aliasing_table(factors, frequencies, -6.0);

    std::printf("\nDry/wet null (Hard Clip below threshold, -6 dBFS in, Dry/Wet 0 against 1, "
                "worst over the sweep)\n");
    // --quick shortens only the factor list here: measure_dry_wet_null uses the default sweep
    // regardless, two runs for each of its eight frequencies.
    for (const std::uint32_t factor : factors) {
        for (const bool adaa : {false, true}) {
            std::printf("factor %-4u adaa %-4s %8.1f dB\n", factor, adaa ? "on" : "off",
                        measure_dry_wet_null(factor, adaa, MeasureOptions{}));
            std::fflush(stdout);
        }
    }
    return 0;
}

} // namespace

// Exit status is 0 after a complete run, 1 when a measurement throws and 2 for an unknown
// argument, which is rejected before anything is measured.
int main(int argc, char** argv) {
    bool quick = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quick") == 0) {
            quick = true;
        } else {
            std::fprintf(stderr, "usage: sound_check [--quick]\n");
            return 2;
        }
    }
    try {
        return run(quick);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sound_check failed: %s\n", error.what());
        return 1;
    }
}

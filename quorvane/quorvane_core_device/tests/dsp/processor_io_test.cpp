// The processor's read and write loops: the four- and eight-lane forms against the plain one,
// bit for bit, over both sample formats, the ceiling on and off, lengths that are not a
// multiple of four or eight, and the samples that need care (NaN, infinities, both zeros,
// values too large for 32 bits, 32-bit denormals).

#include "dsp/processor_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace quorvane {
namespace {

template <class Sample>
std::vector<Sample> awkward_input(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> uniform(-1.5, 1.5);
    std::vector<Sample> x(length);
    for (Sample& v : x) {
        v = static_cast<Sample>(uniform(generator));
    }
    const Sample special[] = {std::numeric_limits<Sample>::quiet_NaN(),
                              std::numeric_limits<Sample>::infinity(),
                              -std::numeric_limits<Sample>::infinity(),
                              Sample{0},
                              -Sample{0},
                              static_cast<Sample>(1e-40f),
                              std::numeric_limits<Sample>::max(),
                              static_cast<Sample>(3.0e38f)};
    for (std::size_t i = 0; i < std::size(special); ++i) {
        x[3 + 5 * i] = special[i];
    }
    return x;
}

template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <class Sample>
void check_both_forms(std::size_t length) {
    std::mt19937 generator(static_cast<unsigned>(length));
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto levels_of = [&](float scale) {
        std::vector<float> v(length);
        for (float& x : v) {
            x = scale * unit(generator);
        }
        v[0] = 0.0f;
        v[length - 1] = scale; // the blends' end points
        return v;
    };
    std::vector<Sample> in = awkward_input<Sample>(length, 7);
    std::vector<float> gains = levels_of(16.0f);
    gains[6] = 1e38f; // overflows to infinity in 32 bits
    if constexpr (sizeof(Sample) == 8) {
        // Too small for 32 bits, not once multiplied by the gain: the wet path follows the
        // dry one and gets 0 too (in both halves of a vector).
        for (const std::size_t i : {9u, 11u}) {
            gains[i] = 1e38f;
            in[i] = static_cast<Sample>(1e-46);
        }
    }
    const std::vector<float> dry_wet = levels_of(1.0f);
    const std::vector<float> output_gain = levels_of(4.0f);
    const std::vector<float> ceiling = levels_of(1.0f);
    const std::vector<float> bypass = levels_of(1.0f);

    // The plain form first, then the vector forms this processor runs.
    std::vector<IoLanes> forms = {IoLanes::plain, IoLanes::four};
    if (wide_io_supported()) {
        forms.push_back(IoLanes::eight);
    }
    std::vector<std::vector<float>> dry(forms.size(), std::vector<float>(length));
    std::vector<std::vector<float>> wet(forms.size(), std::vector<float>(length));
    for (std::size_t f = 0; f < forms.size(); ++f) {
        read_channel(in.data(), gains.data(), dry[f].data(), wet[f].data(), length, forms[f]);
        EXPECT_TRUE(same_bits(dry[0], dry[f])) << "length " << length << " form " << f;
        EXPECT_TRUE(same_bits(wet[0], wet[f])) << "length " << length << " form " << f;
    }
    for (const float v : wet[0]) {
        ASSERT_TRUE(std::isfinite(v));
    }

    // Path outputs with a NaN and an infinity of their own, as a broken filter could give.
    std::vector<float> dry_out = dry[0];
    std::vector<float> wet_out = wet[0];
    wet_out[length / 2] = std::numeric_limits<float>::quiet_NaN();
    dry_out[length / 3] = -std::numeric_limits<float>::infinity();
    for (const bool ceiling_on : {false, true}) {
        const OutputLevels levels{dry_wet.data(), output_gain.data(),
                                  ceiling_on ? ceiling.data() : nullptr, bypass.data()};
        std::vector<std::vector<float>> mixed(forms.size(), wet_out);
        std::vector<std::vector<Sample>> out(forms.size(), std::vector<Sample>(length));
        for (std::size_t f = 0; f < forms.size(); ++f) {
            write_channel(dry_out.data(), mixed[f].data(), dry[0].data(), levels, out[f].data(),
                          length, forms[f]);
            EXPECT_TRUE(same_bits(mixed[0], mixed[f]))
                << "length " << length << " " << ceiling_on << " form " << f;
            EXPECT_TRUE(same_bits(out[0], out[f]))
                << "length " << length << " " << ceiling_on << " form " << f;
        }
    }
}

TEST(ProcessorIo, VectorLoopsGiveThePlainLoopsBits) {
    // At least 39 samples: the special values sit at 3, 8, ... 38. Lengths past whole steps of
    // eight by each of the four-lane step and the single samples.
    for (const std::size_t length : {39u, 45u, 46u, 47u, 48u, 52u, 55u, 512u}) {
        check_both_forms<float>(length);
        check_both_forms<double>(length);
    }
}

} // namespace
} // namespace quorvane

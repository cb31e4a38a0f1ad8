// The vector kernels of the half-band stages against the scalar section loop: every design
// the oversampler builds (and odd counts, which take the scalar way), one channel, two, and
// two stereo streams at once on both vector widths, split into uneven blocks, bit for bit.

#include "dsp/half_band_kernel.hpp"
#include "quorvane_core_device/half_band.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace quorvane {
namespace {

// The fixed seed gives a run the same samples each time, so a failure can be repeated. The range
// reaches past plus and minus 1, which shows that neither way of computing clips.
std::vector<float> noise(std::size_t length, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.5f, 1.5f);
    std::vector<float> x(length);
    for (float& v : x) {
        v = uniform(generator);
    }
    return x;
}

// Comparing bytes is stricter than comparing floats with ==: plus zero and minus zero differ here,
// and a NaN equals another of the same bit pattern. The size test must come first, since memcmp
// reads a.size() floats from both vectors.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// One round adds up to 717 samples. An input of 2000 takes two full rounds (1434), then 1, 7, 64,
// 3, 129 and 2, and the final 511 is cut to the 360 left. Odd and even lengths alternate
// irregularly so that the history has to carry over correctly at many different points.
constexpr std::size_t block_lengths[] = {1, 7, 64, 3, 129, 2, 511};

// The result is dereferenced without a look at its error, so callers must pass a count the
// designer accepts, from 1 to the maximum. One transition width serves all counts because these
// tests compare two ways of running a design, not the quality of the filter.
HalfBandDesign design_of(std::size_t count) {
    return *design_half_band(count, 0.0343747);
}

TEST(HalfBandKernel, OneChannelEqualsScalarForEveryCount) {
    for (std::size_t count = 1; count <= max_half_band_coefficients; ++count) {
        const HalfBandDesign design = design_of(count);
        const std::vector<float> input = noise(2000, static_cast<unsigned>(count));
        // Each stage keeps history between calls, so the two ways need their own objects, built
        // from the same design and fed the same blocks.
        AllpassUpsampler2x fast_up(design);
        AllpassUpsampler2x plain_up(design);
        AllpassDownsampler2x fast_down(design);
        AllpassDownsampler2x plain_down(design);
        std::vector<float> fast_raised(2 * input.size());
        std::vector<float> plain_raised(2 * input.size());
        std::vector<float> fast_out(input.size());
        std::vector<float> plain_out(input.size());
        std::size_t start = 0;
        for (std::size_t b = 0; start < input.size(); ++b) {
            // The last block is shortened to what remains, so start lands exactly on the input
            // size and ends the loop.
            const std::size_t n =
                std::min(block_lengths[b % std::size(block_lengths)], input.size() - start);
            const std::span<const float> in(input.data() + start, n);
            // The raised signal has two samples for each input sample, hence the doubled offset.
            // The second block, with start 1 and n 7, writes raised samples 2 to 15.
            fast_up.process(in, {fast_raised.data() + 2 * start, 2 * n});
            plain_up.process_scalar(in, {plain_raised.data() + 2 * start, 2 * n});
            // Each down stage reads the raised signal of its own way. An error in the up stage
            // therefore reaches both checks below, while an error in the down stage alone fails
            // just the second.
            fast_down.process({fast_raised.data() + 2 * start, 2 * n},
                              {fast_out.data() + start, n});
            plain_down.process_scalar({plain_raised.data() + 2 * start, 2 * n},
                                      {plain_out.data() + start, n});
            start += n;
        }
        EXPECT_TRUE(same_bits(fast_raised, plain_raised)) << "count " << count;
        EXPECT_TRUE(same_bits(fast_out, plain_out)) << "count " << count;
    }
}

TEST(HalfBandKernel, TwoChannelsEqualTwoScalarChannels) {
    // Even counts only, because the stereo kernel wants both all-pass paths equally long; it turns
    // down a count of 7 in the last test.
    for (std::size_t count : {6u, 8u, 10u, 12u}) {
        const HalfBandDesign design = design_of(count);
        const std::vector<float> left = noise(1500, 100 + static_cast<unsigned>(count));
        const std::vector<float> right = noise(1500, 200 + static_cast<unsigned>(count));
        std::vector<float> frames(2 * left.size());
        for (std::size_t i = 0; i < left.size(); ++i) {
            frames[2 * i] = left[i];
            frames[2 * i + 1] = right[i];
        }
        std::array<AllpassUpsampler2x, 2> up{AllpassUpsampler2x(design),
                                             AllpassUpsampler2x(design)};
        std::array<AllpassDownsampler2x, 2> down{AllpassDownsampler2x(design),
                                                 AllpassDownsampler2x(design)};
        // The copies are taken before anything is processed, so the scalar stages begin with the
        // same empty history as the kernel's.
        std::array<AllpassUpsampler2x, 2> plain_up = up;
        std::array<AllpassDownsampler2x, 2> plain_down = down;
        // Each stereo input frame becomes two raised frames of two channels, four floats in all,
        // which is why offsets into this buffer use 4 * start.
        std::vector<float> raised(4 * left.size());
        std::vector<float> out(2 * left.size());
        std::size_t start = 0;
        for (std::size_t b = 0; start < left.size(); ++b) {
            const std::size_t n =
                std::min(block_lengths[b % std::size(block_lengths)], left.size() - start);
            // The kernel reports by its return value whether it did the work. A refusal has to end
            // the test here, since the comparison would otherwise read output that was not
            // produced.
            ASSERT_TRUE(detail::HalfBandKernelAccess::upsample_stereo(
                up[0], up[1], frames.data() + 2 * start, raised.data() + 4 * start, n));
            // In place: output starting where the input starts.
            ASSERT_TRUE(detail::HalfBandKernelAccess::downsample_stereo(
                down[0], down[1], raised.data() + 4 * start, raised.data() + 4 * start, n));
            // The down stage has written its 2 * n floats over the front of this block's 4 * n
            // raised floats. The raised signal is thus partly gone, and only the final output can
            // be compared below.
            std::copy_n(raised.data() + 4 * start, 2 * n, out.data() + 2 * start);
            start += n;
        }

        for (std::size_t c = 0; c < 2; ++c) {
            const std::vector<float>& in = c == 0 ? left : right;
            std::vector<float> plain_raised(2 * in.size());
            std::vector<float> plain_out(in.size());
            // The scalar stages take the whole channel in one call, whereas the kernel worked
            // block by block, so equality also shows that the splitting leaves no trace in the
            // output.
            plain_up[c].process_scalar(in, plain_raised);
            plain_down[c].process_scalar(plain_raised, plain_out);
            std::vector<float> fast_out(in.size());
            for (std::size_t i = 0; i < in.size(); ++i) {
                fast_out[i] = out[2 * i + c];
            }
            EXPECT_TRUE(same_bits(fast_out, plain_out)) << "count " << count << " channel " << c;
        }
    }
}

// The wet/dry pair kernels, on 128-bit lanes and (where the processor has AVX) on 256-bit
// ones: two stereo streams at once, each channel as the scalar loop, for every section count
// from 1 to 6 and blocks shorter than a cascade's length.
TEST(HalfBandKernel, PairKernelsEqualTheScalarLoopOnBothWidths) {
    // The 128-bit lanes are tested on every machine; the wide run is added only when the processor
    // supports it, because executing unsupported instructions would stop the program.
    std::vector<bool> widths{false};
    if (detail::HalfBandKernelAccess::wide_lanes_supported()) {
        widths.push_back(true);
    }
    for (const bool wide : widths) {
        for (std::size_t count : {2u, 4u, 6u, 8u, 10u, 12u}) {
            const HalfBandDesign design = design_of(count);
            constexpr std::size_t length = 900;
            // Stream s, channel c.
            std::vector<float> input[2][2];
            std::vector<float> frames[2];
            for (std::size_t s = 0; s < 2; ++s) {
                frames[s].resize(2 * length);
                for (std::size_t c = 0; c < 2; ++c) {
                    // The seeds differ for each count, stream and channel: count 2 uses 20 to 23
                    // and count 4 uses 40 to 43. With four different signals, swapped lanes or
                    // mixed streams change the output.
                    input[s][c] = noise(length, static_cast<unsigned>(10 * count + 2 * s + c));
                    for (std::size_t i = 0; i < length; ++i) {
                        frames[s][2 * i + c] = input[s][c][i];
                    }
                }
            }
            const AllpassUpsampler2x up_design(design);
            const AllpassDownsampler2x down_design(design);
            // Stage 2 * s + c belongs to stream s, channel c, so stages 0 and 1 serve the first
            // stream and 2 and 3 the second.
            std::vector<AllpassUpsampler2x> up(4, up_design);
            std::vector<AllpassDownsampler2x> down(4, down_design);
            std::vector<float> raised[2] = {std::vector<float>(4 * length),
                                            std::vector<float>(4 * length)};
            std::vector<float> out[2] = {std::vector<float>(2 * length),
                                         std::vector<float>(2 * length)};
            // The zero-length block requires the kernels to accept an empty call and leave the
            // history as it was. The loop still ends, since the other lengths move start on: two
            // rounds cover 750 samples, the next six blocks 75, and the 300 is cut to the last 75.
            constexpr std::size_t blocks[] = {1, 2, 5, 0, 64, 3, 300};
            std::size_t start = 0;
            for (std::size_t b = 0; start < length; ++b) {
                const std::size_t n = std::min(blocks[b % std::size(blocks)], length - start);
                ASSERT_TRUE(detail::HalfBandKernelAccess::upsample_stereo_pair(
                    up[0], up[1], frames[0].data() + 2 * start, raised[0].data() + 4 * start, up[2],
                    up[3], frames[1].data() + 2 * start, raised[1].data() + 4 * start, n, wide));
                // In place: output starting where the input starts.
                ASSERT_TRUE(detail::HalfBandKernelAccess::downsample_stereo_pair(
                    down[0], down[1], raised[0].data() + 4 * start, raised[0].data() + 4 * start,
                    down[2], down[3], raised[1].data() + 4 * start, raised[1].data() + 4 * start, n,
                    wide));
                for (std::size_t s = 0; s < 2; ++s) {
                    std::copy_n(raised[s].data() + 4 * start, 2 * n, out[s].data() + 2 * start);
                }
                start += n;
            }
            for (std::size_t s = 0; s < 2; ++s) {
                for (std::size_t c = 0; c < 2; ++c) {
                    // Fresh scalar stages for each channel give a reference that no other channel
                    // or stream can have touched.
                    AllpassUpsampler2x plain_up(design);
                    AllpassDownsampler2x plain_down(design);
                    std::vector<float> plain_raised(2 * length);
                    std::vector<float> plain_out(length);
                    plain_up.process_scalar(input[s][c], plain_raised);
                    plain_down.process_scalar(plain_raised, plain_out);
                    std::vector<float> fast_out(length);
                    for (std::size_t i = 0; i < length; ++i) {
                        fast_out[i] = out[s][2 * i + c];
                    }
                    EXPECT_TRUE(same_bits(fast_out, plain_out))
                        << "wide " << wide << " count " << count << " stream " << s << " channel "
                        << c;
                }
            }
        }
    }
}

// Seven coefficients cannot be divided evenly between two paths, so the kernel must return false
// and leave the work to its caller.
TEST(HalfBandKernel, UnequalPathsAreLeftToTheScalarWay) {
    AllpassUpsampler2x left(design_of(7));
    AllpassUpsampler2x right(design_of(7));
    std::vector<float> in(8, 0.5f);
    // The value -1 marks the buffer as unwritten; finding it still in the first float shows that
    // the refusal came before output was stored there.
    std::vector<float> out(16, -1.0f);
    EXPECT_FALSE(
        detail::HalfBandKernelAccess::upsample_stereo(left, right, in.data(), out.data(), 4));
    EXPECT_EQ(out[0], -1.0f);
}

} // namespace
} // namespace quorvane

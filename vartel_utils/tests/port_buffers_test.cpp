/*
 * Follows audio between a host's port buffers and the 64-bit working buffers that a processor
 * uses. Building the set gives zeroed storage with one view per port; port0_channels then settles
 * which sample width a block uses, or refuses it. Within a block the order is read the host input,
 * process, write the host output. HostPort plays the host and Flow plays the processor, so each
 * test sets up both, runs one block and compares samples exactly.
 */
#include "vartel_utils/port0_channels.hpp"
#include "vartel_utils/port_buffer_set.hpp"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "test_support/allocation_counter.hpp"

namespace {

using clap::clap_audio_buffer;
using core_device_interface::AudioPortBuffer;
using vartel::SampleKind;

// A host port: channel storage in both widths, handed out as 32-bit, 64-bit or both.
struct HostPort {
    // Storage exists in both widths whatever is offered, so a test can look at the width that was
    // withheld. The buffer points into p32 and p64, which point into these vectors; a copied
    // HostPort would still point at the original's samples.
    std::vector<std::vector<float>> s32;
    std::vector<std::vector<double>> s64;
    std::vector<float*> p32;
    std::vector<double*> p64;
    clap_audio_buffer buffer{};

    HostPort(std::uint32_t channels, std::uint32_t frames, bool with32, bool with64)
        : s32(channels, std::vector<float>(frames, -9.0f))
        , s64(channels, std::vector<double>(frames, -9.0)) {
        for (std::uint32_t c = 0; c < channels; ++c) {
            p32.push_back(s32[c].data());
            p64.push_back(s64[c].data());
        }
        // Taken after the loop, because push_back may move the pointer arrays while they grow.
        buffer.data32 = with32 ? p32.data() : nullptr;
        buffer.data64 = with64 ? p64.data() : nullptr;
        buffer.channel_count = channels;
    }
    void fill(double base) {
        for (std::size_t c = 0; c < s64.size(); ++c) {
            for (std::size_t i = 0; i < s64[c].size(); ++i) {
                // Gives each channel and frame its own value: with base 0.1, channel 1 at frame 5
                // holds 1.105. A swapped channel or shifted frame therefore shows up. The float
                // copy is this double rounded.
                s64[c][i] = base + 0.001 * static_cast<double>(i) + static_cast<double>(c);
                s32[c][i] = static_cast<float>(s64[c][i]);
            }
        }
    }
};

// The view's data pointer is untyped and the working samples are doubles, so the cast is right for
// working views alone. The index is not checked against the view's length.
double working(const AudioPortBuffer& view, std::size_t channel, std::size_t index) {
    return static_cast<const double*>(view.channels[channel].data)[index];
}
void set_working(const AudioPortBuffer& view, std::size_t channel, std::size_t index, double v) {
    static_cast<double*>(view.channels[channel].data)[index] = v;
}

TEST(BuildPortBuffers, OneZeroedBufferPerChannelAndViewsThatSurviveAMove) {
    const std::array<std::uint64_t, 2> inputs{2, 1};
    const std::array<std::uint64_t, 1> outputs{2};
    vartel::PortBufferSet built = vartel::build_port_buffers(inputs, outputs, 128);
    // The views hold raw pointers to the channel storage, so the checks run on the moved-to set:
    // each pointer must still match the storage that the set now owns.
    vartel::PortBufferSet set = std::move(built);

    ASSERT_EQ(set.input_view_slice().size(), 2u);
    ASSERT_EQ(set.output_view_slice().size(), 1u);
    EXPECT_EQ(set.max_frames, 128u);
    for (std::size_t port = 0; port < inputs.size(); ++port) {
        const AudioPortBuffer& view = set.input_views[port];
        EXPECT_EQ(view.channel_count, inputs[port]);
        EXPECT_EQ(view.original_block_size, 128u);
        EXPECT_EQ(view.block_size, 128u);
        EXPECT_EQ(view.offset, 0u);
        for (std::size_t c = 0; c < view.channel_count; ++c) {
            EXPECT_EQ(view.channels[c].data, set.input_resources[port].channel_storage[c].get());
            EXPECT_EQ(view.channels[c].len, 128u);
            auto samples = view.channel<double>(c);
            for (double s : samples) {
                ASSERT_EQ(s, 0.0);
            }
        }
    }
    // Distinct storage per channel and per port.
    EXPECT_NE(set.output_views[0].channels[0].data, set.input_views[0].channels[0].data);
    EXPECT_NE(set.output_views[0].channels[0].data, set.output_views[0].channels[1].data);
}

TEST(BuildPortBuffers, NoPortsAndZeroChannelPorts) {
    const std::array<std::uint64_t, 1> zero{0};
    // A port without channels still gets its view, so port indexes keep their meaning; an empty
    // list of ports gives no views at all.
    vartel::PortBufferSet set = vartel::build_port_buffers({}, zero, 64);
    EXPECT_TRUE(set.input_view_slice().empty());
    ASSERT_EQ(set.output_view_slice().size(), 1u);
    EXPECT_EQ(set.output_views[0].channel_count, 0u);
}

// Which pointers each side offers: none = missing port.
enum class Offer { missing, f32, f64, both, neither, neither_no_channels };

// Builds the port inside the caller's optional and returns a pointer into it, so the optional must
// outlive the result. For a missing port the optional stays empty and the pointer is null.
clap_audio_buffer* offer(std::optional<HostPort>& port, Offer what) {
    switch (what) {
    case Offer::missing:
        return nullptr;
    case Offer::f32:
        port.emplace(2, 8, true, false);
        break;
    case Offer::f64:
        port.emplace(2, 8, false, true);
        break;
    case Offer::both:
        port.emplace(2, 8, true, true);
        break;
    case Offer::neither:
        port.emplace(2, 8, false, false);
        break;
    case Offer::neither_no_channels:
        // Both sample pointers are null here as in the case above, but with zero channels there is
        // nothing to point at, so this one is accepted.
        port.emplace(0, 8, false, false);
        break;
    }
    return &port->buffer;
}

TEST(Port0Channels, ClassifiesEachPairingOfSampleWidths) {
    struct Case {
        Offer in, out;
        std::optional<SampleKind> kind; // none: refused
        std::string_view error;
    };
    // A side that offers both widths yields to the other side's single width, and a missing side
    // sets no limit, so two missing sides give both. One f32 side against one f64 side is refused,
    // as is a port that has channels but no sample pointers.
    const Case cases[] = {
        {Offer::f32, Offer::f32, SampleKind::f32, {}},
        {Offer::f64, Offer::f64, SampleKind::f64, {}},
        {Offer::both, Offer::both, SampleKind::both, {}},
        {Offer::both, Offer::f32, SampleKind::f32, {}},
        {Offer::f64, Offer::both, SampleKind::f64, {}},
        {Offer::missing, Offer::f32, SampleKind::f32, {}},
        {Offer::f64, Offer::missing, SampleKind::f64, {}},
        {Offer::missing, Offer::missing, SampleKind::both, {}},
        {Offer::neither_no_channels, Offer::f32, SampleKind::f32, {}},
        {Offer::f32, Offer::f64, std::nullopt, vartel::k_mixed_width_text},
        {Offer::f64, Offer::f32, std::nullopt, vartel::k_mixed_width_text},
        {Offer::neither, Offer::f32, std::nullopt, vartel::k_both_pointers_null_text},
        {Offer::f64, Offer::neither, std::nullopt, vartel::k_both_pointers_null_text},
    };
    for (const Case& c : cases) {
        std::optional<HostPort> in_port, out_port;
        clap_audio_buffer* in = offer(in_port, c.in);
        clap_audio_buffer* out = offer(out_port, c.out);
        const auto result = vartel::port0_channels(in, out, 8);
        SCOPED_TRACE(testing::Message() << "in " << int(c.in) << " out " << int(c.out));
        if (c.kind) {
            ASSERT_TRUE(result.has_value()) << result.error();
            EXPECT_EQ(result->sample_kind, *c.kind);
            EXPECT_EQ(result->frames, 8u);
            // Ports from offer have 2 channels, except the deliberately empty one; a missing input
            // must be reported as 0 channels.
            EXPECT_EQ(result->input.channel_count,
                      in && c.in != Offer::neither_no_channels ? 2u : 0u);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error(), c.error);
        }
    }
}

// One block through the working buffers with a processor stand-in that writes 2 × input + ch.
struct Flow {
    vartel::PortBufferSet set;
    explicit Flow(std::uint64_t in_channels, std::uint64_t out_channels, std::uint64_t max) {
        const std::array<std::uint64_t, 1> in{in_channels};
        const std::array<std::uint64_t, 1> out{out_channels};
        set = vartel::build_port_buffers(in, out, max);
    }
    // Frames must not exceed the max given to the constructor, since the loop writes that many
    // samples into working channels of that length.
    void run(const vartel::Port0Channels& port0, std::uint64_t frames) {
        vartel::read_port0_input(set.input_views[0], port0, frames);
        const AudioPortBuffer& in = set.input_views[0];
        const AudioPortBuffer& out = set.output_views[0];
        for (std::size_t c = 0; c < out.channel_count; ++c) {
            for (std::size_t i = 0; i < frames; ++i) {
                // A working output channel with no input channel of the same index takes silence
                // as its input, so it ends up holding just its channel number.
                const double x = c < in.channel_count ? working(in, c, i) : 0.0;
                // Adding the channel number keeps the channels apart even when their inputs are
                // equal: an input of 0.5 gives 1.0 on channel 0 and 2.0 on channel 1.
                set_working(out, c, i, 2.0 * x + static_cast<double>(c));
            }
        }
        vartel::write_port0_output(set.output_views[0], port0, frames);
    }
};

TEST(PortBufferFlow, Stereo32BitIsWidenedForTheProcessorAndNarrowedBack) {
    HostPort in(2, 64, true, false);
    HostPort out(2, 64, true, false);
    in.fill(0.1);
    out.buffer.constant_mask = 0b11; // stale: our output is not constant
    // Room for 256 frames against a block of 64, so the block length and the working buffer length
    // cannot be mixed up unnoticed.
    Flow flow(2, 2, 256);
    const auto port0 = vartel::port0_channels(&in.buffer, &out.buffer, 64);
    ASSERT_TRUE(port0.has_value());
    flow.run(*port0, 64);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 64; ++i) {
            // Every float has an exact double value, so widening can be compared with strict
            // equality.
            ASSERT_EQ(working(flow.set.input_views[0], c, i), static_cast<double>(in.s32[c][i]));
            // The sum is done in double and rounded once, just as the samples travel; doing it in
            // float could round differently and break the exact match.
            const double expected = 2.0 * static_cast<double>(in.s32[c][i]) + double(c);
            ASSERT_EQ(out.s32[c][i], static_cast<float>(expected));
        }
    }
    EXPECT_EQ(out.buffer.constant_mask, 0u);
}

TEST(PortBufferFlow, BothWidthsOfferedUsesOnly64Bit) {
    HostPort in(2, 16, true, true);
    HostPort out(2, 16, true, true);
    in.fill(0.5);
    // Overwrites the 32-bit copy that fill made. Had it been read, channel 0 would come out as 14
    // at every frame, far from twice the 64-bit input.
    for (auto& ch : in.s32) {
        std::fill(ch.begin(), ch.end(), 7.0f); // must not be read
    }
    Flow flow(2, 2, 16);
    const auto port0 = vartel::port0_channels(&in.buffer, &out.buffer, 16);
    ASSERT_TRUE(port0.has_value());
    flow.run(*port0, 16);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 16; ++i) {
            ASSERT_EQ(out.s64[c][i], 2.0 * in.s64[c][i] + double(c));
            ASSERT_EQ(out.s32[c][i], -9.0f); // not written
        }
    }
}

TEST(PortBufferFlow, InPlaceReadsBeforeAndWritesOver) {
    HostPort io(2, 32, false, true);
    io.fill(0.25);
    // A copy is needed because the run overwrites io, and the expected values depend on the
    // samples from before it.
    const auto original = io.s64;
    Flow flow(2, 2, 32);
    // Host input and output are the same memory. This works because the whole input is copied to
    // the working buffers before any output is written.
    const auto port0 = vartel::port0_channels(&io.buffer, &io.buffer, 32);
    ASSERT_TRUE(port0.has_value());
    flow.run(*port0, 32);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 32; ++i) {
            ASSERT_EQ(io.s64[c][i], 2.0 * original[c][i] + double(c));
        }
    }
}

TEST(PortBufferFlow, MonoHostWithStereoWorkingBuffers) {
    HostPort in(1, 32, false, true);
    HostPort out(1, 32, false, true);
    in.fill(0.3);
    Flow flow(2, 2, 32);
    // Stale samples from an earlier block must not leak into the silent channel.
    set_working(flow.set.input_views[0], 1, 5, 42.0);
    const auto port0 = vartel::port0_channels(&in.buffer, &out.buffer, 32);
    ASSERT_TRUE(port0.has_value());
    flow.run(*port0, 32);
    for (std::size_t i = 0; i < 32; ++i) {
        ASSERT_EQ(working(flow.set.input_views[0], 1, i), 0.0);
        // Channel 0 adds no offset. The second working output channel has no host channel to go to
        // and is dropped.
        ASSERT_EQ(out.s64[0][i], 2.0 * in.s64[0][i]);
    }
}

TEST(PortBufferFlow, HostChannelsBeyondTheWorkingOnesAreLeftAlone) {
    HostPort in(3, 8, false, true);
    HostPort out(3, 8, false, true);
    in.fill(0.1);
    Flow flow(2, 2, 8);
    const auto port0 = vartel::port0_channels(&in.buffer, &out.buffer, 8);
    ASSERT_TRUE(port0.has_value());
    flow.run(*port0, 8);
    for (std::size_t i = 0; i < 8; ++i) {
        // The third host channel still holds its -9 fill: writing a block covers just the channels
        // that both sides have, unlike zero_port0_output, which clears them all.
        ASSERT_EQ(out.s64[2][i], -9.0);
    }
}

TEST(PortBufferFlow, ZeroFramesAndExactlyTheMaximum) {
    // Zero frames must leave both the host output (-9) and the working input (99) as they were,
    // while 48 must reach the last index, 47.
    for (const std::uint32_t frames : {0u, 48u}) {
        HostPort in(2, 48, false, true);
        HostPort out(2, 48, false, true);
        in.fill(0.2);
        Flow flow(2, 2, 48);
        for (std::size_t i = 0; i < 48; ++i) {
            set_working(flow.set.input_views[0], 0, i, 99.0);
        }
        const auto port0 = vartel::port0_channels(&in.buffer, &out.buffer, frames);
        ASSERT_TRUE(port0.has_value());
        flow.run(*port0, frames);
        for (std::size_t i = 0; i < 48; ++i) {
            if (frames == 0) {
                ASSERT_EQ(out.s64[0][i], -9.0);
                ASSERT_EQ(working(flow.set.input_views[0], 0, i), 99.0);
            } else {
                ASSERT_EQ(working(flow.set.input_views[0], 0, i), in.s64[0][i]);
            }
        }
    }
}

TEST(PortBufferFlow, NullChannelPointerIsReadAsSilenceAndNotWritten) {
    HostPort in(2, 8, false, true);
    HostPort out(2, 8, false, true);
    in.fill(0.4);
    // Takes effect although the port is already built, because data64 points at this pointer array
    // and not at a copy of it.
    in.p64[1] = nullptr;
    out.p64[1] = nullptr;
    Flow flow(2, 2, 8);
    const auto port0 = vartel::port0_channels(&in.buffer, &out.buffer, 8);
    ASSERT_TRUE(port0.has_value());
    flow.run(*port0, 8);
    for (std::size_t i = 0; i < 8; ++i) {
        ASSERT_EQ(working(flow.set.input_views[0], 1, i), 0.0);
        ASSERT_EQ(out.s64[0][i], 2.0 * in.s64[0][i]);
    }
}

TEST(PortBufferFlow, ZeroOutputSilencesEveryHostChannel) {
    for (const bool wide : {false, true}) {
        HostPort out(2, 8, !wide, wide);
        out.buffer.constant_mask = 0b01;
        // With no input port the output alone decides the width, so the two passes cover 32-bit
        // and 64-bit clearing.
        const auto port0 = vartel::port0_channels(nullptr, &out.buffer, 8);
        ASSERT_TRUE(port0.has_value());
        vartel::zero_port0_output(*port0);
        for (std::size_t c = 0; c < 2; ++c) {
            for (std::size_t i = 0; i < 8; ++i) {
                ASSERT_EQ(wide ? out.s64[c][i] : double(out.s32[c][i]), 0.0);
            }
        }
        EXPECT_EQ(out.buffer.constant_mask, 0u);
    }
}

TEST(PortBufferFlow, PerBlockWorkAllocatesNothing) {
    HostPort in32(2, 64, true, false), out32(2, 64, true, false);
    HostPort io64(2, 64, false, true);
    Flow flow(2, 2, 64);
    // Opened after the ports and working buffers exist, since building those allocates; from here
    // the count covers the block calls alone.
    test_support::AllocationScope scope;
    for (int block = 0; block < 100; ++block) {
        const auto a = vartel::port0_channels(&in32.buffer, &out32.buffer, 64);
        vartel::read_port0_input(flow.set.input_views[0], *a, 64);
        vartel::write_port0_output(flow.set.output_views[0], *a, 64);
        // Shares the working buffers with the 32-bit block above, so a change of width, of block
        // length (64 to 17) or to in-place use must not allocate either.
        const auto b = vartel::port0_channels(&io64.buffer, &io64.buffer, 17);
        vartel::read_port0_input(flow.set.input_views[0], *b, 17);
        vartel::write_port0_output(flow.set.output_views[0], *b, 17);
        vartel::zero_port0_output(*b);
    }
    EXPECT_EQ(scope.allocations(), 0u);
}

} // namespace
